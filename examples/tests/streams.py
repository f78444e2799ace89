#!/usr/bin/env python3
"""Runs qorn-demo against output files, streams and terminals that a shell
user can hand it, one case per invocation:

    streams.py DEMO EXPECTED_MAPPING WORKDIR CASE

DEMO --generate 12 --mapping FILE must write EXPECTED_MAPPING. Every case
works in WORKDIR only (emptied first), and checks that nothing is left there
beyond what it put there itself. Exit 0 on success, 77 when the case cannot
run here (reported as skipped), 1 with a description otherwise.
"""

import errno
import os
import pty
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import termios
import threading
import time
import fcntl

SKIP = 77
CLEANUP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def default_signals():
    # Whatever the test runner ignores, the demo sees the defaults.
    for number in CLEANUP_SIGNALS:
        signal.signal(number, signal.SIG_DFL)


def run(args, cwd, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    kwargs.setdefault("timeout", 60)
    return subprocess.run([DEMO] + args, cwd=cwd, preexec_fn=kwargs.pop("preexec_fn", default_signals),
                          **kwargs)


def describe(result):
    out = result.stdout if isinstance(result.stdout, bytes) else b""
    err = result.stderr if isinstance(result.stderr, bytes) else b""
    return "exit %s\n--- stdout ---\n%s\n--- stderr ---\n%s" % (
        result.returncode, out.decode(errors="replace")[-2000:], err.decode(errors="replace")[-2000:])


def entries(directory):
    return sorted(os.listdir(directory))


def read(path):
    with open(path, "rb") as f:
        return f.read()


GENERATE = ["--level", "NONE", "--generate", "12"]


# --- Output files ----------------------------------------------------------

def case_character_device(work):
    """A device node is written in place: it stays a device, and no temporary
    appears beside it. A device that refuses the data fails the run."""
    if os.geteuid() != 0:
        print("skipped: making a character device (mknod) needs root")
        return SKIP
    for name, minor, code, message in (("null", 3, 0, None), ("full", 7, 1, "No space left on device")):
        node = os.path.join(work, name)
        try:
            os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, minor))
            os.close(os.open(node, os.O_WRONLY))
        except PermissionError as error:  # no CAP_MKNOD, or a nodev mount
            print("skipped: cannot make and open a character device here: %s" % error)
            return SKIP
        result = run(GENERATE + ["--mapping", name], work)
        check(result.returncode == code, "--mapping %s: %s" % (name, describe(result)))
        if message:
            check(re.search(r"(^|\n)qorn-demo: %s: cannot write: %s\n$" % (name, message),
                            result.stderr.decode()), "--mapping %s: %s" % (name, describe(result)))
        check(stat.S_ISCHR(os.lstat(node).st_mode), "%s is no longer a character device" % name)
    check(entries(work) == ["full", "null"], "left behind: %s" % entries(work))


def case_fifo(work):
    """A FIFO is written in place: the reader gets the whole table, and the
    FIFO stays a FIFO."""
    fifo = os.path.join(work, "pipe")
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(read(fifo)), daemon=True)
    reader.start()
    result = run(GENERATE + ["--mapping", "pipe"], work)
    reader.join(30)
    check(result.returncode == 0, describe(result))
    check(received and received[0] == EXPECTED, "the reader got %r" % (received[:1],))
    check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "pipe is no longer a FIFO")
    check(entries(work) == ["pipe"], "left behind: %s" % entries(work))


def case_standard_output(work):
    """'-' and /dev/stdout write the table to standard output."""
    for target in ("-", "/dev/stdout"):
        result = run(GENERATE + ["--mapping", target], work)
        check(result.returncode == 0, "--mapping %s: %s" % (target, describe(result)))
        check(result.stdout.startswith(EXPECTED + b"Summary of generated-12\n"),
              "--mapping %s: %s" % (target, describe(result)))
        check(entries(work) == [], "--mapping %s left behind: %s" % (target, entries(work)))


def case_symlink(work):
    """A link is written through, to an existing file and to one that does
    not exist yet; the links stay links."""
    os.mkdir(os.path.join(work, "real"))
    with open(os.path.join(work, "real", "old.map"), "wb") as f:
        f.write(b"old\n")
    os.symlink("real/old.map", os.path.join(work, "to-old"))
    os.symlink("to-old", os.path.join(work, "to-to-old"))
    os.symlink("real/new.map", os.path.join(work, "to-new"))
    for link, final in (("to-to-old", "real/old.map"), ("to-new", "real/new.map")):
        result = run(GENERATE + ["--mapping", link], work)
        check(result.returncode == 0, "--mapping %s: %s" % (link, describe(result)))
        check(os.path.islink(os.path.join(work, link)), "%s is no longer a link" % link)
        check(read(os.path.join(work, final)) == EXPECTED, "%s does not hold the table" % final)
    check(os.readlink(os.path.join(work, "to-old")) == "real/old.map", "to-old was changed")
    check(entries(work) == ["real", "to-new", "to-old", "to-to-old"], "left behind: %s" % entries(work))
    check(entries(os.path.join(work, "real")) == ["new.map", "old.map"],
          "left behind in real/: %s" % entries(os.path.join(work, "real")))


def case_mode(work):
    """A replaced file keeps its mode; a new one gets the umask's default."""
    cases = ((0o600, 0o022, 0o600), (0o640, 0o077, 0o640), (0o755, 0o022, 0o755),
             (None, 0o022, 0o644), (None, 0o027, 0o640))
    for number, (existing, mask, expected) in enumerate(cases):
        name = "map%d" % number
        path = os.path.join(work, name)
        if existing is not None:
            with open(path, "wb") as f:
                f.write(b"old\n")
            os.chmod(path, existing)

        def setup(mask=mask):
            default_signals()
            os.umask(mask)

        result = run(GENERATE + ["--mapping", name], work, preexec_fn=setup)
        check(result.returncode == 0, "%s: %s" % (name, describe(result)))
        mode = stat.S_IMODE(os.stat(path).st_mode)
        check(mode == expected, "%s (was %s, umask %03o): mode %03o, expected %03o" % (
            name, "absent" if existing is None else "%03o" % existing, mask, mode, expected))
        check(read(path) == EXPECTED, "%s does not hold the table" % name)
    check(entries(work) == ["map%d" % n for n in range(len(cases))], "left behind: %s" % entries(work))


def case_foreign_temporary(work):
    """Files beside the target that the demo did not make, such as a
    FILE.tmp of the user's, survive a good run and a failed one."""
    foreign = {"map.txt.tmp": b"mine\n", "map.txt.XXXXXX": b"also mine\n"}
    for name, content in foreign.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(content)
    bad = os.path.join(work, "bad.csv")
    with open(bad, "wb") as f:
        f.write(b"id,type,representation,parts\n1,Part,frame,-2\n")
    result = run(["--mapping", "failed.txt", "--output", "failed.csv", "bad.csv"], work)
    check(result.returncode == 1, "bad input: %s" % describe(result))
    result = run(GENERATE + ["--mapping", "map.txt"], work)
    check(result.returncode == 0, describe(result))
    check(read(os.path.join(work, "map.txt")) == EXPECTED, "map.txt does not hold the table")
    for name, content in foreign.items():
        check(read(os.path.join(work, name)) == content, "%s was changed" % name)
    check(entries(work) == sorted(["bad.csv", "map.txt"] + list(foreign)), "left behind: %s" % entries(work))


def case_signal(work):
    """SIGINT, SIGTERM, SIGHUP and SIGPIPE in the middle of a long run remove
    both temporaries and end the demo by that signal."""
    for number in CLEANUP_SIGNALS:
        process = subprocess.Popen(
            [DEMO, "--level", "NONE", "--generate", "10000000", "--mapping", "map.txt", "--output", "targets.csv"],
            cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=default_signals)
        deadline = time.monotonic() + 30
        # Both outputs are open (as temporaries) before the first entity is made.
        while len(entries(work)) < 2 and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.005)
        during = entries(work)
        process.send_signal(number)
        code = process.wait(30)
        name = signal.Signals(number).name
        check(len(during) == 2 and "map.txt" not in during and "targets.csv" not in during,
              "%s: before the signal the directory held %s" % (name, during))
        check(code == -number, "%s: exit %s, expected death by the signal" % (name, code))
        check(entries(work) == [], "%s: left behind: %s" % (name, entries(work)))
    # A reader that goes away: the log's next write raises SIGPIPE.
    process = subprocess.Popen(
        [DEMO, "--level", "VERBOSE", "--generate", "10000000", "--output", "targets.csv"],
        cwd=work, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, preexec_fn=default_signals)
    process.stdout.read(100000)
    process.stdout.close()
    code = process.wait(30)
    check(code == -signal.SIGPIPE, "closed pipe: exit %s, expected death by SIGPIPE" % code)
    check(entries(work) == [], "closed pipe: left behind: %s" % entries(work))


# --- Standard output -------------------------------------------------------

def case_stdout_full(work):
    """A standard output that takes nothing fails the run with one message,
    whether the demo wrote a summary or its help."""
    for args in (GENERATE, ["--help"]):
        with open("/dev/full", "wb") as full:
            result = run(args, work, stdout=full)
        err = result.stderr.decode()
        check(result.returncode == 1, "%s: %s" % (args, describe(result)))
        messages = [line for line in err.splitlines() if line.startswith("qorn-demo:")]
        check(messages == ["qorn-demo: write error: No space left on device"] and err.endswith(messages[0] + "\n"),
              "%s: %s" % (args, describe(result)))
    check(entries(work) == [], "left behind: %s" % entries(work))


def case_stdout_closed(work):
    """A closed standard output fails the run, and the log does not end up in
    the first file the demo opens."""

    def close_stdout():
        default_signals()
        os.close(1)

    result = run(["--generate", "12", "--mapping", "map.txt"], work, stdout=None, preexec_fn=close_stdout)
    check(result.returncode == 1, describe(result))
    check(result.stderr.decode().endswith("qorn-demo: write error: Bad file descriptor\n"), describe(result))
    check(read(os.path.join(work, "map.txt")) == EXPECTED, "map.txt does not hold just the table")


# --- Terminal ----------------------------------------------------------------

ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def case_narrow_terminal(work):
    """On a narrow terminal no drawn line of the bar is wider than the
    terminal: at 40 columns a shorter bar, at 20 the short form."""
    for columns in (40, 20):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        process = subprocess.Popen([DEMO, "--level", "NONE", "--generate", "2000"], cwd=work,
                                   stdout=subprocess.DEVNULL, stderr=slave, preexec_fn=default_signals)
        os.close(slave)
        drawn = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError as error:  # EIO once the demo has closed its side
                if error.errno != errno.EIO:
                    raise
                break
            if not chunk:
                break
            drawn += chunk
        os.close(master)
        code = process.wait(30)
        check(code == 0, "%d columns: exit %d" % (columns, code))
        lines = re.split(rb"[\r\n]", ESCAPE.sub(b"", drawn))
        widest = max(lines, key=len)
        check(len(widest) <= columns, "%d columns: a line of %d: %r" % (columns, len(widest), widest))
        check(any(b"Write" in line and b"100%" in line for line in lines),
              "%d columns: no finished Write bar in %r" % (columns, drawn[-400:]))


CASES = {name[len("case_"):]: function for name, function in globals().items() if name.startswith("case_")}


def main():
    global DEMO, EXPECTED
    if len(sys.argv) != 5 or sys.argv[4] not in CASES:
        sys.exit("usage: streams.py DEMO EXPECTED_MAPPING WORKDIR {%s}" % ",".join(CASES))
    DEMO = os.path.abspath(sys.argv[1])
    EXPECTED = read(sys.argv[2])
    work = sys.argv[3]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        status = CASES[sys.argv[4]](work)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    return status or 0


if __name__ == "__main__":
    sys.exit(main())
