// Cards and scrolling in a real window: the card's actions appear only while the pointer is over it, and a click on
// one reaches the action, not the card; the list of 10,000 cards goes to its end and to its middle when its thumb is
// dragged there, building the cards it shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit_check.hpp"

namespace {

class ScrollCheck : public quorvane::gallery::KitCheck {
public:
    static void SetUpTestSuite() { start_section("kit-scroll"); }

protected:
    static std::string last_click() {
        const auto status = element("gallery-card-status");
        return status ? (*status)["text"].get<std::string>() : "";
    }
    // The numbers of the host cards drawn in the list, in order.
    static std::vector<int> hosts_drawn() {
        std::vector<int> drawn;
        for (const json& e : elements_named("host-")) {
            const std::string whole = e["id"];
            drawn.push_back(std::stoi(whole.substr(whole.rfind("host-") + 5)));
        }
        std::sort(drawn.begin(), drawn.end());
        return drawn;
    }
    static void drag(float x, float from_y, float to_y) {
        ask({{"cmd", "press"}, {"x", x}, {"y", from_y}});
        ask({{"cmd", "move"}, {"x", x}, {"y", (from_y + to_y) / 2}, {"held", "left"}});
        ask({{"cmd", "move"}, {"x", x}, {"y", to_y}, {"held", "left"}});
        ask({{"cmd", "release"}, {"x", x}, {"y", to_y}});
    }
};

TEST_F(ScrollCheck, ACardShowsItsActionsWhileThePointerIsOverIt) {
    ask({{"cmd", "move"}, {"x", 2}, {"y", 2}});
    const auto card = element("gallery-card");
    ASSERT_TRUE(card);
    const QRect around = rect_of(*card).adjusted(-4, -4, 4, 4);
    expect_region_matches(around, "vault-card-rest");

    ask({{"cmd", "move"}, {"id", "gallery-card"}});
    expect_region_matches(around, "vault-card-hovered");

    ask({{"cmd", "click"}, {"id", "gallery-card>delete"}});
    EXPECT_EQ(last_click(), "Delete") << "the action, not the card beneath it";
    ask({{"cmd", "click"}, {"id", "gallery-card>edit"}});
    EXPECT_EQ(last_click(), "Edit");
    ask({{"cmd", "click"}, {"x", rect_of(*card).left() + 12}, {"y", rect_of(*card).center().y()}});
    EXPECT_EQ(last_click(), "Open");
    ask({{"cmd", "move"}, {"x", 2}, {"y", 2}});
}

TEST_F(ScrollCheck, TheListOfTenThousandCardsFollowsItsThumb) {
    const auto box = element("gallery-list-box");
    ASSERT_TRUE(box);
    const QRect list = rect_of(*box);
    const float strip_x = static_cast<float>(list.right()) - 5;  // the middle of the 12 px strip
    const float thumb_top_centre = static_cast<float>(list.top()) + 2 + 12;
    ASSERT_FALSE(hosts_drawn().empty());
    EXPECT_EQ(hosts_drawn().front(), 0);
    EXPECT_LT(hosts_drawn().back(), 12) << "only the cards in view and the overdraw are built";

    // With the pointer over the strip (below the thumb) the bar stays shown, in its resting colour.
    ask({{"cmd", "move"}, {"x", strip_x}, {"y", list.top() + 200}});
    expect_region_matches(list, "vault-list-top");

    drag(strip_x, thumb_top_centre, static_cast<float>(list.bottom()) + 80);  // past the end: clamped
    std::vector<int> drawn = hosts_drawn();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), 9999);
    EXPECT_GT(drawn.front(), 9980);
    // Back over the thumb, now at the bottom: shown in its hovered colour.
    ask({{"cmd", "move"}, {"x", strip_x}, {"y", list.bottom() - 14}});
    expect_region_matches(list, "vault-list-end");

    drag(strip_x, static_cast<float>(list.bottom()) - 14, static_cast<float>(list.center().y()));
    drawn = hosts_drawn();
    ASSERT_FALSE(drawn.empty());
    EXPECT_GT(drawn.front(), 4800);
    EXPECT_LT(drawn.back(), 5200) << "halfway down the thumb's travel is halfway down the list";
    ask({{"cmd", "move"}, {"x", 2}, {"y", 2}});
}

}  // namespace
