#include "quorvane/components/ui/scrollbar.hpp"

#include <algorithm>

#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/canvas.hpp"
#include "ui_primitives/vertical_scrollbar/edge_fade.hpp"
#include "ui_primitives/vertical_scrollbar/vertical_scrollbar.hpp"
#include "ui_primitives/vertical_scrollbar/wrappers.hpp"

namespace quorvane::components::ui {

namespace vs = ui_primitives::vertical_scrollbar;

namespace {

// How much of the text colour each thumb state carries: more for the states that answer the pointer.
constexpr float kThumbIdleMix = 0.18f;
constexpr float kThumbHoverMix = 0.30f;
constexpr float kThumbDragMix = 0.42f;

constexpr float kHorizontalFadeWidth = 24;
constexpr float kHorizontalFadeTransparentAt = 0.65f;

// The list's offset as the scrollbar sees it: (0, -pixels scrolled past).
::ui::Point<float> list_offset(const ::ui::ListState& state) { return state.scroll_px_offset_for_scrollbar(); }

using LastOffsetCell = std::shared_ptr<::ui::Point<float>>;

// Stores the list's offset when it moved since `last` saw it; true then.
bool record_offset(const ::ui::ListState& state, const LastOffsetCell& last) {
    const ::ui::Point<float> now = list_offset(state);
    if (now == *last) {
        return false;
    }
    *last = now;
    return true;
}

}  // namespace

VerticalScrollbarStyle themed_style_on(::ui::Rgba base, ::ui::App& app) {
    const ::ui::Rgba& foreground = theme::app_theme(app).palette.foreground;
    VerticalScrollbarStyle style;
    style.edge_fade_color = base.to_hsla();
    style.thumb_color = theme::mix(base, foreground, kThumbIdleMix).to_hsla();
    style.thumb_hover_color = theme::mix(base, foreground, kThumbHoverMix).to_hsla();
    style.thumb_active_color = theme::mix(base, foreground, kThumbDragMix).to_hsla();
    return style;
}

VerticalScrollbarStyle themed_style(::ui::App& app) {
    return themed_style_on(theme::app_theme(app).palette.background, app);
}

::ui::Div ThemedScrollbarExt::overflow_y_scrollbar(::ui::Div element, ::ui::Window& window, ::ui::App& app,
                                                   std::source_location where) {
    ::ui::ElementId id = ::ui::ElementId::child(::ui::ElementId::call_site(where), "overflow-y-scrollbar-root");
    return vs::overflow_y_scrollbar_stateful(std::move(element), std::move(id), themed_style(app), window, app);
}

::ui::Div virtual_list_with_vertical_scrollbar_indexed(::ui::ListState list_state, std::size_t count,
                                                       ListRowBuilder row, OnListScroll on_scroll, ::ui::Window&,
                                                       ::ui::App& app) {
    // A filter that removed rows must not leave the list asking for rows that no longer exist, so the count is
    // brought in line before the list lays out in this frame.
    if (list_state.item_count() != count) {
        if (list_state.item_count() == 0) {
            // A splice into an empty list counts its new rows as inserted above the top, which would open the
            // list at its end; there is no position to keep, so it starts at the top.
            list_state.reset(count);
        } else {
            list_state.splice(0, list_state.item_count(), count);
        }
    }

    const VerticalScrollbarStyle style = themed_style(app);
    const ::ui::Hsla fade = style.edge_fade_color.value_or(theme::app_theme(app).palette.background.to_hsla());

    vs::VerticalScrollbarMetricsCell metrics = vs::make_metrics_cell();
    auto last_offset = std::make_shared<::ui::Point<float>>(list_offset(list_state));

    if (on_scroll) {
        // Scroll events come while the list handles the wheel; the owner's work waits until that event is over.
        // The state owns this handler, so the handler holds the state weakly.
        list_state.set_scroll_handler([weak = list_state.downgrade(), last_offset, on_scroll](
                                          const ::ui::ListScrollEvent&, ::ui::Window& window, ::ui::App& a) {
            window.defer(a, [weak, last_offset, on_scroll](::ui::Window& w, ::ui::App& a2) {
                const std::optional<::ui::ListState> state = weak.upgrade();
                if (state && record_offset(*state, last_offset)) {
                    on_scroll(w, a2);
                }
            });
        });
    } else {
        list_state.set_scroll_handler([](const ::ui::ListScrollEvent&, ::ui::Window&, ::ui::App&) {});
    }

    ::ui::List list = ::ui::list(list_state, [row = std::move(row)](std::size_t index, ::ui::Window& w, ::ui::App& a) {
        return ::ui::AnyElement(::ui::div().w_full().min_w(::ui::px(0)).child(row(index, w, a)));
    });
    list.w_full().h_full().flex_1().min_w(::ui::px(0)).min_h(::ui::px(0));

    // Written before paint, once the list has laid itself out in this frame, from the state's stored heights.
    ::ui::AnyElement metrics_writer = ::ui::canvas(
                                          [metrics, list_state](::ui::Bounds, ::ui::Window&, ::ui::App&) {
                                              *metrics = vs::list_metrics(list_state);
                                              return 0;
                                          },
                                          [](::ui::Bounds, int&, ::ui::Window&, ::ui::App&) {})
                                          .absolute()
                                          .w(::ui::px(0))
                                          .h(::ui::px(0));

    vs::SetScrollOffset drag = [list_state, last_offset, on_scroll](float position, ::ui::Window& window,
                                                                    ::ui::App& a) mutable {
        list_state.set_offset_from_scrollbar({0, -position});
        window.refresh();
        if (record_offset(list_state, last_offset) && on_scroll) {
            on_scroll(window, a);
        }
    };
    vs::VerticalScrollbar scrollbar(::ui::ElementId("virtual-list-scrollbar"), std::move(drag), metrics, std::nullopt,
                                    {}, style, *metrics);

    return ::ui::div()
        .relative()
        .size_full()
        .min_w(::ui::px(0))
        .min_h(::ui::px(0))
        .flex_1()
        .overflow_hidden()
        .child(std::move(list))
        .child(std::move(metrics_writer))
        .child(::ui::div()
                   .absolute()
                   .top(::ui::px(0))
                   .right(::ui::px(0))
                   .bottom(::ui::px(0))
                   .w(::ui::px(style.strip_width()))
                   .child(std::move(scrollbar)))
        .child(vs::vertical_scroll_edge_fade(true, fade, metrics))
        .child(vs::vertical_scroll_edge_fade(false, fade, metrics));
}

bool horizontal_fade_visible(bool right, const HorizontalScrollMetrics& metrics) {
    if (!(metrics.max_offset > 0)) {
        return false;
    }
    return right ? metrics.offset > -metrics.max_offset : metrics.offset < 0;
}

::ui::AnyElement horizontal_metrics_updater(::ui::ScrollHandle handle, HorizontalScrollMetricsCell metrics) {
    return ::ui::canvas(
               [handle = std::move(handle), metrics = std::move(metrics)](::ui::Bounds, ::ui::Window&, ::ui::App&) {
                   metrics->offset = handle.offset().x;
                   metrics->max_offset = handle.max_offset().width;
                   return 0;
               },
               [](::ui::Bounds, int&, ::ui::Window&, ::ui::App&) {})
        .absolute()
        .w(::ui::px(0))
        .h(::ui::px(0));
}

::ui::AnyElement horizontal_scroll_fade(bool right, ::ui::Hsla colour, HorizontalScrollMetricsCell metrics) {
    auto fade = ::ui::canvas(
                    [right, metrics = std::move(metrics)](::ui::Bounds, ::ui::Window&, ::ui::App&) {
                        return metrics && horizontal_fade_visible(right, *metrics);
                    },
                    [right, colour](::ui::Bounds bounds, bool& shown, ::ui::Window& window, ::ui::App&) {
                        if (!shown) {
                            return;
                        }
                        // From the outer edge inwards: rightwards (90°) on the left, leftwards (270°) on the right.
                        ::ui::Quad quad;
                        quad.bounds = bounds;
                        quad.background = ::ui::Background::linear_gradient(
                            right ? 270.0f : 90.0f, ::ui::GradientStop{colour, 0.0f},
                            ::ui::GradientStop{colour.with_alpha(0), kHorizontalFadeTransparentAt});
                        window.paint_quad(quad);
                    })
                    .absolute()
                    .top(::ui::px(0))
                    .bottom(::ui::px(0))
                    .w(::ui::px(kHorizontalFadeWidth));
    if (right) {
        fade.right(::ui::px(0));
    } else {
        fade.left(::ui::px(0));
    }
    return fade;
}

}  // namespace quorvane::components::ui
