#!/usr/bin/env python3
"""Times the fill scenes of this tree against an older commit, side by side.

    tools/compare_speed.py BASE_REV [--rounds N] [--min-time S] [--cpu C]

Builds BASE_REV in a scratch worktree with this tree's fill-scene benchmark
dropped in, builds this tree, then runs the two benchmarks alternately,
N rounds, and prints per scene the median over rounds of each build's
median fill, the first fill of a fresh process, the fill's multiple of its
final system, and the speed-up.  Both builds run with one BLAS thread, on
one core (the last, or --cpu), so that neither moves between cores that
run at different clocks.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH_FILES = ["fill_scenes.h", "bench_fill_scenes.cpp", "bench_common.h", "heap_block_counter.h"]
TARGET = "pelkor_bench_fill_scenes"


def run(command, cwd=None, quiet=True):
    subprocess.run(command, cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL if quiet else None)


def build(tree, build_dir):
    run(["cmake", "-S", tree, "-B", build_dir, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
         "-DBUILD_TESTING=OFF"])
    run(["cmake", "--build", build_dir, "-j", str(os.cpu_count() or 2), "--target", TARGET])
    return os.path.join(build_dir, "bench", TARGET)


def prepare_base(revision, scratch):
    tree = os.path.join(scratch, "base")
    run(["git", "-C", ROOT, "worktree", "add", "--detach", tree, revision])
    for name in BENCH_FILES:
        shutil.copy(os.path.join(ROOT, "bench", name), os.path.join(tree, "bench", name))
    lists = os.path.join(tree, "bench", "CMakeLists.txt")
    with open(lists) as f:
        text = f.read()
    # A base from before the benchmark lacks its target; later ones make it
    # from the list of benchmark names.
    if "fill_scenes" not in text:
        with open(lists, "a") as f:
            f.write(f"\nadd_executable({TARGET} bench_fill_scenes.cpp)\n"
                    f"target_link_libraries({TARGET} PRIVATE PelkorKernelInternal "
                    "benchmark::benchmark)\n")
    return tree


def measure(binary, min_time, scratch):
    out = os.path.join(scratch, "run.json")
    subprocess.run([binary, f"--benchmark_min_time={min_time}", f"--benchmark_out={out}",
                    "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
    with open(out) as f:
        report = json.load(f)
    rows = {}
    for b in report["benchmarks"]:
        if b.get("error_occurred"):
            raise SystemExit(f"{binary}: {b['name']} failed: {b.get('error_message')}")
        scene = b["name"].split("/")[1]
        rows[scene] = b
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("base")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--min-time", default="0.5")
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="pelkor-speed-")
    try:
        base_tree = prepare_base(args.base, scratch)
        binaries = {"base": build(base_tree, os.path.join(scratch, "build-base")),
                    "now": build(ROOT, os.path.join(scratch, "build-now"))}
        # The benchmarks, and the fresh processes they start, inherit it.
        os.sched_setaffinity(0, {args.cpu})
        samples = {"base": [], "now": []}
        for round_ in range(args.rounds):
            for name in ("base", "now") if round_ % 2 == 0 else ("now", "base"):
                samples[name].append(measure(binaries[name], args.min_time, scratch))
                print(f"round {round_ + 1}/{args.rounds}: {name} done", file=sys.stderr)
        scenes = list(samples["now"][0].keys())

        def med(name, scene, key):
            return statistics.median(r[scene][key] for r in samples[name])

        header = (f"{'scene':18} {'base ms':>9} {'now ms':>9} {'speed-up':>8} "
                  f"{'base 1st':>9} {'now 1st':>9} {'1st/warm':>8} {'base x':>7} {'now x':>7} "
                  f"{'solves':>6} {'net':>7} {'allocs':>7} {'again':>6} {'faults':>6} "
                  f"{'peak kB':>8}")
        print(header)
        for scene in scenes:
            base_ms = med("base", scene, "median_ms")
            now_ms = med("now", scene, "median_ms")
            now_first = med("now", scene, "first_ms")
            last = samples["now"][-1][scene]
            print(f"{scene:18} {base_ms:9.3f} {now_ms:9.3f} {base_ms / now_ms:8.2f} "
                  f"{med('base', scene, 'first_ms'):9.3f} {now_first:9.3f} "
                  f"{now_first / now_ms:8.2f} {med('base', scene, 'fill_x_final'):7.1f} "
                  f"{med('now', scene, 'fill_x_final'):7.1f} {int(last['solves']):6d} "
                  f"{int(last['n_u'])}x{int(last['n_v']):<4d} {int(last['allocs']):7d} "
                  f"{int(last.get('allocs_resolve', -1)):6d} "
                  f"{int(last['page_faults']):6d} {int(last['rss_peak_kB']):8d}")
    finally:
        subprocess.run(["git", "-C", ROOT, "worktree", "remove", "--force",
                        os.path.join(scratch, "base")], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
