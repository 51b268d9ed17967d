#pragma once
// Linked by the lower library and including a library it links: neither is a breach.
#include "quorvane/services/other/other.hpp"
inline int upper() { return other() + 1; }
