#pragma once
// A test of the lower library that includes an application header its test program does not link.
#include "low/low.hpp"
#include "quorvane/services/other/other.hpp"
inline int low_test() { return low() + other(); }
