#pragma once
// Reaches a module above through an angle-bracket include and links nothing.
#include <ui_thing/high.hpp>
inline int low() { return high(); }
