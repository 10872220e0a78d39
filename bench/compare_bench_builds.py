#!/usr/bin/python3
"""Two builds of drivefit_bench, run alternately in one session, each round on
the processor that was least busy just before it: prints, per benchmark, the
least real time of each build over the rounds and their ratio (new / base).

    bench/compare_bench_builds.py BASE_BENCH NEW_BENCH FILTER [ROUNDS]

for example, a build of main against this one:
    bench/compare_bench_builds.py /tmp/main/build/bench/drivefit_bench \\
        build/bench/drivefit_bench 'cost/amplitude/fast|per_move/amplitudes/fast' 5
"""
import collections
import json
import os
import subprocess
import sys
import tempfile
import time


def busy_times():
    """Jiffies each processor has spent busy so far."""
    busy = {}
    with open("/proc/stat") as stat:
        for line in stat:
            fields = line.split()
            if fields[0].startswith("cpu") and fields[0] != "cpu":
                busy[fields[0][3:]] = sum(int(f) for f in fields[1:4])
    return busy


def least_busy_processor():
    before = busy_times()
    time.sleep(0.3)
    after = busy_times()
    return min(after, key=lambda cpu: after[cpu] - before[cpu])


def run(bench, pattern, out):
    subprocess.run(["taskset", "-c", least_busy_processor(), bench,
                    "--benchmark_filter=" + pattern, "--benchmark_min_time=0.1",
                    "--benchmark_out=" + out, "--benchmark_out_format=json"],
                   check=True, capture_output=True)
    with open(out) as f:
        return {b["name"]: b["real_time"] for b in json.load(f)["benchmarks"]}


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    base, new, pattern = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) == 5 else 5
    times = [collections.defaultdict(list), collections.defaultdict(list)]  # base, new
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "run.json")
        for _ in range(rounds):
            for build, bench in enumerate((base, new)):
                for name, t in run(bench, pattern, out).items():
                    times[build][name].append(t)
    print(f"{'benchmark':44s} {'base':>12s} {'new':>12s} {'new/base':>9s}")
    for name, base_times in times[0].items():
        b, n = min(base_times), min(times[1][name])
        print(f"{name:44s} {b:12.1f} {n:12.1f} {n / b:9.3f}")


if __name__ == "__main__":
    main()
