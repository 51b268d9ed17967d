/*
 * Translates between Qt's input-method events and the focused element's text handler, in both
 * directions. An incoming event is applied as up to two edits in order: the commit or replacement
 * first, then the new composition, or the removal of a cancelled one. Queries go the other way,
 * each answered from the handler's current selection and a window of text around it. No state is
 * kept here between calls, so every answer reflects the handler at that moment.
 */
#include "ui_framework/platform/qt_input_method.hpp"

#include <QRectF>
#include <QString>
#include <algorithm>

namespace ui {

namespace {

// How much text around the selection the input method gets to see (reconversion, prediction).
constexpr std::size_t kSurroundingContext = 256;

std::string utf8(const QString& text) { return text.toStdString(); }

// Either hint is enough to withhold text; the query path checks this before it reads any
// surrounding text.
bool secret(PlatformInputHandler& handler) {
    InputHints hints = handler.input_hints();
    return hints.hidden || hints.sensitive;
}

struct Surrounding {
    QString text;
    std::size_t start = 0;  // UTF-16 offset of the text's first unit
};

std::optional<Surrounding> surrounding(PlatformInputHandler& handler, const Utf16Selection& selection) {
    // The start is clamped because the offsets are unsigned and would wrap below zero. A selection
    // of 300..310 asks for 44..566; one starting at 100 asks from 0.
    Utf16Range wanted{selection.range.start > kSurroundingContext ? selection.range.start - kSurroundingContext : 0,
                      selection.range.end + kSurroundingContext};
    std::optional<Utf16Range> adjusted;
    std::optional<std::string> text = handler.text_for_range(wanted, adjusted);
    if (!text) {
        return std::nullopt;
    }
    // The handler may report a different range from the one asked for. Its start then wins, since
    // cursor and anchor positions are counted from the first unit actually returned.
    return Surrounding{qstring_from_utf8(*text), adjusted ? adjusted->start : wanted.start};
}

QVariant rect(const std::optional<Bounds>& b) {
    if (!b) {
        return {};
    }
    return QRectF(b->origin.x, b->origin.y, b->size.width, b->size.height);
}

}  // namespace

void apply_input_method_event(const QInputMethodEvent& event, PlatformInputHandler& handler) {
    const QString commit = event.commitString();
    const QString preedit = event.preeditString();
    // Read before any edit, so that replacement offsets are based on the composition as the event
    // found it.
    const std::optional<Utf16Range> marked = handler.marked_text_range();

    if (!commit.isEmpty() || event.replacementLength() > 0) {
        // Left empty for a plain commit, which leaves the choice of what to replace to the
        // handler.
        std::optional<Utf16Range> range;
        if (event.replacementLength() > 0 || event.replacementStart() != 0) {
            // Relative to the composition's start, else to the caret.
            std::size_t base = marked ? marked->start : 0;
            if (!marked) {
                if (auto selection = handler.selected_text_range()) {
                    base = selection->caret();
                }
            }
            // Signed arithmetic, because the replacement start may be negative: base 5, start -2
            // and length 2 give the range 3..5.
            auto start = static_cast<long long>(base) + event.replacementStart();
            start = std::max(0LL, start);
            auto end = start + std::max(0, event.replacementLength());
            range = Utf16Range{static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
        }
        handler.replace_text_in_range(range, utf8(commit));
    }
    if (!preedit.isEmpty()) {
        // The cursor attribute places the caret inside the composition; without one it follows the text.
        std::optional<Utf16Range> selected;
        for (const QInputMethodEvent::Attribute& a : event.attributes()) {
            // An offset equal to the preedit's length is valid and means the caret after its last
            // unit. Offsets count from the preedit's start, not the document's.
            if (a.type == QInputMethodEvent::Cursor && a.start >= 0 && a.start <= preedit.size()) {
                selected = Utf16Range{static_cast<std::size_t>(a.start), static_cast<std::size_t>(a.start)};
            }
        }
        handler.replace_and_mark_text_in_range(std::nullopt, utf8(preedit), selected);
    } else if (commit.isEmpty() && event.replacementLength() <= 0 && handler.marked_text_range()) {
        // An empty event while composing: the composition was cancelled and its text goes.
        handler.replace_and_mark_text_in_range(std::nullopt, "", std::nullopt);
    }
}

QVariant answer_input_method_query(Qt::InputMethodQuery query, PlatformInputHandler* handler) {
    // Answered ahead of the null check, so that a missing handler yields false rather than an
    // invalid value.
    if (query == Qt::ImEnabled) {
        return handler != nullptr && handler->accepts_text_input();
    }
    if (!handler) {
        return {};
    }
    if (query == Qt::ImHints) {
        InputHints hints = handler->input_hints();
        Qt::InputMethodHints flags = Qt::ImhNone;
        if (hints.hidden) {
            flags |= Qt::ImhHiddenText;
        }
        if (hints.sensitive) {
            flags |= Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
        }
        return static_cast<int>(flags);
    }
    std::optional<Utf16Selection> selection = handler->selected_text_range();
    if (!selection) {
        return {};
    }
    // The rectangles come before the masked-field check: they reveal only where the caret is, so
    // such fields answer them too.
    switch (query) {
        case Qt::ImCursorRectangle:
            return rect(handler->bounds_for_range(Utf16Range{selection->caret(), selection->caret()}));
        case Qt::ImAnchorRectangle:
            return rect(handler->bounds_for_range(Utf16Range{selection->anchor(), selection->anchor()}));
        default:
            break;
    }
    if (secret(*handler)) {
        return {};  // no text, and no positions into text, for masked fields
    }
    std::optional<Surrounding> around = surrounding(*handler, *selection);
    if (!around) {
        return {};
    }
    // Turns a document offset into one within the surrounding text, clamped to its ends. With text
    // starting at 44, a caret at 310 becomes 266, or the text's length if that is shorter.
    auto relative = [&](std::size_t offset) {
        return static_cast<int>(std::min<std::size_t>(offset >= around->start ? offset - around->start : 0,
                                                      static_cast<std::size_t>(around->text.size())));
    };
    switch (query) {
        case Qt::ImSurroundingText:
            return around->text;
        case Qt::ImCursorPosition:
            return relative(selection->caret());
        case Qt::ImAnchorPosition:
            return relative(selection->anchor());
        case Qt::ImCurrentSelection: {
            int from = relative(selection->range.start);
            return around->text.mid(from, relative(selection->range.end) - from);
        }
        case Qt::ImTextBeforeCursor:
            return around->text.left(relative(selection->caret()));
        case Qt::ImTextAfterCursor:
            return around->text.mid(relative(selection->caret()));
        default:
            return {};
    }
}

void answer_input_method_queries(QInputMethodQueryEvent& event, PlatformInputHandler* handler) {
    for (Qt::InputMethodQuery query : {Qt::ImEnabled, Qt::ImHints, Qt::ImCursorRectangle, Qt::ImAnchorRectangle,
                                       Qt::ImSurroundingText, Qt::ImCursorPosition, Qt::ImAnchorPosition,
                                       Qt::ImCurrentSelection, Qt::ImTextBeforeCursor, Qt::ImTextAfterCursor}) {
        // The event's queries are a bit mask; a value is set just for those asked for.
        if (event.queries() & query) {
            event.setValue(query, answer_input_method_query(query, handler));
        }
    }
    event.accept();
}

}  // namespace ui
