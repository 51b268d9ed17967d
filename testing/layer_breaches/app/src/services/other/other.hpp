/*
 * Gives the constant 1 that upper() and lower() build on.
 */
#pragma once
inline int other() { return 1; }
