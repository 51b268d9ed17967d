// The input-method bridge: Qt's input-method events and queries against a range-based handler (UTF-16 offsets,
// compositions, replacements, masked fields), the per-frame registration of a view's handler, typed text, Qt key
// events turned into ours, and the clipboard.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "test_support.hpp"
#include "ui_framework/elements/canvas.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/input/input_handler.hpp"
#include "ui_framework/platform/qt_input_method.hpp"
#include "ui_framework/platform/qt_platform.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"

namespace ui {
namespace {

// A UTF-16 text buffer with a selection and a marked range, editing as a text field does: a range-less edit
// replaces the marked text, else the selection; composing marks the inserted text.
struct Buffer {
    QString text;
    Utf16Range selection;  // caret at `end`
    std::optional<Utf16Range> marked;
    InputHints hints;

    std::string content() const { return text.toStdString(); }
    // Picks the range an edit acts on: the given one, else the marked text, else the selection.
    // Marked text goes first so that each new composition string overwrites the last one instead
    // of piling up after it.
    Utf16Range target(std::optional<Utf16Range> range) const {
        Utf16Range r = range ? *range : marked ? *marked : selection;
        auto size = static_cast<std::size_t>(text.size());
        // The inner max turns a reversed range into an empty one at its start, and both ends are
        // then cut to the text's length: with five units, {3, 1} becomes {3, 3} and {4, 9} becomes
        // {4, 5}.
        return {std::min(r.start, size), std::min(std::max(r.start, r.end), size)};
    }
    // Every edit of the buffer ends here. `mark` tells a composition from a commit, and `selected`
    // counts from the start of the inserted text, not of the buffer.
    void replace(std::optional<Utf16Range> range, std::string_view utf8, bool mark,
                 std::optional<Utf16Range> selected) {
        Utf16Range r = target(range);
        QString inserted = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        text.replace(static_cast<qsizetype>(r.start), static_cast<qsizetype>(r.end - r.start), inserted);
        // QString's size is in UTF-16 units, so an emoji outside the basic plane moves `end` by
        // two although its UTF-8 form has four bytes.
        std::size_t end = r.start + static_cast<std::size_t>(inserted.size());
        // A commit, or a composition that became empty, leaves nothing marked; an empty marked
        // range would otherwise still win over the selection in `target`.
        marked = mark && !inserted.isEmpty() ? std::optional(Utf16Range{r.start, end}) : std::nullopt;
        // A composition "ni" put in at 1 with its caret at 0 gives the selection {1, 1}. Without a
        // caret of its own, the edit leaves it behind the inserted text.
        selection =
            mark && selected ? Utf16Range{r.start + selected->start, r.start + selected->end} : Utf16Range{end, end};
    }
};

// Passes the handler calls on to a Buffer and keeps no state itself, so a test can change or
// inspect the buffer between calls. The buffer has to outlive the handler, which holds it by
// reference.
class FakeHandler final : public PlatformInputHandler {
public:
    explicit FakeHandler(Buffer& b) : b_(b) {}
    std::optional<Utf16Selection> selected_text_range() override { return Utf16Selection{b_.selection, false}; }
    std::optional<Utf16Range> marked_text_range() override { return b_.marked; }
    // `adjusted` reports the range really read, after clamping, so a caller asking past the end
    // learns which units the returned text covers.
    std::optional<std::string> text_for_range(Utf16Range range, std::optional<Utf16Range>& adjusted) override {
        Utf16Range r = b_.target(range);
        adjusted = r;
        return b_.text.mid(static_cast<qsizetype>(r.start), static_cast<qsizetype>(r.end - r.start)).toStdString();
    }
    void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) override {
        b_.replace(range, text, false, std::nullopt);
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                        std::optional<Utf16Range> selected) override {
        b_.replace(range, text, true, selected);
    }
    void unmark_text() override { b_.marked.reset(); }
    // A made-up layout of 8 pixels a unit starting at x = 10, with a zero-width caret box 16 high.
    // Distinct numbers let a test tell from a rectangle which offset was asked for: offset 11
    // gives x = 98.
    std::optional<Bounds> bounds_for_range(Utf16Range range) override {
        return Bounds{{10.0f + 8.0f * static_cast<float>(range.start), 20}, {0, 16}};
    }
    std::optional<std::size_t> character_index_for_point(Point<float>) override { return std::nullopt; }
    bool accepts_text_input() override { return true; }
    InputHints input_hints() override { return b_.hints; }

private:
    Buffer& b_;
};

// One input-method event: a composition (with the caret `cursor` units into it) and/or a commit replacing
// `replace_length` units from `replace_from`.
struct Ime {
    // Needed because the other constructor suppresses the implicit one. `{}` in a step is then an
    // event with neither composition nor commit, which is how a cancelled composition arrives.
    Ime() = default;
    Ime(QString preedit_text, int cursor_at, QString commit_text = {}, int from = 0, int length = 0)
        : preedit(std::move(preedit_text)),
          cursor(cursor_at),
          commit(std::move(commit_text)),
          replace_from(from),
          replace_length(length) {}

    QString preedit;
    int cursor = 0;
    QString commit;
    // Relative to the caret and not to the start of the text, as QInputMethodEvent has it: -1
    // begins one unit before it.
    int replace_from = 0;
    int replace_length = 0;

    void apply(PlatformInputHandler& handler) const {
        QList<QInputMethodEvent::Attribute> attributes;
        // The caret attribute makes sense only inside a composition. Its length of 1 marks the
        // caret as visible; Qt reads a length of 0 as a hidden one.
        if (!preedit.isEmpty()) {
            attributes.append({QInputMethodEvent::Cursor, cursor, 1, QVariant()});
        }
        QInputMethodEvent event(preedit, attributes);
        event.setCommitString(commit, replace_from, replace_length);
        apply_input_method_event(event, handler);
    }
};

TEST(QtInputMethodTest, EventsBecomeRangeEditsInUtf16) {
    ui::testing::ensure_gui_application();
    struct Step {
        Ime event;
        std::string text;
        Utf16Range selection;
        std::optional<Utf16Range> marked;
    };
    struct Case {
        std::string name;
        QString initial;
        Utf16Range selection;
        std::vector<Step> steps;
    };
    // Each step lists the state expected after its event. In "replacement before the caret" the
    // caret is at 2, so from -1 with length 1 covers {1, 2}: "b" gives way to "X". In the last
    // case the commit takes the place of the marked "k" first, leaving the caret at 1, and only
    // then is "n" composed there as {1, 2}; the other order would put the composition before the
    // committed text.
    const Case cases[] = {
        {"pinyin composition then commit",
         "a",
         {1, 1},
         {{{"n", 1}, "an", {2, 2}, Utf16Range{1, 2}},
          {{"ni", 2}, "ani", {3, 3}, Utf16Range{1, 3}},
          {{"ni", 0}, "ani", {1, 1}, Utf16Range{1, 3}},  // the caret moved inside the composition
          {{"", 0, "你"}, "a你", {2, 2}, std::nullopt}}},
        {"dead key", "", {0, 0}, {{{"´", 1}, "´", {1, 1}, Utf16Range{0, 1}}, {{"", 0, "é"}, "é", {1, 1}, {}}}},
        {"commit over a selection", "hello", {1, 4}, {{{"", 0, "EY"}, "hEYo", {3, 3}, std::nullopt}}},
        {"replacement before the caret", "ab", {2, 2}, {{{"", 0, "X", -1, 1}, "aX", {2, 2}, std::nullopt}}},
        {"cancelled composition",
         "ab",
         {1, 1},
         {{{"xyz", 3}, "axyzb", {4, 4}, Utf16Range{1, 4}}, {{}, "ab", {1, 1}, {}}}},
        {"emoji counts two units", "a", {1, 1}, {{{"", 0, "😀"}, "a😀", {3, 3}, std::nullopt}}},
        {"commit and a new composition at once",
         "",
         {0, 0},
         {{{"k", 1}, "k", {1, 1}, Utf16Range{0, 1}}, {{"n", 1, "か"}, "かn", {2, 2}, Utf16Range{1, 2}}}},
    };
    for (const Case& c : cases) {
        // One buffer and handler serve all steps of a case, since a later step depends on the text
        // and marks the earlier ones left.
        Buffer buffer{c.initial, c.selection, std::nullopt, {}};
        FakeHandler handler(buffer);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            s.event.apply(handler);
            EXPECT_EQ(buffer.content(), s.text) << c.name << " step " << i;
            EXPECT_EQ(buffer.selection, s.selection) << c.name << " step " << i;
            EXPECT_EQ(buffer.marked, s.marked) << c.name << " step " << i;
        }
    }
}

TEST(QtInputMethodTest, QueriesAnswerFromTheHandlerAndKeepMaskedFieldsSecret) {
    ui::testing::ensure_gui_application();
    EXPECT_EQ(answer_input_method_query(Qt::ImEnabled, nullptr), QVariant(false));
    // With no handler, only the enabled query has a real answer; an invalid QVariant stands for
    // "nothing to tell", which differs from an empty text.
    EXPECT_FALSE(answer_input_method_query(Qt::ImSurroundingText, nullptr).isValid());

    // The selection runs from 6 to 11, so the anchor is 6, the caret 11, and everything up to the
    // end counts as text before the cursor.
    Buffer buffer{"hello world", {6, 11}, std::nullopt, {}};
    FakeHandler handler(buffer);
    EXPECT_EQ(answer_input_method_query(Qt::ImEnabled, &handler), QVariant(true));
    EXPECT_EQ(answer_input_method_query(Qt::ImSurroundingText, &handler).toString(), "hello world");
    EXPECT_EQ(answer_input_method_query(Qt::ImCursorPosition, &handler).toInt(), 11);
    EXPECT_EQ(answer_input_method_query(Qt::ImAnchorPosition, &handler).toInt(), 6);
    EXPECT_EQ(answer_input_method_query(Qt::ImCurrentSelection, &handler).toString(), "world");
    EXPECT_EQ(answer_input_method_query(Qt::ImTextBeforeCursor, &handler).toString(), "hello world");
    // Asked at the caret, offset 11: 10 + 8 * 11 = 98.
    EXPECT_EQ(answer_input_method_query(Qt::ImCursorRectangle, &handler).toRectF(), QRectF(98, 20, 0, 16));
    EXPECT_EQ(answer_input_method_query(Qt::ImHints, &handler).toInt(), static_cast<int>(Qt::ImhNone));

    // The handler reads the hints through its reference, so the same handler answers as a masked
    // field from here on.
    buffer.hints = InputHints{true, true};
    auto hints = Qt::InputMethodHints(answer_input_method_query(Qt::ImHints, &handler).toInt());
    EXPECT_TRUE(hints & Qt::ImhHiddenText);
    EXPECT_TRUE(hints & Qt::ImhSensitiveData);
    EXPECT_TRUE(hints & Qt::ImhNoPredictiveText);
    // The caret position is withheld along with the text, as it would tell how long the hidden
    // content is.
    for (Qt::InputMethodQuery q : {Qt::ImSurroundingText, Qt::ImCurrentSelection, Qt::ImCursorPosition,
                                   Qt::ImTextBeforeCursor, Qt::ImTextAfterCursor}) {
        EXPECT_FALSE(answer_input_method_query(q, &handler).isValid()) << "masked fields tell no text: " << q;
    }
    EXPECT_TRUE(answer_input_method_query(Qt::ImCursorRectangle, &handler).isValid())
        << "the candidate window still knows where the caret is";

    QInputMethodQueryEvent event(Qt::ImEnabled | Qt::ImHints);
    answer_input_method_queries(event, &handler);
    EXPECT_EQ(event.value(Qt::ImEnabled), QVariant(true));
}

TEST(QtKeyEventTest, TypedTextIsPrintableOnlyAndLoneModifiersAreHeld) {
    ui::testing::ensure_gui_application();
    struct Case {
        int key;
        QString text;
        Qt::KeyboardModifiers modifiers;
        std::string name;
        std::string key_char;
        bool shift;
    };
    // `key_char` is the text to insert, and stays empty for control characters (\x01, \r, \x08,
    // \x7f) and for printable text typed with Alt or Meta. The key's name ignores Shift: "A" is
    // still the key "a", and only `key_char` keeps the capital.
    const Case cases[] = {
        {Qt::Key_A, "a", Qt::NoModifier, "a", "a", false},
        {Qt::Key_A, "A", Qt::ShiftModifier, "a", "A", true},
        {Qt::Key_A, "\x01", Qt::ControlModifier, "a", "", false},
        {Qt::Key_X, "x", Qt::AltModifier, "x", "", false},
        {Qt::Key_X, "x", Qt::MetaModifier, "x", "", false},
        {Qt::Key_Return, "\r", Qt::NoModifier, "enter", "", false},
        {Qt::Key_Backspace, "\x08", Qt::NoModifier, "backspace", "", false},
        {Qt::Key_Delete, "\x7f", Qt::NoModifier, "delete", "", false},
        {Qt::Key_Eacute, "é", Qt::NoModifier, "é", "é", false},
        {Qt::Key_Shift, "", Qt::NoModifier, "shift", "", true},  // reported before it took effect
    };
    for (const Case& c : cases) {
        KeyDownEvent e = key_down_from_qt(c.key, c.text, c.modifiers, false);
        EXPECT_EQ(e.key, c.name) << c.name;
        EXPECT_EQ(e.key_char, c.key_char) << c.name;
        EXPECT_EQ(e.modifiers.shift, c.shift) << c.name;
    }
    // The reverse of the press: Qt's modifiers still include Shift here, yet the event must say it
    // is up.
    EXPECT_FALSE(key_up_from_qt(Qt::Key_Shift, "", Qt::ShiftModifier).modifiers.shift) << "released means not held";
}

// A view that edits a plain UTF-8 text through the window's input handler (UTF-16 offsets are ASCII here).
struct Editor : EntityInputHandler<Editor> {
    FocusHandle focus;
    std::string text;
    std::optional<Utf16Range> marked;
    bool masked = false;

    std::optional<Utf16Selection> selected_text_range(Window&, Context<Editor>&) override {
        return Utf16Selection{{text.size(), text.size()}, false};
    }
    std::optional<Utf16Range> marked_text_range(Window&, Context<Editor>&) override { return marked; }
    std::optional<std::string> text_for_range(Utf16Range r, std::optional<Utf16Range>& adjusted, Window&,
                                              Context<Editor>&) override {
        // Cutting the start to the text's size also keeps `substr` from throwing, which it does
        // for a position past the end.
        adjusted = Utf16Range{std::min(r.start, text.size()), std::min(r.end, text.size())};
        return text.substr(adjusted->start, adjusted->end - adjusted->start);
    }
    // Ignores the range and edits at the end. Marked text is always the tail of `text`, so erasing
    // from its start removes just the composition: "abk" marked {2, 3} is cut to "ab" before the
    // commit is appended.
    void replace_text_in_range(std::optional<Utf16Range>, std::string_view t, Window&, Context<Editor>& cx) override {
        if (marked) {
            text.erase(marked->start);
            marked.reset();
        }
        text += t;
        cx.notify();
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view t, std::optional<Utf16Range>,
                                        Window&, Context<Editor>& cx) override {
        // A running composition keeps its start, so successive strings replace each other there; a
        // new one begins at the end of the text. An empty string erases the composition and clears
        // the mark.
        std::size_t start = marked ? marked->start : text.size();
        text.erase(start);
        text += t;
        marked = t.empty() ? std::nullopt : std::optional(Utf16Range{start, text.size()});
        cx.notify();
    }
    void unmark_text(Window&, Context<Editor>&) override { marked.reset(); }
    // Gives back the element's bounds whatever the range, so a test can see which bounds the paint
    // handed to the handler.
    std::optional<Bounds> bounds_for_range(Utf16Range, Bounds element, Window&, Context<Editor>&) override {
        return element;
    }
    std::optional<std::size_t> character_index_for_point(Point<float>, Window&, Context<Editor>&) override {
        return std::nullopt;
    }
    InputHints input_hints(Window&, Context<Editor>&) override { return {masked, masked}; }

    AnyElement render(Window&, Context<Editor>& cx) {
        Entity<Editor> self = cx.entity();
        // The canvas fills the div and draws nothing; it is there for its paint callback, which
        // registers the input handler with the bounds of that paint. Its first callback has no
        // layout state to pass on and returns a dummy 0.
        return div().w(px(100)).h(px(20)).track_focus(focus).child(
            canvas([](Bounds, Window&, App&) { return 0; },
                   [self, focus = focus](Bounds b, int&, Window& w, App&) {
                       // Registration lasts for a frame, so every paint makes it anew. The
                       // callback runs after `render` has returned, hence the captured copies of
                       // the entity and the focus handle.
                       w.handle_input(focus, std::make_shared<ElementInputHandler<Editor>>(self, b));
                   })
                .size_full());
    }
};

class InputHandlerTest : public ::testing::Test, protected ui::testing::WindowHarness {};

TEST_F(InputHandlerTest, TheFocusedViewTakesTypedTextAndCompositions) {
    Entity<Editor> editor = app().make_entity<Editor>([](Context<Editor>&) { return Editor{}; });
    Window& window = open([&](Window&, App&) { return AnyElement(view(editor)); });
    TestWindow& surface = this->surface();
    surface.simulate_typed_text("ab");
    surface.simulate_ime_preedit("x");
    EXPECT_EQ(editor.read().text, "") << "no handler while the editor is not focused";
    EXPECT_FALSE(window.has_input_handler());

    window.focus(editor.read().focus);
    // Focus alone brings no handler: the editor registers it while painting, so a frame has to be
    // drawn before text can arrive.
    window.draw_if_dirty(app());
    ASSERT_TRUE(window.has_input_handler());
    surface.simulate_typed_text("ab");
    // Neither keystroke carries printable text, so the editor's content must stay "ab".
    surface.simulate_keystrokes("ctrl-c enter");
    EXPECT_EQ(editor.read().text, "ab");
    surface.simulate_ime_preedit("k");
    EXPECT_EQ(editor.read().text, "abk");
    EXPECT_EQ(editor.read().marked, (Utf16Range{2, 3}));
    // The commit replaces the marked "k" at {2, 3} instead of following it.
    surface.simulate_ime_commit("か");
    EXPECT_EQ(editor.read().text, "abか");
    EXPECT_FALSE(editor.read().marked);

    PlatformInputHandler& bridge = window.platform_input_handler();
    EXPECT_EQ(bridge.bounds_for_range({0, 0}), (Bounds{{0, 0}, {100, 20}})) << "the element bounds of the paint";
    EXPECT_EQ(bridge.input_hints(), InputHints{});
    // No frame is drawn in between: the bridge asks the entity at each call and keeps no copy of
    // the hints.
    editor.update(app(), [](Editor& e) { e.masked = true; });
    EXPECT_EQ(bridge.input_hints(), (InputHints{true, true}));

    window.blur();
    // The frame drawn without focus is what drops the handler. The bridge reference stays usable
    // and then answers with nothing.
    window.draw_if_dirty(app());
    EXPECT_FALSE(window.has_input_handler()) << "the handler lives as long as the focused element paints it";
    EXPECT_FALSE(bridge.selected_text_range());
}

TEST(ClipboardTest, SecretsCarryThePasswordManagerHint) {
    ui::testing::ensure_gui_application();
    TestPlatform fake;
    EXPECT_FALSE(fake.read_from_clipboard());
    fake.write_to_clipboard({"hunter2", true});
    EXPECT_EQ(fake.read_from_clipboard(), (ClipboardItem{"hunter2", true}));

    QtPlatform qt;
    qt.write_to_clipboard({"ssh-ed25519 AAAA", false});
    EXPECT_EQ(qt.read_from_clipboard(), (ClipboardItem{"ssh-ed25519 AAAA", false}));
    // QMimeData returns an empty array for a format it lacks, so plain text must carry no hint.
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->data(kPasswordManagerHintMimeType).isEmpty());
    qt.write_to_clipboard({"hunter2", true});
    // Fetched again after the write, as Qt may invalidate the earlier pointer once the clipboard's
    // content changes.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(mime->text(), "hunter2");
    EXPECT_EQ(mime->data(kPasswordManagerHintMimeType), QByteArray("secret"));
    EXPECT_EQ(qt.read_from_clipboard(), (ClipboardItem{"hunter2", true}));
}

}  // namespace
}  // namespace ui
