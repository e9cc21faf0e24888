#!/usr/bin/env python3
"""Prints one line per benchmark pair: BM_<Op>/<input> against BM_<Op>_<Anchor>/<input>."""
import json
import sys


# Seconds per unit of a run's real_time.
UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

# Segments the benchmark library appends for how a run was timed: a pair is
# the same input whichever clock each side reads.
TIMING_SUFFIXES = ("/process_time", "/real_time", "/manual_time")


def pair_name(name):
    for suffix in TIMING_SUFFIXES:
        if name.endswith(suffix):
            return name[: -len(suffix)]
    return name


def rate(b):
    for key in ("bytes_per_second", "items_per_second"):
        if key in b:
            return b[key], key.split("_")[0] + "/s"
    seconds = b.get("real_time", 0.0) * UNITS.get(b.get("time_unit", "ns"), 1e-9)
    return 1.0 / seconds if seconds else 0.0, "runs/s"


def main(files):
    runs = {}
    for f in files:
        with open(f) as fh:
            for b in json.load(fh).get("benchmarks", []):
                if b.get("run_type") == "aggregate":
                    continue
                # Of repeated runs (--benchmark_repetitions, several files of
                # one binary) the fastest counts: on a shared machine the
                # others measure the neighbours' load as much as the code.
                name = pair_name(b.get("run_name", b["name"]))
                if name not in runs or rate(b)[0] > rate(runs[name])[0]:
                    runs[name] = b
    print(f"{'operation':32} {'input':20} {'ours':>14} {'anchor':>14} {'ours/anchor':>11}")
    for name, b in sorted(runs.items()):
        op, _, inp = name.partition("/")
        if not op.startswith("BM_"):
            continue
        for other, a in sorted(runs.items()):
            aop, _, ainp = other.partition("/")
            if ainp == inp and aop.startswith(op + "_") and "_" not in aop[len(op) + 1:]:
                ours, unit = rate(b)
                anchor, _ = rate(a)
                ratio = ours / anchor if anchor else float("nan")
                label = f"{op[3:]} vs {aop[len(op) + 1:]}"
                print(f"{label:32} {inp:20} {ours:14.4g} {anchor:14.4g} {ratio:11.2f}  ({unit})")


if __name__ == "__main__":
    main(sys.argv[1:])
