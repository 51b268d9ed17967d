#pragma once
// The event an overlay's content view (a menu, a dialog, a combo box's list) emits when it has finished closing;
// its host drops the view on it and gives the focus back.

#include "ui_framework/context.hpp"

namespace ui {

struct DismissEvent {};

// Qt's keyword macro `emit` may be defined by headers included before this one; keep it away from the call.
#ifdef emit
#pragma push_macro("emit")
#undef emit
#define UI_FRAMEWORK_RESTORE_EMIT
#endif
template <typename V>
void emit_dismiss(Context<V>& cx) {
    cx.emit(DismissEvent{});
}
#ifdef UI_FRAMEWORK_RESTORE_EMIT
#undef UI_FRAMEWORK_RESTORE_EMIT
#pragma pop_macro("emit")
#endif

}  // namespace ui
