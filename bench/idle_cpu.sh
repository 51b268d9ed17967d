#!/usr/bin/env bash
# The CPU a program takes while it sits idle in a window under Xvfb: its user and system time over SECONDS
# (default 10) after a settling time of 3 s, as a share of one core. Usage: bench/idle_cpu.sh [SECONDS] PROGRAM [ARG...]
# (e.g. build-release/terminal_ui/examples/terminal_example, with its cursor blinking, against --steady-cursor).
set -euo pipefail
seconds=10
if [[ $1 =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$program" "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
DISPLAY=$display "$@" >/dev/null 2>&1 &
program=$!
sleep 3
ticks() { awk '{print $14 + $15}' "/proc/$program/stat"; }
start=$(ticks)
sleep "$seconds"
end=$(ticks)
hz=$(getconf CLK_TCK)
awk -v t=$((end - start)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "idle CPU: %.2f %% of a core (%d ticks in %d s)\n", 100 * t / hz / s, t, s }'
