#!/usr/bin/env python3
"""Turns the JSON output of qorm_delivery_bench into bench/RESULTS.md.

Usage: report.py [--revision TEXT] [--instructions TSV] [--analysis MD]
                 RESULTS_JSON > RESULTS.md

Reads the median of the repetitions of every row (CPU time) and prints the
table of nanoseconds per operation and per delivery, the ratios against the
hand-written list and against each peer, the allocation counts, the stamping
figures, and whether each goal is met. TSV holds "row<TAB>instructions per
operation" lines from callgrind; MD, when present, is appended as it stands
(the explanation of the goals missed, written by hand).
"""

import argparse
import json
import os
import sys

SIZES = (1, 8, 64)

LABELS = {
    "limit/hand_list": "hand-written list (the limit)",
    "limit/hand_list_in_library": "hand-written list, walked in a shared library",
    "bus/Send_untimed": "QORNEventBus::Send, untimed event",
    "bus/Send_timed": "QORNEventBus::Send, timed (task) event",
    "bus/Fire_untimed": "QORNEventBus::Fire, untimed event",
    "bus/Fire_timed": "QORNEventBus::Fire, timed (task) event",
    "peer/boost_signals2": "Boost.Signals2 signal",
    "peer/sigc3": "libsigc++ 3 signal",
    "helper/EndTask_Fire": "QORNEndTaskEvent::Fire",
    "helper/EndTranslateEntity_Fire_1_target":
        "QORNEndTranslateEntityEvent::Fire, 1 target",
    "helper/EndTranslateEntity_Fire_8_targets":
        "QORNEndTranslateEntityEvent::Fire, list of 8",
}

DELIVERY_ROWS = [
    "limit/hand_list",
    "limit/hand_list_in_library",
    "bus/Send_untimed",
    "bus/Fire_untimed",
    "bus/Send_timed",
    "bus/Fire_timed",
    "peer/boost_signals2",
    "peer/sigc3",
]

HELPER_ROWS = [
    "helper/EndTask_Fire",
    "helper/EndTranslateEntity_Fire_1_target",
    "helper/EndTranslateEntity_Fire_8_targets",
]

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


class Row:
    def __init__(self, entry):
        self.ns = entry["cpu_time"] * TO_NS[entry.get("time_unit", "ns")]
        self.receivers = int(entry.get("receivers", 0))
        self.allocs = entry.get("allocs_per_op")
        self.repetitions = entry.get("repetitions", 1)
        self.cv = None

    @property
    def per_delivery(self):
        return self.ns / self.receivers if self.receivers else None


def load(path):
    with open(path) as f:
        data = json.load(f)
    entries = data["benchmarks"]
    for entry in entries:
        if entry.get("error_occurred"):
            sys.exit("benchmark %s failed: %s"
                     % (entry["name"], entry.get("error_message")))
    # With repetitions, the medians; with a single run, the runs themselves.
    if not any(e.get("run_type") == "aggregate" for e in entries):
        return data["context"], {e["run_name"]: Row(e) for e in entries}
    rows = {e["run_name"]: Row(e) for e in entries
            if e.get("aggregate_name") == "median"}
    for e in entries:
        if e.get("aggregate_name") == "cv" and e["run_name"] in rows:
            rows[e["run_name"]].cv = e["cpu_time"]
    return data["context"], rows


def load_instructions(path):
    counts = {}
    if path and os.path.exists(path):
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    counts[parts[0]] = float(parts[1])
    return counts


def fmt(value, digits=2):
    return "–" if value is None else "%.*f" % (digits, value)


def allocs(row):
    return "–" if row.allocs is None else "%g" % round(row.allocs, 3)


def cv(row):
    return "–" if row.cv is None else "%.1f %%" % (100 * row.cv)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results")
    parser.add_argument("--revision", default="unknown")
    parser.add_argument("--instructions")
    parser.add_argument("--analysis")
    args = parser.parse_args()
    context, rows = load(args.results)
    instructions = load_instructions(args.instructions)

    def get(name, size=None):
        key = name if size is None else "%s/%d" % (name, size)
        if key not in rows:
            sys.exit("row %s missing from %s" % (key, args.results))
        return rows[key]

    reps = max(row.repetitions for row in rows.values())
    out = []
    w = out.append
    w("# Delivery benchmarks")
    w("")
    w("Written by `bench/run` from one run of `qorm_delivery_bench` "
      "(Release build, bench preset). Do not edit by hand.")
    w("")
    w("- Date: %s" % context.get("date", "?"))
    w("- Library: commit %s" % args.revision)
    w("- Machine: %s, %s logical cores at %s MHz (as reported by the benchmark "
      "library); load average at start %s"
      % (context.get("host_name", "?"), context.get("num_cpus", "?"),
         context.get("mhz_per_cpu", "?"),
         ", ".join("%.2f" % x for x in context.get("load_avg", []))))
    w("- Figures: median CPU time of %s repetitions, interleaved at random; "
      "\"cv\" is the coefficient of variation over the repetitions. Each "
      "receiver adds the event's payload to its own counter, and every run "
      "checks the counters against the payloads sent." % reps)
    w("- Ratios: \"× limit\" is the row's time over the hand-written list's at "
      "the same size (lower is better); \"Boost ÷ row\" and \"sigc ÷ row\" are "
      "the peer's time over the row's (how many times faster the row is).")
    w("")
    w("## Delivery")
    w("")
    w("| Row | Receivers | ns/op | cv | ns/delivery | × limit | Boost ÷ row | "
      "sigc ÷ row | allocs/op |")
    w("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name in DELIVERY_ROWS:
        for size in SIZES:
            row = get(name, size)
            limit = get("limit/hand_list", size)
            boost = get("peer/boost_signals2", size)
            sigc = get("peer/sigc3", size)
            w("| %s | %d | %s | %s | %s | %s | %s | %s | %s |" % (
                LABELS[name], size, fmt(row.ns), cv(row), fmt(row.per_delivery),
                fmt(row.ns / limit.ns), fmt(boost.ns / row.ns),
                fmt(sigc.ns / row.ns), allocs(row)))
    w("")

    w("## Stamping")
    w("")
    raw = get("stamp/raw_clock_reads")
    platform = get("stamp/platform_readings")
    timed0 = get("bus/Send_timed", 0)
    untimed0 = get("bus/Send_untimed", 0)
    in_send = timed0.ns - untimed0.ns
    w("| Measure | ns | cv | × raw reads |")
    w("|---|---:|---:|---:|")
    w("| two raw reads: clock_gettime(CLOCK_BOOTTIME) + time() | %s | %s | "
      "1.00 |" % (fmt(raw.ns), cv(raw)))
    w("| the platform layer's two readings (ElapsedClock + CalendarTime) "
      "| %s | %s | %s |" % (fmt(platform.ns), cv(platform),
                            fmt(platform.ns / raw.ns)))
    w("| Send to no listener, timed minus untimed (%s − %s ns): readings plus "
      "SetClock/SetTime | %s | – | %s |"
      % (fmt(timed0.ns), fmt(untimed0.ns), fmt(in_send), fmt(in_send / raw.ns)))
    w("")

    w("## Static fire helpers (8 listeners)")
    w("")
    w("| Row | ns/op | cv | ns/delivery | allocs/op |")
    w("|---|---:|---:|---:|---:|")
    for name in HELPER_ROWS:
        row = get(name, 8)
        w("| %s | %s | %s | %s | %s |" % (LABELS[name], fmt(row.ns), cv(row),
                                            fmt(row.per_delivery), allocs(row)))
    w("")

    w("## Goals")
    w("")
    w("| Goal | Figure | Hand-written list | Met |")
    w("|---|---|---|---|")

    def goal(text, figure, limit_figure, met):
        w("| %s | %s | %s | %s |" % (text, figure, limit_figure,
                                     "yes" if met else "**no**"))

    s64, l64 = get("bus/Send_untimed", 64), get("limit/hand_list", 64)
    goal("untimed Send ≤ 1.15 × limit at 64", "%.2f ×" % (s64.ns / l64.ns),
         "1.00 ×", s64.ns / l64.ns <= 1.15)
    s1, l1 = get("bus/Send_untimed", 1), get("limit/hand_list", 1)
    goal("untimed Send ≤ limit + 3 ns at 1", "+%.2f ns" % (s1.ns - l1.ns),
         "+0 ns", s1.ns - l1.ns <= 3.0)
    for peer, label, factor in (("peer/boost_signals2", "Boost.Signals2", 10),
                                ("peer/sigc3", "libsigc++ 3", 3)):
        for size in SIZES:
            p = get(peer, size)
            s = get("bus/Send_untimed", size)
            l = get("limit/hand_list", size)
            goal("untimed Send ≥ %d × faster than %s at %d"
                 % (factor, label, size), "%.2f ×" % (p.ns / s.ns),
                 "%.2f ×" % (p.ns / l.ns), p.ns / s.ns >= factor)
    goal("stamping ≤ 1.3 × two raw reads (platform layer)",
         "%.2f ×" % (platform.ns / raw.ns), "–", platform.ns / raw.ns <= 1.3)
    for name in ("bus/Send_untimed", "bus/Send_timed", "bus/Fire_untimed",
                 "bus/Fire_timed"):
        worst = max(get(name, size).allocs or 0 for size in SIZES)
        goal("%s allocates 0 blocks" % LABELS[name], "%g per op" % worst, "–",
             worst == 0)
    w("")
    lib64 = get("limit/hand_list_in_library", 64)
    lib1 = get("limit/hand_list_in_library", 1)
    w("Against the same list walked from inside a shared library (as `Send` "
      "walks its list from inside QORMCommon): untimed Send is %.2f × that at "
      "64 receivers and %+.2f ns at 1." % (s64.ns / lib64.ns, s1.ns - lib1.ns))
    w("")
    w("The column \"Hand-written list\" gives the same figure for the limit: "
      "a goal that the limit misses too cannot be met by any `Send` that makes "
      "one virtual call per listener, as the interface asks.")
    w("")

    if instructions:
        w("## Instructions per operation (callgrind)")
        w("")
        w("Counted by valgrind's callgrind over the same rows: the call of "
          "`HandSend` or `Send` with everything it calls, the receivers "
          "included. Unlike the times these do not move with the load of the "
          "machine.")
        w("")
        w("| Row | Instructions/op | Per added receiver |")
        w("|---|---:|---:|")
        for name in ("limit/hand_list", "bus/Send_untimed"):
            for size in (0, 1, 64):
                key = "%s/%d" % (name, size)
                if key not in instructions:
                    continue
                per = None
                one = "%s/1" % name
                if size == 64 and one in instructions:
                    per = (instructions[key] - instructions[one]) / 63
                w("| %s, %d receiver%s | %s | %s |" % (
                    LABELS[name], size, "" if size == 1 else "s",
                                              fmt(instructions[key], 1),
                                              fmt(per, 1)))
        w("")

    if args.analysis and os.path.exists(args.analysis):
        with open(args.analysis) as f:
            w(f.read().rstrip("\n"))
            w("")

    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
