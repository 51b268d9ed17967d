#pragma once
// Links the module above: the include is covered, the link list is not.
#include "ui_thing/high.hpp"
inline int low2() { return high() + 1; }
