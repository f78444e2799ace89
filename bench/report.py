#!/usr/bin/env python3
"""Turns the JSON output of qorm_delivery_bench into bench/RESULTS.md.

Usage: report.py [--revision TEXT] [--instructions TSV] [--disassembly DIR]
                 [--changes JSON] [--analysis MD] PAD=RESULTS_JSON... > RESULTS.md

Every PAD=RESULTS_JSON is one run of the benchmark in the code layout with
PAD bytes of padding (see bench/CMakeLists.txt); a layout may have several
runs. A row's figure in a layout is the median CPU time of all its
repetitions in that layout; a row's figure overall is the median over the
layouts, shown with the fastest and slowest layout. TSV holds "row<TAB>
instructions per operation" lines from callgrind; DIR holds the disassembly
of the limits' loops and of Send in each layout, as "<pad>-<row>.s"; JSON is
one run of the list-change rows ("change/..."); MD, when present, is
appended as it stands (the analysis, written by hand).
"""

import argparse
import collections
import json
import os
import re
import statistics
import sys

SIZES = (1, 8, 64, 1024)
FAIR = "limit/unrolled_in_library"
ROLLED = "limit/hand_list_in_library"
NEAR = "limit/hand_list"
SEND = "bus/Send_untimed"
BOOST = "peer/boost_signals2"
SIGC = "peer/sigc3"

LABELS = {
    FAIR: "hand-written list, walk unrolled by 8, in a shared library (the "
          "fair limit)",
    ROLLED: "hand-written list, rolled walk, in a shared library (for "
            "information)",
    NEAR: "hand-written list, rolled walk, in the executable (for "
          "information)",
    SEND: "QORNEventBus::Send, untimed event",
    "bus/Send_timed": "QORNEventBus::Send, timed (task) event",
    "bus/Fire_untimed": "QORNEventBus::Fire, untimed event",
    "bus/Fire_timed": "QORNEventBus::Fire, timed (task) event",
    BOOST: "Boost.Signals2 signal",
    SIGC: "libsigc++ 3 signal",
    "helper/EndTask_Fire": "QORNEndTaskEvent::Fire",
    "helper/EndTranslateEntity_Fire_1_target":
        "QORNEndTranslateEntityEvent::Fire, 1 target",
    "helper/EndTranslateEntity_Fire_8_targets":
        "QORNEndTranslateEntityEvent::Fire, list of 8",
}

DELIVERY_ROWS = [FAIR, ROLLED, NEAR, SEND, "bus/Fire_untimed", "bus/Send_timed",
                 "bus/Fire_timed", BOOST, SIGC]
HELPER_ROWS = ["helper/EndTask_Fire", "helper/EndTranslateEntity_Fire_1_target",
               "helper/EndTranslateEntity_Fire_8_targets"]
# The rows whose loops are disassembled, by file name, and their labels.
LOOPS = [("unrolled_in_library", FAIR), ("hand_list_in_library", ROLLED),
         ("hand_list", NEAR), ("Send", SEND)]
CHANGE_TABLES = [
    ("connect", "connect N listeners to an empty list"),
    ("duplicate", "connect one already connected, at random"),
    ("disconnect_insertion", "disconnect all N, in the order connected"),
    ("disconnect_reverse", "disconnect all N, last connected first"),
    ("disconnect_random", "disconnect all N, in a random order"),
    ("reconnect", "disconnect one at random and connect it again"),
    ("registration", "a registration made and ended (peers: connect and "
     "disconnect)"),
    ("emit_churned", "one emission after a tenth was reconnected at random"),
]
CHANGE_SIZES = (1000, 10000, 100000)
PEERS = [("bus", "QORNEventBus"), ("bus_indexed", "QORNIndexedEventBus"),
         ("boost_signals2", "Boost.Signals2"), ("sigc3", "libsigc++ 3")]

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


class Row:
    """One row over all layouts: the repetitions of each layout."""

    def __init__(self):
        self.samples = collections.defaultdict(list)  # pad -> [ns]
        self.receivers = 0
        self.allocs = None

    def layout(self, pad):
        return statistics.median(self.samples[pad])

    @property
    def by_layout(self):
        return [self.layout(pad) for pad in sorted(self.samples)]

    @property
    def ns(self):
        return statistics.median(self.by_layout)

    @property
    def fastest(self):
        return min(self.by_layout)

    @property
    def slowest(self):
        return max(self.by_layout)

    @property
    def per_delivery(self):
        return self.ns / self.receivers if self.receivers else None


def load(runs):
    rows = collections.defaultdict(Row)
    context = None
    for run in runs:
        pad, path = run.split("=", 1)
        with open(path) as f:
            data = json.load(f)
        context = context or data["context"]
        for entry in data["benchmarks"]:
            if entry.get("error_occurred"):
                sys.exit("benchmark %s failed: %s"
                         % (entry["name"], entry.get("error_message")))
            if entry.get("run_type", "iteration") != "iteration":
                continue
            row = rows[entry["run_name"]]
            row.samples[int(pad)].append(
                entry["cpu_time"] * TO_NS[entry.get("time_unit", "ns")])
            row.receivers = int(entry.get("receivers", 0))
            if "allocs_per_op" in entry:
                row.allocs = max(row.allocs or 0, entry["allocs_per_op"])
    return context, rows


def load_instructions(path):
    counts = {}
    if path and os.path.exists(path):
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    counts[parts[0]] = float(parts[1])
    return counts


INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$")


class Loop:
    """A disassembled function: its loop head and its calls."""

    def __init__(self, path):
        with open(path) as f:
            self.text = f.read().rstrip("\n")
        self.instructions = []
        for line in self.text.splitlines():
            m = INSTRUCTION.match(line)
            if m:
                self.instructions.append(
                    (int(m.group(1), 16), m.group(2), m.group(3)))
        # The loop head: the first target of a conditional jump backwards
        # within the function (not into a cold clone of it).
        start = self.instructions[0][0] if self.instructions else 0
        self.branches = []  # (address, target) of backward conditional jumps
        for address, mnemonic, operands in self.instructions:
            target = re.match(r"([0-9a-f]+) <", operands)
            if (mnemonic.startswith("j") and mnemonic != "jmp" and target
                    and start <= int(target.group(1), 16) < address):
                self.branches.append((address, int(target.group(1), 16)))
        self.head = min(t for _, t in self.branches) if self.branches else None
        self.indirect_calls = sum(
            1 for _, m, o in self.instructions
            if m.startswith("call") and o.startswith("*"))
        # A direct or speculative call of a listener names its HandleEvent.
        self.names_a_listener = "HandleEvent" in self.text

    @property
    def body(self):
        """The loop: from its head to the last backward jump into it."""
        if self.head is None:
            return []
        last = max(a for a, _ in self.branches)
        return [i for i in self.instructions if self.head <= i[0] <= last]


def load_loops(directory):
    loops = {}
    if directory and os.path.isdir(directory):
        for name in os.listdir(directory):
            m = re.match(r"(\d+)-(.+)\.s$", name)
            if m:
                loops[(int(m.group(1)), m.group(2))] = Loop(
                    os.path.join(directory, name))
    return loops


def load_changes(path):
    """ns per operation of each list-change row, by its name."""
    rows = {}
    if path and os.path.exists(path):
        with open(path) as f:
            data = json.load(f)
        for entry in data["benchmarks"]:
            if entry.get("error_occurred"):
                sys.exit("benchmark %s failed: %s"
                         % (entry["name"], entry.get("error_message")))
            name = re.sub(r"(/iterations:\d+)?/manual_time$", "",
                          entry["run_name"])
            rows[name] = (entry["real_time"]
                          * TO_NS[entry.get("time_unit", "ns")])
            if "bytes_per_listener" in entry:
                rows[name + "/bytes"] = entry["bytes_per_listener"]
    return rows


def fmt(value, digits=2):
    return "–" if value is None else "%.*f" % (digits, value)


def spread(row):
    """The fastest and the slowest layout's figure of a row."""
    return "%s–%s" % (fmt(row.fastest), fmt(row.slowest))


def allocs(row):
    return "–" if row.allocs is None else "%g" % round(row.allocs, 3)


def write_changes(w, changes):
    def at(table, peer, size):
        return changes.get("change/%s/%s/%d" % (table, peer, size))

    def break_even(size):
        """Emissions after which connecting and emitting cost the bus less
        than Boost.Signals2."""
        figures = [at(table, peer, size) for table in ("connect",
                                                       "emit_churned")
                   for peer in ("bus", "boost_signals2")]
        if None in figures:
            return "–"
        connect_bus, connect_boost, emit_bus, emit_boost = figures
        if emit_boost <= emit_bus:
            return "never"
        return "%d" % max(0, round((connect_bus - connect_boost)
                                   / (emit_boost - emit_bus)))

    w("## List changes")
    w("")
    w("Microseconds per operation (one run in the ordinary build, wall "
      "time around the changes only). QORNEventBus is a host's bus that "
      "writes its nodes itself and so keeps the walk of its list: a batch "
      "of N costs it O(N²) where the peers pay O(N). QORNIndexedEventBus, "
      "like the original bus, has its list indexed: O(1) per change.")
    w("")
    w("| Operation | N | %s | indexed ÷ better peer |"
      % " | ".join(label for _, label in PEERS))
    w("|---|---:|%s---:|" % ("---:|" * len(PEERS)))
    for table, text in CHANGE_TABLES:
        for size in CHANGE_SIZES:
            figures = [at(table, peer, size) for peer, _ in PEERS]
            if all(x is None for x in figures[:2]):
                continue
            _, indexed, boost, sigc = figures
            peers = [x for x in (boost, sigc) if x]
            w("| %s | %d | %s | %s |" % (
                text, size, " | ".join(fmt(x and x / 1e3, 3) for x in figures),
                fmt(indexed and peers and indexed / min(peers))))
    w("")
    memory = [[changes.get("change/memory/%s/%d/bytes" % (peer, size))
               for size in CHANGE_SIZES] for peer, _ in PEERS]
    if any(x for row in memory for x in row):
        w("| Heap held per listener (bytes, allocator overhead included) | "
          "%s |" % " | ".join("N = %d" % size for size in CHANGE_SIZES))
        w("|---|%s" % ("---:|" * len(CHANGE_SIZES)))
        for (peer, label), row in zip(PEERS, memory):
            if any(row):
                w("| %s | %s |" % (label, " | ".join(fmt(x, 0) for x in row)))
        w("")
    # Where connecting N listeners one by one costs the bus as much as
    # Boost.Signals2: the bus's batch grows as N², the peer's as N.
    bus, boost = at("connect", "bus", 10000), at("connect", "boost_signals2",
                                                  10000)
    if bus and boost:
        w("Break-even: connecting N listeners costs the bus about %.3g ns × "
          "N² and Boost.Signals2 about %.3g ns × N (fitted at 10,000), so the "
          "bus connects faster up to about %d listeners and slower beyond. "
          "Each emission then wins back what connecting lost: with N "
          "listeners connected one by one, the bus's total is the lower "
          "once they have received %s events (N = 1,000, 10,000, 100,000)."
          % (bus / 1e8, boost / 1e4,
             int(round((boost / 1e4) / (bus / 1e8))),
             ", ".join(break_even(size) for size in CHANGE_SIZES)))
        w("")
    w("| The bus's own | per operation |")
    w("|---|---:|")
    for name, text in (
            ("change/one_shot_inside_delivery/bus/40000",
             "a one-shot listener freeing its node through RemoveNode in "
             "O(1), inside a delivery (20,000 behind 20,000 others; the "
             "others' deliveries included)"),
            ("change/one_shot_outside_delivery/bus/40000",
             "the same, with no delivery in progress"),
            ("change/RegisterEventBus/bus/50000",
             "RegisterEventBus from a bus of 50,000 listeners to an empty "
             "one"),
            ("change/destroy_bus_beside_registrations/bus_indexed/0",
             "a bus with one listener made and destroyed"),
            ("change/destroy_bus_beside_registrations/bus_indexed/100000",
             "the same beside 100,000 registrations")):
        if name in changes:
            ns = changes[name]
            w("| %s | %s |" % (text, "%s ms" % fmt(ns / 1e6) if ns > 1e6
                                else "%s ns" % fmt(ns)))
    w("")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("runs", nargs="+")
    parser.add_argument("--revision", default="unknown")
    parser.add_argument("--instructions")
    parser.add_argument("--disassembly")
    parser.add_argument("--analysis")
    parser.add_argument("--changes")
    parser.add_argument("--flags", help="the library's compile and link flags")
    args = parser.parse_args()
    context, rows = load(args.runs)
    instructions = load_instructions(args.instructions)
    loops = load_loops(args.disassembly)
    changes = load_changes(args.changes)

    def get(name, size=None):
        key = name if size is None else "%s/%d" % (name, size)
        if key not in rows:
            sys.exit("row %s missing from the runs" % key)
        return rows[key]

    pads = sorted({pad for row in rows.values() for pad in row.samples})
    samples = min(len(v) for row in rows.values() for v in row.samples.values())
    out = []
    w = out.append
    w("# Delivery benchmarks")
    w("")
    w("Written by `bench/run` from runs of `qorm_delivery_bench` (Release "
      "build, bench preset). Do not edit by hand.")
    w("")
    w("- Date: %s" % context.get("date", "?"))
    w("- Library: commit %s" % args.revision)
    if args.flags:
        w("- Library flags (hardening included): %s" % args.flags)
    w("- Machine: %s, %s logical cores at %s MHz (as reported by the benchmark "
      "library); load average at the start of the first run %s. The machine "
      "is shared, so times move with its load; the instruction counts below "
      "do not, and they decide where times cannot."
      % (context.get("host_name", "?"), context.get("num_cpus", "?"),
         context.get("mhz_per_cpu", "?"),
         ", ".join("%.2f" % x for x in context.get("load_avg", []))))
    w("- Code layouts: %d (the benchmark, the hand-written list's library and "
      "QORMCommon relinked with %s bytes of padding first), each run in turn, "
      "at least %d repetitions of every row per layout, rows interleaved at "
      "random. A row's figure is the median over the layouts of its median "
      "CPU time in each; \"layouts\" gives the fastest and the slowest layout."
      % (len(pads), ", ".join(str(p) for p in pads), samples))
    w("- Each receiver adds the event's payload to its own counter, and every "
      "run checks the counters against the payloads sent.")
    w("- Ratios: \"× fair limit\" is the row's time over the hand-written list "
      "walked in a shared library at the same size, its walk unrolled by 8 "
      "like Send's, its nodes allocated one by one as the bus allocates its "
      "own, and compiled with the library's flags: the limit for `Send`, "
      "which walks its list in libQORMCommon and calls listeners in the "
      "executable (lower is better); \"Boost ÷ row\" and \"sigc ÷ row\" are "
      "the peer's time over the row's (how many times faster the row is). "
      "The peers are compiled with -fno-devirtualize-speculatively, so that "
      "their slots make the same real indirect call as every other row.")
    w("")
    w("## Delivery")
    w("")
    w("| Row | Receivers | ns/op | layouts | ns/delivery | × fair limit | "
      "Boost ÷ row | sigc ÷ row | allocs/op |")
    w("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name in DELIVERY_ROWS:
        for size in SIZES:
            row = get(name, size)
            w("| %s | %d | %s | %s | %s | %s | %s | %s | %s |" % (
                LABELS[name], size, fmt(row.ns), spread(row),
                fmt(row.per_delivery),
                fmt(row.ns / get(FAIR, size).ns),
                fmt(get(BOOST, size).ns / row.ns),
                fmt(get(SIGC, size).ns / row.ns), allocs(row)))
    w("")
    far = [(get(ROLLED, s).ns - get(NEAR, s).ns) / s for s in (8, 64)]
    w("The far call: the rolled walk in a shared library costs %s ns more per "
      "listener than the same walk in the executable at 64 receivers (%s ns "
      "at 8), the price of an indirect call and return between two objects "
      "loaded tens of terabytes apart. Unrolling: the unrolled walk takes "
      "%.2f × the rolled walk's time at 8 and %.2f × at 64, with the same "
      "instructions per listener." % (
          fmt(far[1]), fmt(far[0]),
          get(FAIR, 8).ns / get(ROLLED, 8).ns,
          get(FAIR, 64).ns / get(ROLLED, 64).ns))
    w("")

    w("## Layouts")
    w("")
    w("Median ns/op of the limits and of untimed `Send` in each layout, and "
      "where each one's loop starts in its 64-byte cache line (the loop head, "
      "from the disassembly of that layout).")
    w("")
    w("| Row | Receivers | %s | slowest ÷ fastest |"
      % " | ".join("pad %d" % p for p in pads))
    w("|---|---:|%s---:|" % ("---:|" * len(pads)))
    for file_name, name in LOOPS:
        for size in SIZES:
            row = get(name, size)
            w("| %s | %d | %s | %.2f |" % (
                LABELS[name], size,
                " | ".join(fmt(row.layout(p)) if p in row.samples else "–"
                           for p in pads), row.slowest / row.fastest))
        if loops:
            w("| loop head, offset in its cache line | | %s | |" % " | ".join(
                "%d" % (loops[(p, file_name)].head % 64)
                if (p, file_name) in loops and loops[(p, file_name)].head
                is not None else "–" for p in pads))
    w("")

    w("## Stamping")
    w("")
    raw = get("stamp/raw_clock_reads")
    platform = get("stamp/platform_readings")
    timed0 = get("bus/Send_timed", 0)
    untimed0 = get(SEND, 0)
    in_send = timed0.ns - untimed0.ns
    w("| Measure | ns | layouts | × raw reads |")
    w("|---|---:|---:|---:|")
    w("| two raw reads: clock_gettime(CLOCK_BOOTTIME) + time() | %s | %s | "
      "1.00 |" % (fmt(raw.ns), spread(raw)))
    w("| the platform layer's two readings (ElapsedClock + CalendarTime) "
      "| %s | %s | %s |" % (fmt(platform.ns), spread(platform),
                            fmt(platform.ns / raw.ns)))
    w("| Send to no listener, timed minus untimed (%s − %s ns): readings plus "
      "SetClock/SetTime | %s | – | %s |"
      % (fmt(timed0.ns), fmt(untimed0.ns), fmt(in_send), fmt(in_send / raw.ns)))
    w("")

    w("## Static fire helpers (8 listeners)")
    w("")
    w("| Row | ns/op | layouts | ns/delivery | allocs/op |")
    w("|---|---:|---:|---:|---:|")
    for name in HELPER_ROWS:
        row = get(name, 8)
        w("| %s | %s | %s | %s | %s |" % (
            LABELS[name], fmt(row.ns), spread(row), fmt(row.per_delivery),
            allocs(row)))
    w("")

    def per_receiver(name):
        one, many = "%s/1" % name, "%s/64" % name
        if one in instructions and many in instructions:
            return (instructions[many] - instructions[one]) / 63
        return None

    w("## Goals")
    w("")
    w("Untimed events; \"fair limit\" is the hand-written list walked in a "
      "shared library. The last column gives the same figure for the fair "
      "limit itself.")
    w("")
    w("| Goal | Figure | Fair limit | Met |")
    w("|---|---|---|---|")

    def goal(text, figure, limit_figure, met):
        w("| %s | %s | %s | %s |" % (text, figure, limit_figure,
                                     "yes" if met else "**no**"))

    s = {size: get(SEND, size) for size in SIZES}
    f = {size: get(FAIR, size) for size in SIZES}
    goal("Send ≤ fair limit + 1.5 ns at 1", "%+.2f ns" % (s[1].ns - f[1].ns),
         "+0 ns", s[1].ns - f[1].ns <= 1.5)
    for size, factor in ((8, 1.10), (64, 1.10), (1024, 1.10)):
        goal("Send ≤ %.2f × fair limit at %d" % (factor, size),
             "%.2f ×" % (s[size].ns / f[size].ns), "1.00 ×",
             s[size].ns / f[size].ns <= factor)
    for size in SIZES:
        b = get(BOOST, size)
        goal("Send ≥ 5 × faster than Boost.Signals2 at %d" % size,
             "%.2f ×" % (b.ns / s[size].ns), "%.2f ×" % (b.ns / f[size].ns),
             b.ns / s[size].ns >= 5)
    for size, factor in ((1, 4), (8, 2)):
        c = get(SIGC, size)
        goal("Send ≥ %d × faster than libsigc++ 3 at %d" % (factor, size),
             "%.2f ×" % (c.ns / s[size].ns), "%.2f ×" % (c.ns / f[size].ns),
             c.ns / s[size].ns >= factor)
    c = get(SIGC, 64)
    goal("Send level with libsigc++ 3 at 64 (no more than 5 % slower)",
         "%.2f ×" % (c.ns / s[64].ns), "%.2f ×" % (c.ns / f[64].ns),
         s[64].ns <= 1.05 * c.ns)
    send_per, fair_per = per_receiver(SEND), per_receiver(FAIR)
    if send_per is not None and fair_per is not None:
        goal("Send ≤ fair limit + 1 instruction per listener (callgrind)",
             "%.1f" % send_per, "%.1f" % fair_per, send_per <= fair_per + 1)
    goal("stamping ≤ 1.3 × two raw reads (platform layer)",
         "%.2f ×" % (platform.ns / raw.ns), "–", platform.ns / raw.ns <= 1.3)
    for name in (SEND, "bus/Send_timed", "bus/Fire_untimed", "bus/Fire_timed"):
        worst = max(get(name, size).allocs or 0 for size in SIZES)
        goal("%s allocates 0 blocks" % LABELS[name], "%g per op" % worst, "–",
             worst == 0)
    w("")
    w("In the fastest layout of each: Send %+.2f ns at 1, %.2f × at 8, "
      "%.2f × at 64 and %.2f × at 1024 against the fair limit; in the "
      "slowest of each: %+.2f ns, %.2f ×, %.2f × and %.2f ×."
      % (s[1].fastest - f[1].fastest, s[8].fastest / f[8].fastest,
         s[64].fastest / f[64].fastest, s[1024].fastest / f[1024].fastest,
         s[1].slowest - f[1].slowest, s[8].slowest / f[8].slowest,
         s[64].slowest / f[64].slowest, s[1024].slowest / f[1024].slowest))
    w("")

    if instructions:
        w("## Instructions per operation (callgrind)")
        w("")
        w("Counted by valgrind's callgrind over the same rows (layout with no "
          "padding): the call of `HandSendInLibrary`, `HandSend` or `Send` "
          "with everything it calls, the receivers included. \"Per listener\" "
          "is (64 receivers − 1 receiver) ÷ 63.")
        w("")
        w("| Row | 0 | 1 | 8 | 64 | 1024 | Per listener |")
        w("|---|---:|---:|---:|---:|---:|---:|")
        for name in (FAIR, ROLLED, NEAR, SEND):
            w("| %s | %s | %s |" % (LABELS[name], " | ".join(
                fmt(instructions.get("%s/%d" % (name, n)), 1)
                for n in (0, 1, 8, 64, 1024)), fmt(per_receiver(name), 1)))
        w("")

    if loops:
        w("## Disassembly")
        w("")
        w("Every limit must make one real virtual call per listener: a "
          "compiler that sees the receiver's class may call it directly or "
          "guess it (speculative devirtualization: compare the virtual table "
          "slot with the guessed function, call that directly), which would "
          "make the limit faster than any walk over unknown listeners. In "
          "every layout, each loop below is checked for its indirect calls "
          "and for any mention of a `HandleEvent`, which a direct or guessed "
          "call would name.")
        w("")
        w("| Function | Layouts | Indirect calls | Names a HandleEvent | "
          "Instructions from loop head to last backward branch | Devirtualized |")
        w("|---|---:|---:|---|---:|---|")
        for file_name, name in LOOPS:
            found = [loops[(p, file_name)] for p in pads if (p, file_name)
                     in loops]
            if not found:
                continue
            calls = sorted({loop.indirect_calls for loop in found})
            named = any(loop.names_a_listener for loop in found)
            sizes = sorted({len(loop.body) for loop in found})
            w("| %s | %d | %s | %s | %s | %s |" % (
                LABELS[name], len(found), "/".join(map(str, calls)),
                "yes" if named else "no", "/".join(map(str, sizes)),
                "**yes**" if named or 0 in calls else "no"))
        w("")
        for file_name, name in LOOPS:
            if (pads[0], file_name) not in loops:
                continue
            w("%s, layout with no padding:" % LABELS[name])
            w("")
            w("```")
            w(loops[(pads[0], file_name)].text)
            w("```")
            w("")

    if changes:
        write_changes(w, changes)

    if args.analysis and os.path.exists(args.analysis):
        with open(args.analysis) as f:
            w(f.read().rstrip("\n"))
            w("")

    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
