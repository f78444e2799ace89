#!/usr/bin/env python3
"""Reads a qorn-demo trace the way a trace viewer does and checks it:

    trace_check.py TRACE [--entities N]

TRACE must be valid JSON (strict UTF-8) in the Chrome Trace Event format:
an array of events, or an object with "traceEvents" and "displayTimeUnit";
every event with name,
ph, ts, pid and tid; "X" spans with a duration; "B" and "E" balanced on each
track, each "E" with no args that its "B" lacks; the spans of one track
disjoint or nested; counters numeric; the task spans (Run and its stage,
Translate) and, with --entities, that
many entity spans. Prints the number of events of each kind. Exit 0 when
the trace passes, 1 with the reasons otherwise.

streams.py imports check_trace() from here.
"""

import collections
import json
import numbers
import sys

TASKS = ("Run", "Translate")
ENTITIES_TRACK = "Entities"
KINDS = {"M": "metadata", "B": "span begin", "E": "span end", "X": "complete span", "C": "counter",
         "i": "instant"}


def is_number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def events_of(document):
    """The events of a parsed trace, in either form."""
    return document if isinstance(document, list) else document["traceEvents"]


def check_trace(data, entities=None):
    """Returns (problems, summary): a list of what is wrong, and the event
    count per kind. `data` is the trace's bytes."""
    problems = []
    try:
        document = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as error:
        return ["not valid JSON: %s" % error], {}
    if isinstance(document, list):
        events = document
    elif isinstance(document, dict) and isinstance(document.get("traceEvents"), list):
        if document.get("displayTimeUnit") not in ("ms", "ns"):
            problems.append("displayTimeUnit is %r" % document.get("displayTimeUnit"))
        events = document["traceEvents"]
    else:
        return ["neither an array of events nor an object with a traceEvents array"], {}
    summary = collections.Counter()
    spans = collections.defaultdict(list)  # (pid, tid) -> [(start, end, name)]
    open_spans = collections.defaultdict(list)  # (pid, tid) -> [(name, start)]
    track_names = {}
    for number, event in enumerate(events):
        if not isinstance(event, dict):
            problems.append("event %d is no object" % number)
            continue
        where = "event %d (%s)" % (number, json.dumps(event)[:200])
        missing = [key for key in ("name", "ph", "ts", "pid", "tid") if key not in event]
        if missing:
            problems.append("%s: no %s" % (where, ", ".join(missing)))
            continue
        phase, ts, track = event["ph"], event["ts"], (event["pid"], event["tid"])
        if not isinstance(event["name"], str) or not is_number(ts) or not all(map(is_number, track)):
            problems.append("%s: name, ts, pid or tid of the wrong type" % where)
            continue
        summary[KINDS.get(phase, phase)] += 1
        if phase == "M":
            if event["name"] == "thread_name":
                track_names[track] = event.get("args", {}).get("name")
        elif phase == "X":
            if not is_number(event.get("dur")) or event["dur"] < 0:
                problems.append("%s: an X span without a duration" % where)
                continue
            spans[track].append((ts, ts + event["dur"], event["name"]))
        elif phase == "B":
            open_spans[track].append((event["name"], ts, event.get("args", {})))
        elif phase == "E":
            if not open_spans[track]:
                problems.append("%s: an E with no B open on its track" % where)
                continue
            name, start, args = open_spans[track].pop()
            if event["name"] not in (name, ""):
                problems.append("%s: ends %r, but %r is open" % (where, event["name"], name))
            # speedscope takes an E whose args differ from its B's for the
            # end of another span, and warns.
            extra = {key: value for key, value in event.get("args", {}).items() if args.get(key) != value}
            if extra:
                problems.append("%s: args %s that its B lacks" % (where, sorted(extra)))
            if ts < start:
                problems.append("%s: ends before it began" % where)
            spans[track].append((start, ts, name))
        elif phase == "C":
            args = event.get("args")
            if not isinstance(args, dict) or not args or not all(map(is_number, args.values())):
                problems.append("%s: a counter whose values are not all numbers" % where)
        elif phase != "i":
            problems.append("%s: unknown phase %r" % (where, phase))
    for track, left in open_spans.items():
        if left:
            problems.append("track %s: %d spans never ended: %s" % (track, len(left), [name for name, _, _ in left]))
    for track, intervals in spans.items():
        # Sorted by start, the longer first: each span must lie inside the
        # innermost one still open, or start after it ended.
        stack = []
        for start, end, name in sorted(intervals, key=lambda span: (span[0], -span[1])):
            while stack and start >= stack[-1][1]:
                stack.pop()
            if stack and end > stack[-1][1]:
                problems.append("track %s: %r [%s, %s] overlaps %r [%s, %s]" % (
                    track, name, start, end, stack[-1][2], stack[-1][0], stack[-1][1]))
            stack.append((start, end, name))
    task_spans = collections.Counter(name for track, intervals in spans.items() for _, _, name in intervals
                                     if track_names.get(track) != ENTITIES_TRACK)
    for task in TASKS:
        if task_spans[task] != 1:
            problems.append("%d spans named %s, expected 1" % (task_spans[task], task))
    entity_spans = sum(len(intervals) for track, intervals in spans.items()
                       if track_names.get(track) == ENTITIES_TRACK)
    if entities is not None and entity_spans != entities:
        problems.append("%d entity spans, expected %d" % (entity_spans, entities))
    return problems, dict(summary)


def main():
    arguments = sys.argv[1:]
    entities = None
    if len(arguments) == 3 and arguments[1] == "--entities":
        entities = int(arguments[2])
        arguments = arguments[:1]
    if len(arguments) != 1:
        sys.exit("usage: trace_check.py TRACE [--entities N]")
    with open(arguments[0], "rb") as f:
        problems, summary = check_trace(f.read(), entities)
    for kind, count in sorted(summary.items()):
        print("%-14s %d" % (kind, count))
    for problem in problems[:20]:
        print("FAILED: %s" % problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
