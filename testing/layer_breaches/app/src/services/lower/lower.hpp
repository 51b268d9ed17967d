#pragma once
// A service that reaches up to a component (linked, but a layer up) and to a service its library does not link.
#include "quorvane/components/upper/upper.hpp"
#include "quorvane/services/other/other.hpp"

inline int lower() { return upper() + other(); }
