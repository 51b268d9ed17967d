#pragma once
// The Qt side of the input-method bridge: a `QInputMethodEvent` (commit, preedit, replacement) becomes calls on
// the focused element's range-based handler, and a `QInputMethodQueryEvent` is answered from it. Qt counts in
// UTF-16 code units, as the handler does, so offsets pass through; replacement positions are relative to the
// composition's start (or the caret when nothing is composed).
//
// Hidden and sensitive fields (masked inputs) tell the input method so and give it no surrounding text or
// selection: it can only commit.

#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QString>
#include <QVariant>
#include <string>

#include "ui_framework/input/platform_input_handler.hpp"

namespace ui {

// UTF-8 text as Qt's string.
inline QString qstring_from_utf8(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Applies one input-method event to `handler`.
void apply_input_method_event(const QInputMethodEvent& event, PlatformInputHandler& handler);

// The answer to one query; an invalid QVariant when there is nothing to say. Without a handler only ImEnabled
// (false) is answered.
QVariant answer_input_method_query(Qt::InputMethodQuery query, PlatformInputHandler* handler);

// Answers every query of the event.
void answer_input_method_queries(QInputMethodQueryEvent& event, PlatformInputHandler* handler);

}  // namespace ui
