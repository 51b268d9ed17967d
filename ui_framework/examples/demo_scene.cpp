/*
 * Builds the demo window as one tree of elements: a title bar, a body with header, cards, list and
 * activity box, and a toast floating over them. The helpers return Div builders for the repeated
 * pieces, and root() fills them with fixed text and joins them. Sizes and colours named by a
 * constant from the shared geometry also serve the check of the screenshot, so a change to one
 * moves both.
 */
#include "demo_scene.hpp"

#include <string>
#include <vector>

#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/image.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/window_controls.hpp"

namespace ui::demo {
namespace {

const Hsla kMuted = rgb(0x64748b);
const Hsla kCardBorder = rgb(0xd7dce3);

// A soft contact shadow under a wider, lower ambient one.
std::vector<BoxShadow> card_shadow() {
    // Both colours are 0x0f172a with the alpha as last byte: 0x1a is 26 of 255, about 10%, and
    // 0x24 is 36, about 14%.
    return {
        {rgba(0x0f172a1a), {0, 1}, 2, 0},
        {rgba(0x0f172a24), {0, 10}, 24, -6},
    };
}

// flex_none keeps the tile from being squeezed in a narrow card. The 20 px icon is centred in 36
// px, which leaves 8 px on each side. `tint` colours the icon, `tile` the square behind it.
Div icon_tile(const char* icon, std::uint32_t tint, std::uint32_t tile) {
    return div().flex_none().size(px(36)).rounded(px(9)).bg(rgb(tile)).flex().items_center().justify_center().child(
        svg().path(icon).size(px(20)).text_color(rgb(tint)));
}

// Mind the order of the three strings, which the compiler cannot tell apart: `status` is drawn
// under the title beside the icon, `detail` on a line of its own at the bottom.
Div host_card(const char* icon, std::uint32_t tint, std::uint32_t tile, std::string title, std::string detail,
              std::string status) {
    // The column beside the icon needs min_w(0) as well as flex_1: by default a flex item does not
    // shrink below its content, so a long title would push out of the card instead of being
    // truncated.
    return div()
        .flex_col()
        .gap(px(10))
        .padding(px(16))
        .bg(white())
        .rounded(px(12))
        .border(1)
        .border_color(kCardBorder)
        .shadow(card_shadow())
        .child(div()
                   .flex_row()
                   .items_center()
                   .gap(px(10))
                   .child(icon_tile(icon, tint, tile))
                   .child(div()
                              .flex_1()
                              .min_w(px(0))
                              .flex_col()
                              .child(div().truncate().font_weight(FontWeight::semibold()).child(text(std::move(title))))
                              .child(div().truncate().text_size(px(12)).text_color(kMuted).child(
                                  text(std::move(status))))))
        .child(div().truncate().text_size(px(12.5f)).text_color(kMuted).child(text(std::move(detail))));
}

// The fixed name column lines the commands up: 16 padding, 16 icon, 12 gap, 120 name and 12 gap
// start each command 176 px from the row's left edge, however long the name is.
Div list_row(const char* name, const char* command, bool last) {
    Div row =
        div()
            .flex_row()
            .items_center()
            .gap(px(12))
            .padding_x(px(16))
            .h(px(36))
            .child(svg().path("icons/terminal.svg").size(px(16)).text_color(kMuted))
            .child(div().w(px(120)).flex_none().truncate().child(text(name)))
            .child(
                div().flex_1().min_w(px(0)).truncate().font_family("Hack").text_size(px(12)).text_color(kMuted).child(
                    text(command)));
    // The final row goes without a line, since the list's own border closes the box there. The
    // setters change `row` in place, so their result is not needed.
    if (!last) {
        row.border_bottom(1).border_color(rgb(0xe5e9ef));
    }
    return row;
}

}  // namespace

AnyElement root(Window& window, App&) {
    // justify_between sends the title group left and the window controls right, and with padding
    // on the left alone the controls can reach the window's edge. A left press on the bar moves
    // the window.
    Div title_bar = div()
                        .flex_none()
                        .h(px(kTitleBarHeight))
                        .flex_row()
                        .items_center()
                        .justify_between()
                        .padding_left(px(14))
                        .bg(white())
                        .border_bottom(1)
                        .border_color(kCardBorder)
                        .on_mouse_down(MouseButton::left, move_window_on_press())
                        .child(div()
                                   .flex_row()
                                   .items_center()
                                   .gap(px(8))
                                   .child(svg().path("icons/terminal.svg").size(px(18)).text_color(rgb(kGradientFrom)))
                                   .child(div().font_weight(FontWeight::semibold()).child(text("UI framework demo"))))
                        .child(window_controls(window));

    // By the shared constants the card's top lies at 40 + 24 = 64 px and its bottom at 64 + 128 =
    // 192 px; flex_none holds that height when room is short. The second text replaces the
    // inherited white with one of alpha 0xd9, 217 of 255 or about 85%.
    Div header =
        div()
            .flex_none()
            .h(px(kHeaderHeight))
            .flex_col()
            .justify_center()
            .gap(px(6))
            .padding_x(px(28))
            .rounded(px(16))
            .bg(Background::linear_gradient(90, {rgb(kGradientFrom), 0}, {rgb(kGradientTo), 1}))
            .shadow({{rgba(0x4f46e533), {0, 2}, 4, 0}, {rgba(0x0e749055), {0, 14}, 28, -8}})
            .text_color(white())
            .child(div().text_size(px(24)).font_weight(FontWeight::bold()).child(text("Good morning")))
            .child(div()
                       .text_color(rgba(0xffffffd9))
                       .child(text(
                           "Three hosts are reachable, one key needs attention. Everything here is laid out by flexbox "
                           "and painted from one scene.")));

    // In an 800 px window the body has 800 - 2 * 24 = 752 px inside its padding. Two gaps of 16
    // leave 720, so each of the three columns gets 240 px, too little for the longest strings,
    // which are truncated.
    Div cards =
        div()
            .grid_cols(3)
            .gap(px(16))
            .child(host_card("icons/server.svg", 0x4f46e5, 0xe0e7ff, "production database",
                             "db-primary.eu-west-1.internal.example.com:5432 via bastion-02", "Connected"))
            .child(host_card("icons/terminal.svg", 0x0891b2, 0xcffafe, "build runner",
                             "runner-07.ci.internal.example.com, last session 3 minutes ago", "Idle for 3 minutes"))
            .child(host_card("icons/key.svg", 0xd97706, 0xfef3c7, "deploy key with a name far too long for its card",
                             "ed25519, SHA256:Zk3q9mB0xW8vY2uT7rP4sN1oL6kJ5hG3fD2aS9eR0tc", "Expires in 5 days"));

    // Without padding the rows and their separators run from border to border. `true` marks the
    // last row, so a row added below it has to take that over.
    Div list =
        div()
            .flex_col()
            .bg(white())
            .rounded(px(12))
            .border(1)
            .border_color(kCardBorder)
            .shadow(card_shadow())
            .overflow_hidden()
            .child(list_row("db-primary", "pg_dump --format=custom --file=/backups/nightly.dump app", false))
            .child(list_row("runner-07", "tail -f /var/log/runner/job-48213.log | grep --line-buffered ERROR", false))
            .child(list_row("edge-proxy", "sudo systemctl reload nginx && journalctl -u nginx -n 50", true));

    // Fills the rest of the page so the toast visibly lies over content.
    Div activity = div()
                       .flex_1()
                       .flex_col()
                       .gap(px(8))
                       .padding(px(16))
                       .bg(white())
                       .rounded(px(12))
                       .border(1)
                       .border_color(kCardBorder)
                       .shadow(card_shadow())
                       .overflow_hidden()
                       .child(div().font_weight(FontWeight::semibold()).child(text("Recent activity")))
                       .child(div().truncate().text_color(kMuted).child(
                           text("09:41  db-primary: nightly backup finished in 4 min 12 s, 18.4 GB written to "
                                "/backups/nightly.dump")))
                       .child(div().truncate().text_color(kMuted).child(
                           text("09:38  runner-07: job 48213 failed at step \"integration tests\" after 12 min")))
                       .child(div().truncate().text_color(kMuted).child(
                           text("09:30  edge-proxy: configuration reloaded by deploy key, 3 upstreams healthy")));

    // Being absolute, it takes no room in the column. In an 800 by 630 window it covers x from 800
    // - 24 - 280 = 496 to 776 and y from 630 - 24 - 64 = 542 to 606.
    Div toast = div()
                    .id("toast")
                    .absolute()
                    .right(px(kToastInset))
                    .bottom(px(kToastInset))
                    .w(px(kToastWidth))
                    .h(px(kToastHeight))
                    .flex_row()
                    .items_center()
                    .gap(px(12))
                    .padding_x(px(16))
                    .rounded(px(12))
                    .bg(rgb(kToastBackground))
                    .shadow({{rgba(0x00000033), {0, 2}, 6, 0}, {rgba(0x00000040), {0, 16}, 32, -4}})
                    .text_color(white())
                    .child(svg().path("icons/key.svg").size(px(20)).text_color(rgb(0xfbbf24)))
                    .child(div()
                               .flex_1()
                               .min_w(px(0))
                               .flex_col()
                               .child(div().font_weight(FontWeight::semibold()).child(text("Key copied")))
                               .child(div()
                                          .truncate()
                                          .text_size(px(12))
                                          .text_color(rgb(0x9ca3af))
                                          .child(text("The public key is on the clipboard for 60 seconds"))));

    // relative() makes the root the box the toast is placed in, and the toast is added last so
    // that it is painted over the body. Font, size and colour set here hold wherever a child sets
    // none. The title bar keeps its 40 px and flex_1 gives the body the rest, 590 of 630 px. The
    // parts are moved in, so the locals are spent afterwards.
    return AnyElement(div()
                          .size_full()
                          .relative()
                          .flex_col()
                          .bg(rgb(kPageBackground))
                          .font_family("Inter")
                          .text_size(px(14))
                          .text_color(rgb(kInk))
                          .child(std::move(title_bar))
                          .child(div()
                                     .flex_1()
                                     .flex_col()
                                     .gap(px(20))
                                     .padding(px(kBodyPadding))
                                     .child(std::move(header))
                                     .child(std::move(cards))
                                     .child(std::move(list))
                                     .child(std::move(activity)))
                          .child(std::move(toast)));
}

}  // namespace ui::demo
