// The vault card: its actions appear only while the pointer is over the card and never press the card beneath;
// a card without actions is clickable to its right edge; colours follow a theme switch at the next render; long
// titles are cut instead of pushing the leading icon or the card's width; stacked cards put the body under the icon;
// while the actions show, the subtitle ends before them.

#include "quorvane/components/ui/vault_card.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pointer_fixture.hpp"
#include "ui_primitives/tooltip/tooltip_overlay.hpp"

namespace quorvane::components::ui {
namespace {

using testing::kDarkTheme;
using testing::kLightTheme;
using testing::same_colour;

// Builds a single card in a test window and judges it by what was painted and which handlers ran.
// show_card turns the options into a view whose handlers add to counters on the fixture, then
// draws it, so it has to run before a test asks for bounds or quads. The tests then move or click
// the pointer at points worked out from those bounds. The counters are not reset by a second
// show_card within one test. The fixed width gives the edges known places.
constexpr float kCardWidth = 300;

// A test names only the fields it varies, as in {.actions = false}. Designated initialisers must
// follow the declaration order, so moving a field here can break a call that sets two of them.
struct CardOptions {
    bool actions = true;
    bool stacked = false;
    std::string title = "web-01";
    std::string subtitle = "root@10.0.0.1";
};

class VaultCardTest : public testing::PointerKitTest {
protected:
    void SetUp() override { use_theme(kDarkTheme); }

    void show_card(CardOptions options) {
        // The view holds its own copy of the options, because it can be drawn again after
        // show_card has returned.
        show([this, options](::ui::Window&, ::ui::App& a) {
            VaultCard card = vault_card("card-1")
                                 .leading(::ui::div().id("leading").size(::ui::px(16)))
                                 .content(::ui::div()
                                              .id("content")
                                              .flex_col()
                                              .child(vault_card_title(options.title))
                                              .child(vault_card_subtitle(a, options.subtitle)))
                                 .stacked(options.stacked)
                                 .on_click([this](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App&) { ++opened_; })
                                 .on_hover([this](bool on, ::ui::Window&, ::ui::App&) { hovers_.push_back(on); });
            if (options.actions) {
                card.edit_action([this](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App&) { ++edits_; })
                    .delete_action([this](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App&) { ++deletes_; });
            }
            // The 10 px padding leaves room around the card for the pointer to be outside it, and
            // the fixed wrapper is the width a long title must not push.
            return ::ui::AnyElement(::ui::div()
                                        .size_full()
                                        .padding(::ui::px(10))
                                        .items_start()
                                        .child(::ui::div().w(::ui::px(kCardWidth)).flex_col().child(std::move(card))));
        });
        frames();
    }
    ::ui::Bounds card() { return bounds_of("card-1"); }
    // The action ids are children of the card's id, so "card-1" here has to stay the same as the
    // id given in show_card.
    static ::ui::ElementId action(const char* key) { return ::ui::ElementId::child("card-1", key); }
    // The card's own background quad.
    std::optional<::ui::Quad> card_quad() {
        const ::ui::Bounds c = card();
        // Matching on the bounds and not on a colour lets the same helper serve the plain and the
        // hovered card, whose backgrounds differ.
        auto found = quads([&](const ::ui::Quad& q) { return q.bounds == c && !q.background.is_transparent(); });
        if (found.empty()) return std::nullopt;
        return found.front();
    }
    // The opacity the action row is drawn at (0 when it is not drawn at all): the quad in the theme's border colour
    // that ends at the card's right edge and starts inside it.
    float actions_opacity() {
        const ::ui::Bounds c = card();
        const ::ui::Rgba border = active_theme().border;
        // With the card at x 10 and 300 px wide, its right edge is 310: a quad counts if it starts
        // beyond 11 and ends within half a pixel of 310. The start rule leaves out the card's own
        // background, which has this same border colour while hovered.
        auto found = quads([&](const ::ui::Quad& q) {
            return q.background.kind == ::ui::Background::Kind::solid && same_colour(q.background.solid, border) &&
                   q.bounds.origin.x > c.origin.x + 1 &&
                   std::abs(q.bounds.origin.x + q.bounds.size.width - (c.origin.x + c.size.width)) < 0.5f;
        });
        return found.empty() ? 0.0f : found.front().opacity;
    }

    int opened_ = 0;
    int edits_ = 0;
    int deletes_ = 0;
    // Keeps the order of the hover calls and not just their number, so a repeated or missing call
    // shows up in the comparison.
    std::vector<bool> hovers_;
};

TEST_F(VaultCardTest, ACardWithoutActionsIsClickableToItsRightEdge) {
    show_card({.actions = false});
    EXPECT_TRUE(gradients().empty()) << "no overlay, so no fade strip";
    const ::ui::Bounds c = card();
    // 3 px inside the right edge is where the action row would otherwise lie, so an overlay left
    // there by mistake would take this click.
    click_at({c.origin.x + c.size.width - 3, c.origin.y + c.size.height / 2});
    EXPECT_EQ(opened_, 1);
}

TEST_F(VaultCardTest, ActionsShowWhileThePointerIsOverTheCardAndNeverPressIt) {
    show_card({});
    const ::ui::Bounds c = card();
    EXPECT_EQ(actions_opacity(), 0) << "hidden while the pointer is elsewhere";

    move({c.origin.x + 20, c.origin.y + c.size.height / 2});
    EXPECT_EQ(actions_opacity(), 1);
    ASSERT_TRUE(card_quad());
    // The hovered card and the action row share this colour, which is why actions_opacity also
    // looks at where a quad starts.
    EXPECT_TRUE(same_colour(card_quad()->background.solid, active_theme().border)) << "the hovered card";
    move(centre(action("edit")));
    EXPECT_EQ(actions_opacity(), 1) << "the actions are inside the card's hover group";

    click_at(centre(action("edit")));
    click_at(centre(action("delete")));
    EXPECT_EQ(edits_, 1);
    EXPECT_EQ(deletes_, 1);
    EXPECT_EQ(opened_, 0) << "pressing an action does not press the card";

    // The fade strip left of the buttons is part of the overlay too.
    const ::ui::Bounds edit = bounds_of(action("edit"));
    // 12 px left of the edit button is outside both buttons, yet the click must still not reach
    // the card.
    click_at({edit.origin.x - 12, edit.origin.y + edit.size.height / 2});
    EXPECT_EQ(opened_, 0);

    // Shows that the card's click handler does work, so the zero counts before it mean the overlay
    // held the clicks back.
    click_at({c.origin.x + 20, c.origin.y + c.size.height / 2});
    EXPECT_EQ(opened_, 1) << "the rest of the card opens the item";

    move({c.origin.x + 20, c.origin.y + c.size.height + 40});
    EXPECT_EQ(actions_opacity(), 0);
}

TEST_F(VaultCardTest, WhileHoveredTheSubtitleEndsBeforeTheActions) {
    for (const bool stacked : {false, true}) {
        SCOPED_TRACE(stacked ? "stacked" : "in a row");
        // Long enough to be shortened with an ellipsis at any of the widths it is given.
        show_card({.stacked = stacked, .subtitle = "deploy@" + std::string(80, 'x') + ".example.internal"});
        const ::ui::Bounds c = card();
        // For a card from 10 to 310 this is 300, the furthest right the content may reach.
        const float inner_right = c.origin.x + c.size.width - 10;  // 0.625 rem of padding
        EXPECT_NEAR(bounds_of("subtitle").origin.x + bounds_of("subtitle").size.width, inner_right, 0.5f)
            << "the whole width while the actions are hidden";

        move({c.origin.x + 20, c.origin.y + c.size.height / 2});
        const ::ui::Bounds subtitle = bounds_of("subtitle");
        const ::ui::Bounds edit = bounds_of(action("edit"));
        EXPECT_LE(subtitle.origin.x + subtitle.size.width, edit.origin.x) << "the subtitle stops before the actions";
        EXPECT_GT(subtitle.size.width, 0);

        // x 1 is left of the card, which starts at 10, so the pointer is outside it whatever the
        // card's height.
        move({1, 599});
        EXPECT_NEAR(bounds_of("subtitle").origin.x + bounds_of("subtitle").size.width, inner_right, 0.5f)
            << "and takes its room back when the pointer leaves";
        EXPECT_EQ(hovers_, (std::vector<bool>{true, false})) << "the caller's hover handler still hears both";
        // The list belongs to the fixture and outlives the round; left alone, the stacked round
        // would compare four entries with the expected two.
        hovers_.clear();
    }
}

TEST_F(VaultCardTest, EachActionHasATooltipAfterTheDelay) {
    show_card({});
    // The overlay is read from the app's globals, so this tells whether a tooltip is up but not
    // which action it belongs to.
    const auto tooltip_shown = [this] {
        return app().global<ui_primitives::tooltip::TooltipOverlayHandle>().overlay.read().current.has_value();
    };
    for (const char* key : {"edit", "delete"}) {
        SCOPED_TRACE(key);
        // The pointer comes straight from outside the card: the action has bounds to aim at even
        // while the row is hidden.
        move(centre(action(key)));
        // Steps to one millisecond before the limit and then onto it, which pins the delay at 700
        // ms.
        advance(std::chrono::milliseconds(699));
        EXPECT_FALSE(tooltip_shown());
        advance(std::chrono::milliseconds(1));
        EXPECT_TRUE(tooltip_shown());
        move({1, 599});
        // Lets the first tooltip go before the next action is tried, so each action is measured
        // from a state without one.
        advance(std::chrono::seconds(1));
        EXPECT_FALSE(tooltip_shown());
    }
}

TEST_F(VaultCardTest, TheCardAndItsActionsShowThePointingHandWhenThePreferenceAsks) {
    show_card({});
    // The same card serves both rounds, so the changed preference has to reach a card that is
    // already on screen.
    for (const bool preference : {true, false}) {
        SCOPED_TRACE(preference);
        set_pointer_cursor(preference);
        const ::ui::Cursor expected = preference ? ::ui::Cursor::pointing_hand : ::ui::Cursor::arrow;
        move({card().origin.x + 20, card().origin.y + card().size.height / 2});
        EXPECT_EQ(surface().cursor(), expected) << "over the card";
        move(centre(action("delete")));
        EXPECT_EQ(surface().cursor(), expected) << "over an action";
        move({1, 599});
    }
}

TEST_F(VaultCardTest, ColoursFollowTheThemeAtTheNextRender) {
    show_card({});
    for (const char* name : {kDarkTheme, kLightTheme}) {
        SCOPED_TRACE(name);
        use_theme(name);
        // The card picks its colours while rendering, so without a new frame the quads would still
        // carry the earlier theme.
        frames();
        ASSERT_TRUE(card_quad());
        EXPECT_TRUE(same_colour(card_quad()->background.solid, active_theme().surface));
        EXPECT_EQ(card_quad()->corner_radii.top_left, 12) << "0.75 rem";
        // The action icons are tinted with the muted text colour.
        const ::ui::Bounds edit = bounds_of(action("edit"));
        // Without this flag the colour check inside the loop would pass when no icon was drawn at
        // all.
        bool icon = false;
        for (const ::ui::Primitive& p : window().scene().primitives()) {
            if (const auto* s = std::get_if<::ui::MonochromeSprite>(&p); s && edit.contains(s->bounds.origin)) {
                EXPECT_TRUE(same_colour(s->color, active_theme().text_muted));
                icon = true;
            }
        }
        EXPECT_TRUE(icon);
    }
}

TEST_F(VaultCardTest, ALongTitleIsCutInsteadOfPushingTheIconOrTheCard) {
    // A single word of 300 letters has no space to wrap at, so it has to be cut or it overflows.
    show_card({.title = std::string(300, 'w')});
    EXPECT_EQ(card().size.width, kCardWidth);
    EXPECT_EQ(bounds_of("leading").size.width, 16);
    const ::ui::Bounds content = bounds_of("content");
    EXPECT_LE(content.origin.x + content.size.width, card().origin.x + kCardWidth - 10) << "inside the padding";
    EXPECT_LE(card().size.height, 60) << "one title line and one subtitle line, nothing wrapped";
}

TEST_F(VaultCardTest, AStackedCardPutsItsBodyUnderTheIcon) {
    show_card({.stacked = true});
    const ::ui::Bounds leading = bounds_of("leading");
    const ::ui::Bounds content = bounds_of("content");
    // The body starts 18 px below the icon's top: 16 px of icon and a gap of 0.125 × 16 = 2 px.
    EXPECT_FLOAT_EQ(content.origin.y, leading.origin.y + leading.size.height + 2) << "a 0.125 rem gap";
    EXPECT_FLOAT_EQ(content.origin.x, leading.origin.x);
    EXPECT_FLOAT_EQ(leading.origin.x - card().origin.x, 10) << "0.625 rem of padding";
}

}  // namespace
}  // namespace quorvane::components::ui
