"""Start to exit of short command lines, and their peak resident memory.

Usage: cli_startup.py RUNS PROGRAMS_JSON

PROGRAMS_JSON maps a name to {"argv": [...], "status": N}: the command line
and the exit status it must end with (a run that ends otherwise stops the
bench, so that a broken build is never timed). The first program is the
baseline the others are compared with.

Every program is started afresh for each run, the programs taking turns
(their order rotating from run to run) so that all see the same machine
load, after one unrecorded warm-up run each that brings their files into
the page cache. Standard input is empty and both output streams go to
/dev/null. The clock starts just before the process is spawned and stops
when wait4 has reaped it; the peak resident set is the kernel's maxrss of
the reaped child.
"""

import json
import os
import statistics
import sys
import time


def run_once(argv):
    devnull = os.open(os.devnull, os.O_RDWR)
    try:
        actions = [(os.POSIX_SPAWN_DUP2, devnull, fd) for fd in (0, 1, 2)]
        start = time.perf_counter_ns()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
        _, wait_status, usage = os.wait4(pid, 0)
        elapsed_ms = (time.perf_counter_ns() - start) / 1e6
    finally:
        os.close(devnull)
    return elapsed_ms, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(wait_status)


def main():
    runs = int(sys.argv[1])
    programs = json.loads(sys.argv[2])
    names = list(programs)
    walls = {name: [] for name in names}
    peaks = {name: [] for name in names}

    for run in range(-1, runs):
        shift = max(run, 0) % len(names)
        for name in names[shift:] + names[:shift]:
            wall, peak, status = run_once(programs[name]["argv"])
            if status != programs[name]["status"]:
                sys.exit(f"cli_startup: {name} ended with status {status}, expected {programs[name]['status']}")
            if run >= 0:
                walls[name].append(wall)
                peaks[name].append(peak)

    baseline = statistics.median(walls[names[0]])
    print(f"{runs} runs each, load average {os.getloadavg()[0]:.1f} at the end")
    print(f"{'program':<28} {'wall median':>12} {'min':>8} {'max':>8} {'/ ' + names[0]:>12} {'peak RSS':>10}")
    for name in names:
        median = statistics.median(walls[name])
        print(f"{name:<28} {median:>9.1f} ms {min(walls[name]):>8.1f} {max(walls[name]):>8.1f}"
              f" {median / baseline:>12.2f} {max(peaks[name]):>6.1f} MiB")


if __name__ == "__main__":
    main()
