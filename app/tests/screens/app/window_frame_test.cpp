#include "quorvane/screens/app/window_frame.hpp"

#include <gtest/gtest.h>

namespace quorvane::screens::app {
namespace {

using Edge = ui::ResizeEdge;

TEST(ResizeEdge, PointsOfAnUntiledAndATiledWindow) {
    const ui::Size<float> size{800, 630};
    const ui::Edges<bool> free{};
    const ui::Edges<bool> top_tiled{true, false, false, false};
    const ui::Edges<bool> all_tiled = ui::Edges<bool>::all(true);  // maximised
    struct Case {
        ui::Point<float> p;
        ui::Edges<bool> tiled;
        std::optional<Edge> edge;
    };
    const std::vector<Case> cases = {
        {{5, 5}, free, Edge::top_left},
        {{400, 5}, free, Edge::top},
        {{400, 12}, free, std::nullopt},  // in the corner-deep strip but past the 10 px band
        {{795, 400}, free, Edge::right},
        {{790, 400}, free, std::nullopt},  // x = w - 10 is not beyond it
        {{400, 625}, free, Edge::bottom},
        {{5, 620}, free, Edge::bottom_left},
        {{795, 5}, free, Edge::top_right},
        {{799.5f, 629.5f}, free, Edge::bottom_right},
        {{15, 15}, free, std::nullopt},
        {{14.99f, 400}, free, std::nullopt},  // beside the side band
        {{5, 400}, free, Edge::left},
        {{5, 5}, top_tiled, Edge::left},  // a tiled top gives no corner; the side band remains
        {{400, 5}, top_tiled, std::nullopt},
        {{5, 620}, top_tiled, Edge::bottom_left},
        {{5, 5}, all_tiled, std::nullopt},
        {{400, 625}, all_tiled, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resize_edge(c.p, size, c.tiled), c.edge) << c.p.x << "," << c.p.y;
    }
}

}  // namespace
}  // namespace quorvane::screens::app
