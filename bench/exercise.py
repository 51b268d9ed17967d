#!/usr/bin/env python3
"""Runs each benchmark program once, briefly, and fails when one of them stopped measuring.

Usage: bench/exercise.py google PROGRAM
           Every benchmark PROGRAM lists runs with a tiny minimum time; each listed benchmark must report a result
           with at least one iteration and no error, and nothing unlisted may stand in for it (a program whose own
           main() replaced the benchmark library's lists nothing and fails here).
       bench/exercise.py window WINDOW_TIMING FLOOR EXAMPLE [KEY_FLOOR...]
           On the X server of $DISPLAY: the first frame of the bare Qt window and a key press echoed by the terminal
           example and by each KEY_FLOOR (the bare Qt and plain X windows that echo through cat), each measured by
           the window timing tool; every program must give its figures, and every figure must be a positive time.
The figures themselves are not judged: they are compared as ratios by the benchmark scripts, never asserted here.
"""

import json
import os
import subprocess
import sys
import tempfile


def google(program):
    listed = subprocess.run([program, "--benchmark_list_tests"], capture_output=True, text=True, timeout=120)
    names = [line.strip() for line in listed.stdout.splitlines() if line.strip()]
    if listed.returncode != 0 or not names:
        print(f"{program} listed no benchmark (exit {listed.returncode}):\n{listed.stdout[-2000:]}{listed.stderr[-2000:]}")
        return 1
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        # The idle stretches of the program's tabs are shortened too: whether they measure is what counts here.
        environment = dict(os.environ, QUORVANE_BENCH_IDLE_SECONDS="1")
        ran = subprocess.run([program, "--benchmark_min_time=0.0001", f"--benchmark_out={out.name}",
                              "--benchmark_out_format=json"], capture_output=True, text=True, timeout=1500,
                             env=environment)
        try:
            results = json.load(open(out.name)).get("benchmarks", [])
        except (OSError, ValueError) as error:
            print(f"{program} wrote no results ({error}); exit {ran.returncode}:\n{ran.stderr[-4000:]}")
            return 1
    failures = []
    by_name = {}
    for result in results:
        by_name.setdefault(result.get("run_name", result.get("name")), []).append(result)
    for name in names:
        found = by_name.get(name)
        if not found:
            failures.append(f"{name}: listed but never run")
            continue
        for result in found:
            if result.get("error_occurred"):
                failures.append(f"{name}: {result.get('error_message', 'error')}")
            elif result.get("iterations", 0) < 1:
                failures.append(f"{name}: no iteration measured")
    if ran.returncode != 0:
        failures.append(f"exit status {ran.returncode}: {ran.stderr[-2000:]}")
    for failure in failures:
        print(failure)
    print(f"{program}: {len(names)} benchmarks listed, {len(names) - len(failures)} measured")
    return 1 if failures else 0


def figures(output, figure):
    values = {}
    for line in output.splitlines():
        words = line.split()
        if len(words) == 3 and words[0] == figure:
            values.setdefault(int(words[1]), []).append(float(words[2]))
    return values


def window(window_timing, floor, example, *key_floors):
    """The window timings once each; the key floors (programs that echo through cat) are timed beside the example."""
    failures = []
    key_commands = [f"{example} --size 80x24 --steady-cursor --command cat"]
    key_commands += [f"{key_floor} --size 80x24" for key_floor in key_floors]
    # The plain X floor with both of the UI platform's steps added runs every path it has.
    key_commands += [f"{key_floor} --size 80x24 --event-thread --sync-before-put" for key_floor in key_floors
                     if "x_key_floor" in key_floor]
    runs = [
        ("first-frame", [window_timing, "first-frame", "--runs", "1", f"{floor} --stay"], 1),
        ("key-to-pixels", [window_timing, "key-to-pixels", "--runs", "1", "--presses", "2", *key_commands],
         len(key_commands)),
    ]
    for figure, command, programs in runs:
        ran = subprocess.run(command, capture_output=True, text=True, timeout=300)
        by_program = figures(ran.stdout, figure)
        values = [v for index in sorted(by_program) for v in by_program[index]]
        if (ran.returncode != 0 or sorted(by_program) != list(range(programs)) or
                any(v <= 0 for v in values)):
            failures.append(f"{figure}: exit {ran.returncode}, figures {values}:\n{ran.stdout[-2000:]}"
                            f"{ran.stderr[-2000:]}")
        else:
            print(f"{figure}: {len(values)} figures")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "google":
        return google(sys.argv[2])
    if len(sys.argv) >= 5 and sys.argv[1] == "window":
        return window(*sys.argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
