#!/usr/bin/env python3
"""Reads QORNTraceRecorder's recordings as trace viewers do:

    check_recording.py WRITER CHECKER_DIR WORK_DIR

WRITER is qorm_trace_write, CHECKER_DIR the folder of trace_check.py. Every
text of the recording carries hostile bytes (quotes, backslashes, every
control byte, DEL, invalid and valid UTF-8); the recording must be valid
JSON that passes the trace checker, with each text as given but each byte
that is no part of valid UTF-8 read as U+FFFD. A recording cut short by a
crash must open as viewers open a truncated array. Exit 0 on success, 1
with the reasons.
"""

import json
import os
import subprocess
import sys

CONTROLS = bytes(range(1, 0x20))
# Invalid: a stray continuation byte, overlong forms, a surrogate, a code
# point past U+10FFFF, bytes never used, a sequence cut short at the end.
INVALID = b"\x80|\xc0\xaf|\xe0\x80\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xfe\xff|\xe2\x82"
VALID = "é€😀\u2028".encode()
TEXTS = {
    "process": b'proc "quoted" \\ ' + CONTROLS + b"\x7f" + VALID,
    "run_id": b"in\\put\x1b[31m\"" + INVALID,
    "task": b"Stage" + b" \t\n\r\"\\" + INVALID + VALID,
    "task_id": CONTROLS[::-1] + b"</script>",
    "type": b'Part"},{"x":' + INVALID,
    "representation": b"\\u0041 \xc3" + VALID + CONTROLS,
    "note": b"\x07note\xff",
}
ORDER = ("process", "run_id", "task", "task_id", "type", "representation", "note")


def as_viewer_reads(data):
    """The text the recording must hold: each byte outside valid UTF-8 is
    U+FFFD, one per byte."""
    out, i = [], 0
    while i < len(data):
        for length in (1, 2, 3, 4):
            try:
                out.append(data[i:i + length].decode("utf-8"))
                i += length
                break
            except UnicodeDecodeError:
                pass
        else:
            out.append("\ufffd")
            i += 1
    return "".join(out)


def main():
    writer, checker_dir, work = sys.argv[1:4]
    sys.path.insert(0, checker_dir)
    import trace_check

    os.makedirs(work, exist_ok=True)
    problems = []
    expected = {key: as_viewer_reads(value) for key, value in TEXTS.items()}

    path = os.path.join(work, "hostile.json")
    run = subprocess.run([writer, path, "5"] + [TEXTS[key] for key in ORDER], capture_output=True)
    if run.returncode != 0:
        print("FAILED: the writer ended with %d: %r" % (run.returncode, run.stderr))
        return 1
    with open(path, "rb") as f:
        data = f.read()
    found, _ = trace_check.check_trace(data, entities=5)
    problems += found
    if not problems:
        events = trace_check.events_of(json.loads(data))
        names = {event["name"] for event in events}
        args = [event.get("args", {}) for event in events]

        def expect(what, condition):
            if not condition:
                problems.append(what)

        expect("the process name", {"name": expected["process"]} in args)
        expect("the task as a span", expected["task"] in names)
        expect("the counter", expected["task"] + " progress" in names)
        expect("the note as an instant", expected["note"] in names)
        expect("the run's identifier", {"task": expected["run_id"], "result": 0} in args)
        expect("the task's identifier", {"task": expected["task_id"], "result": 1} in args)
        entities = [event for event in events if event["ph"] == "X" and event["tid"] == 2]
        expect("the entities' type", all(event["name"] == expected["type"] for event in entities))
        expect("the entities' args", entities and entities[-1]["args"] == {
            "id": 2 ** 64 - 1, "representation": expected["representation"], "targets": 1,
            "accepted": False, "result": 0})

    # Cut short: whole events up to the last block, which the viewers that
    # accept a truncated array open after dropping a trailing comma and
    # closing the array.
    path = os.path.join(work, "crashed.json")
    run = subprocess.run([writer, path, "3000"] + [TEXTS[key] for key in ORDER] + ["--crash"],
                         capture_output=True)
    with open(path, "rb") as f:
        data = f.read()
    if run.returncode != 3:
        problems.append("the crashing writer ended with %d" % run.returncode)
    elif not data.startswith(b"[") or not data.rstrip().endswith(b"}"):
        problems.append("a recording cut short does not end after an event: %r" % data[-40:])
    else:
        try:
            events = json.loads(data.decode("utf-8").rstrip().rstrip(",") + "]")
            if len(events) < 1000 or not all({"name", "ph", "ts", "pid", "tid"} <= set(e) for e in events):
                problems.append("a recording cut short holds %d events" % len(events))
        except ValueError as error:
            problems.append("a recording cut short is no truncated array: %s" % error)

    for problem in problems:
        print("FAILED: %s" % problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
