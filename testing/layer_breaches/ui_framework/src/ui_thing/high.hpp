/*
 * Gives the constant 2; low2() adds 1 and gets 3.
 */
#pragma once
inline int high() { return 2; }
