// Drives the component gallery in a real window under Xvfb through the automation socket, brings each of this
// library's sections into the state worth seeing (a hovered button, a list scrolled under its scrollbar with the
// pointer on the strip, the other tab chosen), and compares the section's picture with its committed reference.
//
//     ui_primitives_gallery_check PATH/TO/ui_primitives_gallery
//
// It starts its own Xvfb (the shared fixture, on a free display) and the gallery with QT_QPA_PLATFORM=xcb, and
// ends both. With QUORVANE_UPDATE_REFERENCES=1 the references are written instead (scripts/
// update-gallery-references); look at them before committing.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QRect>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gallery_driver.hpp"

#ifndef GALLERY_REFERENCE_DIR
#error "GALLERY_REFERENCE_DIR must name the directory of the reference pictures"
#endif

namespace {

using nlohmann::json;

class GalleryCheck : public ui_primitives::gallery::GalleryDriver {};

TEST_F(GalleryCheck, ButtonsPlainHoveredFocusedDisabledAndALink) {
    ask({{"cmd", "move"}, {"id", "gallery-button-hovered"}});
    const auto disabled = element("gallery-button-disabled");
    ASSERT_TRUE(disabled);
    EXPECT_EQ((*disabled)["disabled"], true);
    bool any_focused = false;
    for (const json& e : elements()) {
        const std::string id = e["id"];
        if (id.find("gallery-buttons") != std::string::npos && e["focused"] == true) any_focused = true;
    }
    EXPECT_TRUE(any_focused) << "one button holds the focus";
    expect_section_matches("gallery-buttons", "buttons");
}

TEST_F(GalleryCheck, TintedIcons) { expect_section_matches("gallery-icons", "icons"); }

TEST_F(GalleryCheck, AScrolledListUnderItsScrollbarAndEdgeFades) {
    ask({{"cmd", "wheel"}, {"id", "gallery-rows"}, {"dx", 0}, {"dy", -280}});  // ten rows down
    const auto rows = element("gallery-rows");
    ASSERT_TRUE(rows);
    const QRect list = rect_of(*rows);
    // The pointer on the scrollbar's strip keeps the bar shown while the picture settles.
    ask({{"cmd", "move"}, {"x", list.right() - 5}, {"y", list.bottom() - 10}});
    const auto first_row = element("gallery-row/10");
    ASSERT_TRUE(first_row) << "row 10 is built after scrolling ten rows";
    EXPECT_NEAR((*first_row)["bounds"][1].get<float>(), static_cast<float>(list.top()), 0.5f);
    expect_section_matches("gallery-scrolling", "scrolling");
}

TEST_F(GalleryCheck, ATabSwitcherAfterChoosingTheOtherTab) {
    ask({{"cmd", "click"}, {"id", "tab-switcher-1"}});
    ask({{"cmd", "move"}, {"x", 5}, {"y", 5}});  // away, so no hover look remains
    expect_section_matches("gallery-tab-switcher", "tab_switcher");
}

// Both fields show their placeholders; then text typed into each: the search field keeps its text when the focus
// moves on, the password field shows one mark per character, all selected (a selection keeps the caret steady, so
// the picture does not depend on the blink phase).
TEST_F(GalleryCheck, TextFieldsWithPlaceholdersThenTyped) {
    expect_section_matches("gallery-text-widgets", "text_widgets_placeholders");
    const auto placeholder = element("gallery-input");
    ASSERT_TRUE(placeholder);
    EXPECT_EQ((*placeholder)["text"], "Search hosts");

    ask({{"cmd", "click"}, {"id", "gallery-input"}});
    ask({{"cmd", "type"}, {"text", "prod-db.example.com"}});
    ask({{"cmd", "keys"}, {"keys", "ctrl-backspace"}});  // the word "db.example.com"
    ask({{"cmd", "type"}, {"text", "web-01"}});
    ask({{"cmd", "click"}, {"id", "gallery-password"}});
    ask({{"cmd", "type"}, {"text", "hunter2"}});
    ask({{"cmd", "keys"}, {"keys", "ctrl-a"}});
    ask({{"cmd", "move"}, {"x", 5}, {"y", 5}});
    const auto typed = element("gallery-input");
    ASSERT_TRUE(typed);
    EXPECT_EQ((*typed)["text"], "prod-web-01");
    const auto secret = element("gallery-password");
    ASSERT_TRUE(secret);
    std::string marks;
    for (int i = 0; i < 7; ++i) marks += "\u2022";
    EXPECT_EQ((*secret)["text"], marks);
    expect_section_matches("gallery-text-widgets", "text_widgets");
}

TEST_F(GalleryCheck, AConfirmationOverADialogKeepsTabInsideItselfAndEscapeClosesOneAtATime) {
    ask({{"cmd", "click"}, {"id", "gallery-dialog-open"}});
    settled_screenshot();
    ASSERT_EQ(all_elements("dialog-panel").size(), 1u) << "the first dialog is open";
    ask({{"cmd", "click"}, {"id", "gallery-dialog-delete"}});
    settled_screenshot();
    const std::vector<json> panels = all_elements("dialog-panel");
    ASSERT_EQ(panels.size(), 2u) << "the confirmation is open over the first dialog";
    EXPECT_NE(focused_id().find("gallery-confirmation"), std::string::npos) << focused_id();

    std::vector<std::string> walk;
    for (int i = 0; i < 3; ++i) {
        ask({{"cmd", "keys"}, {"keys", "tab"}});
        ask({{"cmd", "sync"}});
        const std::string id = focused_id();
        walk.push_back(id.substr(id.rfind('/') + 1));
    }
    EXPECT_EQ(walk, (std::vector<std::string>{" gallery-confirm-cancel", " gallery-confirm-delete",
                                              " gallery-confirm-cancel"}))
        << "Tab cycles among the confirmation's buttons only";
    // The first dialog's panel with the confirmation over it: the window around it shows whatever sections the
    // gallery holds, which is not this check's business.
    expect_part_matches(settled_screenshot(), rect_of(panels.front()), "dialogs");

    ask({{"cmd", "keys"}, {"keys", "escape"}});
    settled_screenshot();
    EXPECT_EQ(all_elements("dialog-panel").size(), 1u) << "Escape closes the confirmation only";
    EXPECT_TRUE(focused_id().ends_with("gallery-edit-dialog"))
        << "the focus is back where it was in the first dialog (a press does not focus a button): " << focused_id();
    ask({{"cmd", "keys"}, {"keys", "escape"}});
    settled_screenshot();
    EXPECT_TRUE(all_elements("dialog-panel").empty());
}

TEST_F(GalleryCheck, ThePaletteRanksAndHighlightsWhatIsTypedAndEscapeClosesIt) {
    ask({{"cmd", "click"}, {"id", "gallery-palette-open"}});
    settled_screenshot();
    ASSERT_EQ(all_elements("dialog-panel").size(), 1u) << "the palette is open";
    ask({{"cmd", "type"}, {"text", "co"}});
    const QImage shot = settled_screenshot();
    const std::vector<json> panels = all_elements("dialog-panel");
    ASSERT_EQ(panels.size(), 1u);
    expect_part_matches(shot, rect_of(panels.front()), "palette");

    ask({{"cmd", "keys"}, {"keys", "escape"}});
    settled_screenshot();
    EXPECT_TRUE(all_elements("dialog-panel").empty());
}

TEST_F(GalleryCheck, ADropdownMenuOpensBelowItsTrigger) {
    const auto trigger = element("gallery-dropdown-button");
    ASSERT_TRUE(trigger);
    ask({{"cmd", "click"}, {"id", "gallery-dropdown-button"}});
    const auto panel = wait_for_panels(1);
    ASSERT_TRUE(panel) << "the menu opened";
    EXPECT_NEAR(top_of(*panel), top_of(*trigger) + height_of(*trigger) + 2, 0.5f) << "2 px below the trigger";
    EXPECT_NEAR(left_of(*panel) + width_of(*panel) / 2, left_of(*trigger) + width_of(*trigger) / 2, 0.5f)
        << "centred on it";
    EXPECT_GE(width_of(*panel), width_of(*trigger));
    expect_region_matches("gallery-menus", rect_of(*panel), "dropdown_menu");
}

TEST_F(GalleryCheck, AContextMenuAtThePointerPushedBackFromTheWindowEdge) {
    const auto area = element("gallery-menu-area");
    ASSERT_TRUE(area);
    const float x = left_of(*area) + width_of(*area) - 6;
    const float y = top_of(*area) + height_of(*area) / 2;
    ask({{"cmd", "click"}, {"button", "right"}, {"x", x}, {"y", y}});  // also closes an open dropdown menu
    const auto panel = wait_for_panels(1);
    ASSERT_TRUE(panel) << "one menu is open";
    EXPECT_NEAR(top_of(*panel), y + 2, 0.5f) << "2 px below the pointer";
    EXPECT_NEAR(left_of(*panel) + width_of(*panel), window_width() - 8, 0.5f) << "pushed back 8 px from the right edge";
    expect_region_matches("gallery-menus", rect_of(*panel), "context_menu");
}

TEST_F(GalleryCheck, ATooltipAboveItsTriggerAfterTheDelay) {
    ask({{"cmd", "move"}, {"id", "gallery-tooltip-trigger"}});
    ASSERT_TRUE(wait_for("gallery-tooltip-text")) << "the tooltip shows while the pointer rests on its trigger";
    settled_screenshot();  // the fade and slide have ended: the bounds below are the resting ones
    const auto tip = element("gallery-tooltip-text");
    ASSERT_TRUE(tip);
    const auto trigger = element("gallery-tooltip-trigger");
    ASSERT_TRUE(trigger);
    EXPECT_LT((*tip)["bounds"][1].get<float>(), (*trigger)["bounds"][1].get<float>()) << "above its trigger";
    // The trigger and the tooltip over the section above it, with the tooltip box's padding around the text.
    expect_region_matches(rect_of(*trigger).united(rect_of(*tip)).adjusted(-16, -8, 16, 4), "tooltip");
    ask({{"cmd", "move"}, {"x", 5}, {"y", 5}});
}

TEST_F(GalleryCheck, ThreeToastsStackedInTheBottomRightCorner) {
    ask({{"cmd", "click"}, {"id", "gallery-show-toasts"}});
    ask({{"cmd", "move"}, {"x", 5}, {"y", 5}});
    std::size_t shells = 0;
    for (int attempt = 0; attempt < 200 && shells < 3; ++attempt) {
        shells = elements_named("toast-shell/").size();
        if (shells < 3) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_EQ(shells, 3u) << "three toasts stand in the stack";
    const QImage window = settled_screenshot();
    const QRect stack = union_of(elements_named("toast-shell/"));
    EXPECT_EQ(stack.right() + 1, window.width() - 16) << "16 px from the right edge";
    EXPECT_EQ(stack.bottom() + 1, window.height() - 16) << "16 px from the bottom edge";
    expect_region_matches(stack, "toasts");

    // A click on a toast dismisses it through its dismiss handle; the others move into its place.
    for (int n = 1; n <= 3; ++n) {
        ask({{"cmd", "click"}, {"id", "gallery-toast/" + std::to_string(n)}});
    }
    bool gone = false;
    for (int attempt = 0; attempt < 200 && !gone; ++attempt) {
        gone = elements_named("toast-shell/").empty();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(gone) << "the clicked toasts left";
}

TEST_F(GalleryCheck, ATextAreaTypedIntoWithWrappedRowsAndItsScrollbar) {
    ask({{"cmd", "click"}, {"id", "gallery-text-area"}});
    ask({{"cmd", "keys"}, {"keys", "super-down"}});
    ask({{"cmd", "keys"}, {"keys", "enter"}});
    ask({{"cmd", "type"}, {"text", "typed: ok"}});
    const auto area = element("gallery-text-area");
    ASSERT_TRUE(area);
    EXPECT_NE((*area)["text"].get<std::string>().find("its indentation carries on.\ntyped: ok"), std::string::npos)
        << "the typed line follows the text";
    // With a selection the caret shows steadily, whatever the blink's phase; the pointer on the strip keeps the
    // scrollbar shown.
    ask({{"cmd", "keys"}, {"keys", "shift-left shift-left"}});
    const QRect box = rect_of(*area);
    ask({{"cmd", "move"}, {"x", box.right() - 10}, {"y", box.center().y()}});
    expect_section_matches("gallery-text-area", "text_area");
}

// Input methods speak to the window through Qt's own events: a composition shows in the focused field as it
// grows and gives way to what is committed; the masked field tells the input method it is hidden and sensitive
// and hands over none of its text, while the plain field hands over its real text.
TEST_F(GalleryCheck, InputMethodCompositionsReachTheFocusedFieldAndTheMaskedOneKeepsItsSecret) {
    ask({{"cmd", "click"}, {"id", "gallery-input"}});
    ask({{"cmd", "keys"}, {"keys", "ctrl-a backspace"}});
    ask({{"cmd", "type"}, {"text", "tokyo "}});
    ask({{"cmd", "input-method"}, {"preedit", "\u306b"}});  // に
    EXPECT_EQ((*element("gallery-input"))["text"], "tokyo \u306b");
    const float after_first = caret_x();
    ask({{"cmd", "input-method"}, {"preedit", "\u306b\u307b"}, {"cursor", 1}});  // にほ, the caret between them
    EXPECT_EQ((*element("gallery-input"))["text"], "tokyo \u306b\u307b") << "the composition grows in place";
    EXPECT_NEAR(caret_x(), after_first, 0.5f) << "the caret stands where the composition's cursor puts it";
    {
        // The underlined composition; the caret's place is painted over, so the blink's phase does not matter.
        QImage window = settled_screenshot();
        const json caret = ask({{"cmd", "input-method-query"}})["cursor_rectangle"];
        ASSERT_TRUE(caret.is_array());
        const QRect mask =
            QRectF(caret[0].get<double>(), caret[1].get<double>(), caret[2].get<double>(), caret[3].get<double>())
                .toAlignedRect()
                .adjusted(-2, -1, 2, 1)
                .intersected(window.rect());
        for (int y = mask.top(); y <= mask.bottom(); ++y)
            for (int x = mask.left(); x <= mask.right(); ++x) window.setPixel(x, y, qRgb(255, 0, 255));
        const auto composing = element("gallery-input");
        ASSERT_TRUE(composing);
        expect_part_matches(window, rect_of(*composing), "input_method_composition");
    }
    json asked = ask({{"cmd", "input-method"}, {"commit", "\u65e5\u672c"}});  // 日本
    EXPECT_EQ(asked["accepted"], true);
    EXPECT_EQ((*element("gallery-input"))["text"], "tokyo \u65e5\u672c") << "the commit replaces the composition";
    EXPECT_GT(caret_x(), after_first) << "the caret follows the committed text";

    json plain = ask({{"cmd", "input-method-query"}});
    EXPECT_EQ(plain["enabled"], true);
    EXPECT_EQ(plain["surrounding_text"], "tokyo \u65e5\u672c");
    EXPECT_EQ(plain["cursor_position"], 8) << "after the committed text, in UTF-16 units";
    ASSERT_TRUE(plain["hints"].is_number());
    EXPECT_EQ(plain["hints"].get<int>() & (Qt::ImhHiddenText | Qt::ImhSensitiveData), 0);
    const auto field = element("gallery-input");
    ASSERT_TRUE(field);
    ASSERT_TRUE(plain["cursor_rectangle"].is_array());
    const QRect box = rect_of(*field);
    const QPointF caret(plain["cursor_rectangle"][0].get<double>(), plain["cursor_rectangle"][1].get<double>());
    EXPECT_TRUE(QRectF(box).adjusted(-1, -1, 1, 1).contains(caret)) << "the caret rectangle lies in the field";

    ask({{"cmd", "click"}, {"id", "gallery-password"}});
    ask({{"cmd", "keys"}, {"keys", "ctrl-a backspace"}});
    ask({{"cmd", "type"}, {"text", "s3cret"}});
    ask({{"cmd", "input-method"}, {"commit", "\u00fc"}});  // ü, committed as a dead-key input method does
    std::string marks;
    for (int i = 0; i < 7; ++i) marks += "\u2022";
    EXPECT_EQ((*element("gallery-password"))["text"], marks) << "one mark per character, the committed one too";
    json masked = ask({{"cmd", "input-method-query"}});
    EXPECT_EQ(masked["enabled"], true);
    ASSERT_TRUE(masked["hints"].is_number());
    const int wanted = Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    EXPECT_EQ(masked["hints"].get<int>() & wanted, wanted) << masked.dump();
    EXPECT_TRUE(masked["surrounding_text"].is_null() || masked["surrounding_text"] == "") << masked.dump();
    EXPECT_TRUE(masked["cursor_position"].is_null()) << "not even a position into the secret: " << masked.dump();
    EXPECT_TRUE(masked["cursor_rectangle"].is_array()) << "the input method may still place its window";
}

// The text area takes compositions the same way, and is an ordinary field to the input method unless switched.
TEST_F(GalleryCheck, InputMethodCompositionInTheTextArea) {
    ask({{"cmd", "click"}, {"id", "gallery-text-area"}});
    ask({{"cmd", "keys"}, {"keys", "super-down enter"}});
    ask({{"cmd", "input-method"}, {"preedit", "\u3059\u3057"}});  // すし
    const auto composing = element("gallery-text-area");
    ASSERT_TRUE(composing);
    EXPECT_TRUE((*composing)["text"].get<std::string>().ends_with("\n\u3059\u3057")) << (*composing)["text"];
    ask({{"cmd", "input-method"}, {"commit", "\u5bff\u53f8"}});  // 寿司
    const auto committed = element("gallery-text-area");
    ASSERT_TRUE(committed);
    EXPECT_TRUE((*committed)["text"].get<std::string>().ends_with("\n\u5bff\u53f8")) << (*committed)["text"];
    json area = ask({{"cmd", "input-method-query"}});
    EXPECT_EQ(area["enabled"], true);
    ASSERT_TRUE(area["hints"].is_number());
    EXPECT_EQ(area["hints"].get<int>() & (Qt::ImhHiddenText | Qt::ImhSensitiveData), 0);
    ASSERT_TRUE(area["surrounding_text"].is_string()) << area.dump();
    EXPECT_TRUE(area["surrounding_text"].get<std::string>().ends_with("\n\u5bff\u53f8")) << area.dump();
}

// The select's trigger with its placeholder; its menu hanging centred below it with the rows under their caption;
// a row chosen with the keys, after which the trigger shows it.
TEST_F(GalleryCheck, ASelectOpensItsMenuAndTheKeysChooseARow) {
    ask({{"cmd", "move"}, {"x", 5}, {"y", 5}});
    expect_section_matches("gallery-choosers", "select_trigger");
    const auto trigger = element("gallery-select");
    ASSERT_TRUE(trigger);
    ask({{"cmd", "click"}, {"id", "gallery-select"}});
    const auto panel = wait_for_panels(1);
    ASSERT_TRUE(panel) << "the menu opened";
    EXPECT_NEAR(left_of(*panel) + width_of(*panel) / 2, left_of(*trigger) + width_of(*trigger) / 2, 0.5f)
        << "centred below the trigger";
    expect_region_matches("gallery-choosers", rect_of(*panel), "select_menu");
    ask({{"cmd", "keys"}, {"keys", "down down enter"}});
    for (int attempt = 0; attempt < 200 && !menu_panels().empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(menu_panels().empty()) << "the menu closed";
    const auto chosen = element("gallery-select");
    ASSERT_TRUE(chosen);
    EXPECT_EQ((*chosen)["text"].get<std::string>(), "Oldest first");
}

// The combo box's popover after typing narrows its few hundred rows (the first match highlighted), then nothing
// matching; a click on a row chooses it.
TEST_F(GalleryCheck, AComboBoxFiltersItsRowsAndThePointerChoosesOne) {
    const auto combo = element("gallery-combobox");
    ASSERT_TRUE(combo);
    ask({{"cmd", "click"}, {"id", "gallery-combobox"}});
    ASSERT_TRUE(wait_for("combobox-item/0")) << "the popover opened";
    // A virtual list: the rows in view are built, from the first.
    const auto opened = elements_named("combobox-item");
    ASSERT_FALSE(opened.empty());
    EXPECT_LT(opened.size(), 300u) << "only the rows in view are built";
    EXPECT_TRUE(opened.front()["id"].get<std::string>().ends_with("combobox-item/0"));
    ask({{"cmd", "type"}, {"text", "family 2"}});
    // The pointer away from the trigger, so its hover look does not depend on when the pointer was last seen.
    ask({{"cmd", "move"}, {"x", 5}, {"y", 5}});
    settled_screenshot();
    // Family 2, 20-29 and 200-299 match: the rows in view are the first of them.
    const auto rows = elements_named("combobox-item");
    const std::vector<std::string> first = {"Family 2", "Family 20", "Family 21", "Family 22"};
    ASSERT_GE(rows.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(rows[i]["text"].get<std::string>(), first[i]);
    }
    auto popover_panels = [] {
        std::vector<json> found;
        for (const json& e : elements()) {
            if (e["id"].get<std::string>().ends_with("combobox-panel")) found.push_back(e);
        }
        return found;
    };
    const auto panel = popover_panels();
    ASSERT_EQ(panel.size(), 1u);
    // The popover alone: the triggers above it change their look with the pointer's recent history. Its list's
    // scrollbar shows after the typing and hides 1.4 s later; the picture is the list without it, whenever it is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    expect_region_matches(rect_of(panel[0]), "combobox_popover");
    ask({{"cmd", "type"}, {"text", "x"}});
    settled_screenshot();
    EXPECT_TRUE(elements_named("combobox-item").empty());
    expect_region_matches(rect_of(popover_panels().at(0)), "combobox_no_results");
    ask({{"cmd", "keys"}, {"keys", "backspace"}});
    ask({{"cmd", "click"}, {"id", "combobox-item/1"}});
    for (int attempt = 0; attempt < 200 && !popover_panels().empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto chosen = element("gallery-combobox");
    ASSERT_TRUE(chosen);
    EXPECT_EQ((*chosen)["text"].get<std::string>(), "Family 20");
}

// A form in a dialog: an empty save shows every field's message; filled in by typing and with the select's row
// picked by the keys, the first save fails and the dialog stays open showing why; the second closes it.
TEST_F(GalleryCheck, AFormInADialogShowsItsErrorsThenSavesOnTheSecondTry) {
    ask({{"cmd", "click"}, {"id", "gallery-form-open"}});
    ASSERT_TRUE(wait_for("gallery-form-dialog")) << "the dialog opened";
    ask({{"cmd", "click"}, {"id", "gallery-form-submit"}});
    const std::vector<std::pair<std::string, std::string>> errors = {
        {"gallery-form-name-error", "Name is required"},
        {"gallery-form-address-error", "Address is required"},
        {"gallery-form-notes-error", "Notes are required"},
        {"gallery-form-group-error", "Choose a group"},
    };
    for (const auto& [id, message] : errors) {
        const auto shown = wait_for(id);
        ASSERT_TRUE(shown) << id;
        EXPECT_EQ((*shown)["text"].get<std::string>(), message);
    }

    ask({{"cmd", "click"}, {"id", "gallery-form-name"}});
    ask({{"cmd", "type"}, {"text", "build-01"}});
    ask({{"cmd", "click"}, {"id", "gallery-form-address"}});
    ask({{"cmd", "type"}, {"text", "10.0.0.7"}});
    ask({{"cmd", "click"}, {"id", "gallery-form-notes"}});
    ask({{"cmd", "type"}, {"text", "CI runner"}});
    ask({{"cmd", "click"}, {"id", "gallery-form-group"}});
    ASSERT_TRUE(wait_for_panels(1)) << "the group menu opened";
    ask({{"cmd", "keys"}, {"keys", "down down enter"}});  // past "No group" to "Production"
    for (int attempt = 0; attempt < 200 && !menu_panels().empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(menu_panels().empty()) << "the menu closed";
    EXPECT_EQ((*element("gallery-form-group"))["text"].get<std::string>(), "Production");
    for (const auto& [id, message] : errors) {
        EXPECT_FALSE(element(id)) << id << " went once its field was filled";
    }

    ask({{"cmd", "click"}, {"id", "gallery-form-submit"}});
    const auto failed = wait_for("gallery-form-error");
    ASSERT_TRUE(failed) << "the failed save shows its error";
    EXPECT_EQ((*failed)["text"].get<std::string>(), "The host list could not be saved");
    ask({{"cmd", "move"}, {"x", 5}, {"y", 5}});
    const std::vector<json> panels = all_elements("dialog-panel");
    ASSERT_EQ(panels.size(), 1u) << "the dialog stays open";
    expect_region_matches(rect_of(panels.front()), "form_dialog_failed_save");

    ask({{"cmd", "click"}, {"id", "gallery-form-submit"}});
    for (int attempt = 0; attempt < 200 && !all_elements("dialog-panel").empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(all_elements("dialog-panel").empty()) << "the second save closes the dialog";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fputs("usage: ui_primitives_gallery_check PATH/TO/ui_primitives_gallery\n", stderr);
        return 2;
    }
    ui_primitives::gallery::GalleryDriver::program = argv[1];
    ui_primitives::gallery::GalleryDriver::reference_dir = GALLERY_REFERENCE_DIR;
    return RUN_ALL_TESTS();
}
