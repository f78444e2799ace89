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
import shlex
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
import json
import resource

SKIP = 77
CLEANUP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGPIPE)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def default_signals():
    # Whatever the test runner ignores, the demo sees the defaults; a death
    # by SIGQUIT leaves no core file in the case's directory.
    for number in CLEANUP_SIGNALS + (signal.SIGXFSZ,):
        signal.signal(number, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def demo(args):
    """The command line that starts the demo with `args`: the one place a
    case names the program (DEMO holds the cross build's emulator first,
    when there is one)."""
    return DEMO + args


def run(args, cwd, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    kwargs.setdefault("timeout", 60)
    return subprocess.run(demo(args), cwd=cwd, preexec_fn=kwargs.pop("preexec_fn", default_signals),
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

def read_terminal(master):
    """Everything the program wrote to a pseudo-terminal, until it closed it;
    closes our side."""
    shown = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError as error:  # EIO once the program has closed its side
            if error.errno != errno.EIO:
                raise
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    return shown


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
    """'-' and /dev/stdout write the table to standard output, and nothing
    else goes there: the log, the summary and the timing line go to standard
    error, at any level."""
    for target in ("-", "/dev/stdout"):
        for level in ("NONE", "VERBOSE"):
            result = run(["--level", level, "--generate", "12", "--mapping", target], work)
            what = "--level %s --mapping %s" % (level, target)
            check(result.returncode == 0, "%s: %s" % (what, describe(result)))
            check(result.stdout == EXPECTED, "%s: %s" % (what, describe(result)))
            err = result.stderr.decode()
            check("Summary of generated-12\n" in err and "Time for translation" in err,
                  "%s: %s" % (what, describe(result)))
            check((level == "VERBOSE") == ("VERBOSE  start translate #12 " in err), "%s: %s" % (what, describe(result)))
        check(entries(work) == [], "--mapping %s left behind: %s" % (target, entries(work)))


def case_pipeline(work):
    """The targets on standard output are clean data: a second demo reads
    them from standard input ('-'), through a pipe, as it reads the file."""
    first = subprocess.Popen(demo(["--level", "NONE", "--output", "-", SAMPLE]), cwd=work,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=default_signals)
    second = run(["--output", "again.csv", "-"], work, stdin=first.stdout)
    first.stdout.close()
    first_err = first.stderr.read()
    check(first.wait(30) == 0, "first demo: exit %s: %s" % (first.returncode, first_err.decode()))
    check(second.returncode == 0, "second demo: %s" % describe(second))
    check(b"Summary of (standard input)\n" in second.stdout and b"entities read         65\n" in second.stdout,
          describe(second))
    check(read(os.path.join(work, "again.csv")) == read(SAMPLE_TARGETS), "the targets read back differ")
    # '--' ends the options: a file may be named like one.
    shutil.copy(SAMPLE, os.path.join(work, "-x.csv"))
    result = run(["--level", "NONE", "--", "-x.csv"], work)
    check(result.returncode == 0 and b"Summary of -x.csv\n" in result.stdout, "-- -x.csv: %s" % describe(result))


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


def check_signal_cleans_up(work, number, name=None):
    """Signal `number` in the middle of a long run removes both temporaries
    and ends the demo by that signal."""
    name = name or signal.Signals(number).name

    def setup():
        default_signals()
        signal.signal(number, signal.SIG_DFL)

    process = subprocess.Popen(
        demo(["--level", "NONE", "--generate", "10000000", "--mapping", "map.txt", "--output", "targets.csv"]),
        cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=setup)
    deadline = time.monotonic() + 30
    # Both outputs are open (as temporaries) before the first entity is made.
    while len(entries(work)) < 2 and process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.005)
    during = entries(work)
    process.send_signal(number)
    code = process.wait(30)
    check(len(during) == 2 and "map.txt" not in during and "targets.csv" not in during,
          "%s: before the signal the directory held %s" % (name, during))
    check(code == -number, "%s: exit %s, expected death by the signal" % (name, code))
    check(entries(work) == [], "%s: left behind: %s" % (name, entries(work)))


def case_extra_signals(work):
    """Every other signal whose default action ends the program cleans up
    before it does, as SIGTERM does; SIGXCPU too when a CPU-time limit
    (ulimit -t) sends it."""
    for number in (signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGVTALRM, signal.SIGPROF,
                   signal.SIGXCPU, signal.SIGABRT, signal.SIGPWR, signal.SIGIO, signal.SIGSYS):
        check_signal_cleans_up(work, number)
    if os.environ.get("QORM_TEST_EMULATOR"):
        # qemu-user keeps host real-time signals of its own and numbers the
        # guest's differently: a signal sent from here is not the demo's.
        print("skipped the real-time signals: the demo runs under an emulator")
    else:
        for offset in (0, 1, signal.SIGRTMAX - signal.SIGRTMIN):
            check_signal_cleans_up(work, signal.SIGRTMIN + offset, "SIGRTMIN+%d" % offset)

    def cpu_limit():
        default_signals()
        signal.signal(signal.SIGXCPU, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_CPU, (1, 5))

    process = subprocess.run(
        demo(["--level", "NONE", "--generate", "10000000", "--mapping", "map.txt", "--output", "targets.csv"]),
        cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=cpu_limit, timeout=60)
    if process.returncode == 0:
        print("skipped the CPU-time limit: the run took under a second of CPU time")
    else:
        check(process.returncode == -signal.SIGXCPU, "ulimit -t: exit %s" % process.returncode)
        check(entries(work) == [], "ulimit -t: left behind: %s" % entries(work))


def case_signal(work):
    """SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE in the middle of a long
    run remove both temporaries and end the demo by that signal."""
    for number in CLEANUP_SIGNALS:
        check_signal_cleans_up(work, number)
    # A reader that goes away: the log's next write raises SIGPIPE.
    process = subprocess.Popen(
        demo(["--level", "VERBOSE", "--generate", "10000000", "--output", "targets.csv"]),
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
    the first file the demo opens: the run fails and writes no file."""

    def close_stdout():
        default_signals()
        os.close(1)

    result = run(["--generate", "12", "--mapping", "map.txt"], work, stdout=None, preexec_fn=close_stdout)
    check(result.returncode == 1, describe(result))
    check(result.stderr.decode().endswith("qorn-demo: write error: Bad file descriptor\n"), describe(result))
    check(entries(work) == [], "a failed run left behind: %s" % entries(work))


# --- All or nothing --------------------------------------------------------

OLD = b"old\n"


def old_files(work, *names):
    for name in names:
        with open(os.path.join(work, name), "wb") as f:
            f.write(OLD)


def check_untouched(work, what, *names):
    for name in names:
        check(read(os.path.join(work, name)) == OLD, "%s: %s was replaced" % (what, name))
    left = [name for name in entries(work) if name not in names]
    check(left == [], "%s: left behind: %s" % (what, left))


def case_same_file(work):
    """Two outputs that are one file, by whatever names, are refused before
    any work, as is --mapping naming the input; --output may name the input,
    which is then replaced by its targets."""
    shutil.copy(SAMPLE, os.path.join(work, "in.csv"))
    old_files(work, "x")
    os.symlink("x", os.path.join(work, "y"))
    os.link(os.path.join(work, "x"), os.path.join(work, "hard"))
    cases = (
        (["--mapping", "./x", "--output", "x"], "'./x' and 'x' are the same file"),
        (["--mapping", "x", "--output", "y"], "'x' and 'y' are the same file"),
        (["--mapping", "hard", "--output", "x"], "'hard' and 'x' are the same file"),
        (["--mapping", "./new", "--output", "new"], "'./new' and 'new' are the same file"),
        (["--mapping", "sub/../new", "--output", "new"], "'sub/../new' and 'new' are the same file"),
        (["--mapping", "y", "--output", "y"], "'y' and 'y' are the same file"),
        (["--trace", "y", "--output", "hard"], "'y' and 'hard' are the same file"),
        (["--trace", "-", "--output", "-"], "--trace '-' and --output '-' both write to standard output"),
        (["--output", "-", "--trace", "-"], "--output '-' and --trace '-' both write to standard output"),
        (["--trace", "in.csv"], "--trace 'in.csv' is the input file 'in.csv'"),
        (["--mapping", "-", "--output", "/dev/stdout"],
         "--mapping '-' and --output '/dev/stdout' both write to standard output"),
        (["--mapping", "in.csv"], "--mapping 'in.csv' is the input file 'in.csv'"),
        (["--mapping", "./in.csv"], "--mapping './in.csv' is the input file 'in.csv'"),
    )
    os.mkdir(os.path.join(work, "sub"))
    for args, message in cases:
        result = run(args + ["in.csv"], work)
        check(result.returncode == 2 and result.stderr.decode() == "qorn-demo: %s\n" % message,
              "%s: %s" % (args, describe(result)))
        check(result.stdout == b"", "%s: worked before refusing: %s" % (args, describe(result)))
    check(read(os.path.join(work, "in.csv")) == read(SAMPLE), "the input was changed")
    check(read(os.path.join(work, "x")) == OLD, "x was changed")
    check(entries(work) == ["hard", "in.csv", "sub", "x", "y"], "left behind: %s" % entries(work))
    result = run(["--level", "NONE", "--output", "in.csv", "in.csv"], work)
    check(result.returncode == 0, "--output in.csv in.csv: %s" % describe(result))
    check(read(os.path.join(work, "in.csv")) == read(SAMPLE_TARGETS), "in.csv does not hold the targets")


def case_failure_replaces_nothing(work):
    """A run that fails anywhere, in a later output or on standard output,
    exits 1 and has replaced no output."""
    def ignore_pipe():
        default_signals()
        signal.signal(signal.SIGPIPE, signal.SIG_IGN)

    def close_stdout():
        default_signals()
        os.close(1)

    args = GENERATE + ["--output", "out.csv", "--mapping", "map.txt"]
    with open("/dev/full", "wb") as full:
        failures = [
            ("--mapping /dev/full", ["--level", "NONE", "--generate", "12", "--output", "out.csv",
                                     "--mapping", "/dev/full"], {}),
            (">/dev/full", args, {"stdout": full}),
            (">&-", args, {"stdout": None, "preexec_fn": close_stdout}),
        ]
        old_files(work, "out.csv", "map.txt")
        for what, arguments, extra in failures:
            result = run(arguments, work, **extra)
            check(result.returncode == 1, "%s: %s" % (what, describe(result)))
            check_untouched(work, what, "out.csv", "map.txt")
    # A reader that has gone, with SIGPIPE ignored: the write fails with EPIPE.
    process = subprocess.Popen(demo(["--generate", "200000"] + args[4:]), cwd=work, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, preexec_fn=ignore_pipe)
    process.stdout.close()
    err = process.stderr.read().decode()
    check(process.wait(60) == 1 and "qorn-demo: write error: Broken pipe" in err, "closed pipe: %s" % err[-500:])
    check_untouched(work, "closed pipe", "out.csv", "map.txt")


def case_signal_during_commit(work):
    """A signal at any moment of the end of a run leaves both outputs old
    (the run died by it) or both new (the run succeeded): never one of each."""
    args = demo(["--level", "NONE", "--generate", "30000", "--output", "out.csv", "--mapping", "map.txt"])
    start = time.monotonic()
    check(subprocess.run(args, cwd=work, preexec_fn=default_signals, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL).returncode == 0, "a plain run failed")
    length = time.monotonic() - start
    mixed = []
    tries = 100
    for attempt in range(tries):
        old_files(work, "out.csv", "map.txt")
        process = subprocess.Popen(args, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   preexec_fn=default_signals)
        # Spread over the last part of the run, where the outputs are committed.
        time.sleep(length * (0.8 + 0.25 * attempt / tries))
        process.send_signal(signal.SIGTERM)
        code = process.wait(30)
        new = [read(os.path.join(work, name)) != OLD for name in ("out.csv", "map.txt")]
        if new[0] != new[1] or (code == 0) != new[0]:
            mixed.append((attempt, code, new))
        check(entries(work) == ["map.txt", "out.csv"], "left behind: %s" % entries(work))
    check(mixed == [], "%d of %d tries ended half committed (try, exit, replaced): %s" % (len(mixed), tries, mixed))


def case_long_names(work):
    """A name too long to take the temporary's suffix is written through a
    shorter temporary, which a failed run removes too."""
    for length in (249, 255):
        name = "m" * length
        result = run(GENERATE + ["--mapping", name, "--output", "t" * length], work)
        check(result.returncode == 0, "%d bytes: %s" % (length, describe(result)))
        check(read(os.path.join(work, name)) == EXPECTED, "%d bytes: the table is not there" % length)
        os.unlink(os.path.join(work, name))
        os.unlink(os.path.join(work, "t" * length))
    bad = os.path.join(work, "bad.csv")
    with open(bad, "wb") as f:
        f.write(b"id,type,representation,parts\n1,Part,frame,x\n")
    result = run(["--mapping", "m" * 255, "bad.csv"], work)
    check(result.returncode == 1, "failed run: %s" % describe(result))
    check(entries(work) == ["bad.csv"], "failed run left behind: %s" % entries(work))


def case_attributes_kept(work):
    """A replaced file keeps its ACL, its extended attributes and, as root,
    its owner and group."""
    if shutil.which("setfacl") is None or shutil.which("getfacl") is None:
        print("skipped: setfacl and getfacl are not installed (Debian package acl)")
        return SKIP
    path = os.path.join(work, "map.txt")
    old_files(work, "map.txt")
    os.chmod(path, 0o640)
    acl = subprocess.run(["setfacl", "-m", "u:nobody:rw-", path], capture_output=True)
    if acl.returncode != 0:
        print("skipped: this file system takes no ACL: %s" % acl.stderr.decode().strip())
        return SKIP
    try:
        os.setxattr(path, "user.origin", b"kept")
    except OSError as error:
        print("skipped: this file system takes no user attribute: %s" % error)
        return SKIP
    owner = None
    if os.geteuid() == 0:
        owner = (65534, 65534)
        os.chown(path, *owner)

    def facl():
        return subprocess.run(["getfacl", "--omit-header", "--numeric", path], capture_output=True,
                              check=True).stdout

    before = facl()
    result = run(GENERATE + ["--mapping", "map.txt"], work)
    check(result.returncode == 0, describe(result))
    check(read(path) == EXPECTED, "map.txt does not hold the table")
    check(facl() == before, "the ACL changed:\n%s\nbecame\n%s" % (before.decode(), facl().decode()))
    check(os.getxattr(path, "user.origin") == b"kept", "user.origin was lost")
    status = os.stat(path)
    check(stat.S_IMODE(status.st_mode) == 0o660, "mode %03o, expected 660 (the ACL mask)" % stat.S_IMODE(status.st_mode))
    if owner:
        check((status.st_uid, status.st_gid) == owner, "owner %d:%d" % (status.st_uid, status.st_gid))
    check(entries(work) == ["map.txt"], "left behind: %s" % entries(work))


# --- Memory ----------------------------------------------------------------

def peak_kilobytes(args, work):
    process = subprocess.Popen(demo(args), cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=default_signals)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    check(process.returncode == 0, "%s: exit %d" % (args, process.returncode))
    return usage.ru_maxrss


def case_memory_flat_in_targets(work):
    """Peak memory does not grow with the number of targets: ten times the
    entities of 100000 parts each take about what one does."""
    if os.environ.get("QORN_DEMO_SANITIZED"):
        print("skipped: a sanitizer's heap keeps freed blocks, so peaks say nothing here")
        return SKIP
    peaks = []
    for lines in (2, 20):
        name = "parts%d.csv" % lines
        with open(os.path.join(work, name), "w") as f:
            f.write("id,type,representation,parts\n")
            for i in range(1, lines + 1):
                f.write("%d,Part,representation-of-entity-%d,100000\n" % (i, i))
        peaks.append(peak_kilobytes(["--level", "NONE", "--output", "/dev/null", name], work))
    check(peaks[1] < peaks[0] + 16 * 1024,
          "peak %d KB for 200000 targets, %d KB for 2000000" % (peaks[0], peaks[1]))


def case_out_of_memory(work):
    """Running out of memory is a message that says so and where, not an
    exception's name."""
    if os.environ.get("QORN_DEMO_SANITIZED"):
        print("skipped: a sanitizer's heap reserves more address space than the limit leaves")
        return SKIP
    import resource
    with open(os.path.join(work, "big.csv"), "w") as f:
        f.write("id,type,representation,parts\n1,Part,%s,1000000\n" % ("r" * 1000))

    def limit():
        default_signals()
        resource.setrlimit(resource.RLIMIT_AS, (512 << 20, 512 << 20))

    result = run(["--level", "NONE", "big.csv"], work, preexec_fn=limit)
    check(result.returncode == 1, describe(result))
    check(result.stderr.decode().endswith(
        "qorn-demo: big.csv: out of memory translating entity 1 (id 1, 1000000 parts)\n"), describe(result))


# --- What messages and the log show ------------------------------------------

def case_messages(work):
    """Every field a message or the log echoes is cut, and shows its control
    bytes escaped; NUL bytes, numbers out of range and long fields each get
    a message of their own."""
    header = b"id,type,representation,parts\n"
    zeros = b"0" * 1000000
    cases = (
        # (file content, extra arguments, exit, the message's end)
        (header + b"1,Part,frame,-" + zeros + b"\n", [], 1,
         "x.csv:2: negative parts count '-" + "0" * 39 + "...' (1000001 bytes) is out of range (0 to 1000000)"),
        (header + b"1,Part,frame," + zeros + b"1000001\n", [], 1,
         "x.csv:2: parts count '" + "0" * 40 + "...' (1000007 bytes) is out of range (0 to 1000000)"),
        (header + b"1,Part,frame,1000001\n", [], 1, "x.csv:2: parts count '1000001' is out of range (0 to 1000000)"),
        (header + b"0,Part,frame,1\n", [], 1, "x.csv:2: id '0' is out of range (1 to 18446744073709551615)"),
        (header + b"18446744073709551616,Part,frame,1\n", [], 1,
         "x.csv:2: id '18446744073709551616' is out of range (1 to 18446744073709551615)"),
        (header + b"\x1b]0;owned\x07\x1b[2J,Part,frame,1\n", [], 1,
         "x.csv:2: id '\\033]0;owned\\007\\033[2J' is not a whole number from 1 up"),
        (header + b"1,a\0XYZ,b,0\n", [], 1, "x.csv:2: the line holds a NUL byte (at byte 4)"),
        (header + b"1,Part,frame,0\n2,\0hidden,c,0\n", [], 1, "x.csv:3: the line holds a NUL byte (at byte 3)"),
        (header, ["x" * 100000], 2,
         "more than one input file: 'x.csv' and '" + "x" * 200 + "...' (100000 bytes)"),
        (header, ["--level", "\x1b[2Jloud"], 2,
         "unknown level '\\033[2Jloud'; the levels are ALL, DEBUG, TEST, VERBOSE, INFO, ERROR, ABORT, NONE"),
    )
    for content, extra, code, message in cases:
        with open(os.path.join(work, "x.csv"), "wb") as f:
            f.write(content)
        result = run(["x.csv"] + extra, work)
        err = result.stderr.decode(errors="replace")
        check(result.returncode == code and err.endswith("qorn-demo: " + message + "\n"),
              "%r: expected %r\n%s" % (content[:80], message, describe(result)))
    # A missing file whose name holds control bytes.
    result = run(["no\x1b[2Jsuch.csv"], work)
    check(result.stderr == b"qorn-demo: no\\033[2Jsuch.csv: cannot open: No such file or directory\n",
          describe(result))
    # The log echoes types and representations escaped too, and cut.
    with open(os.path.join(work, "x.csv"), "wb") as f:
        f.write(header + b"1,P\x1b[2Jart,\x9b31m" + b"r" * 100 + b",0\n")
    result = run(["--level", "VERBOSE", "x.csv"], work)
    check(result.returncode == 0, describe(result))
    check(b"VERBOSE  start translate #1 P\\033[2Jart \\233" + b"31m" + b"r" * 36 + b"... (104 bytes)\n" in result.stdout,
          describe(result))
    for stream in (result.stdout, result.stderr):
        check(re.search(rb"[\x00-\x09\x0b-\x1f\x7f-\xff]", stream) is None, "a raw byte: %s" % describe(result))


def case_lines_never_tear(work):
    """With standard output and standard error on one file (>log 2>&1),
    every line is whole."""
    log = os.path.join(work, "log")
    with open(log, "wb") as f:
        result = run(["--level", "VERBOSE", SAMPLE], work, stdout=f, stderr=subprocess.STDOUT)
    check(result.returncode == 0, describe(result))
    whole = re.compile(rb" +\d+ ms  \S+  [A-Z]+ +\S.*|Translate +\d+% of [^,]+, \d+ \w+ entit(y|ies)|Summary of .*|"
                       rb"  [a-z ]+ +(\d+( \(.*\))?|not recorded \(no --mapping\))|Performing translation, .*")
    torn = [line for line in read(log).splitlines() if not whole.fullmatch(line)]
    check(torn == [], "torn lines: %r" % torn[:5])


def case_no_progress(work):
    """--no-progress leaves standard error to messages."""
    result = run(["--level", "NONE", "--no-progress", SAMPLE], work)
    check(result.returncode == 0 and result.stderr == b"", describe(result))
    check(b"Summary of " in result.stdout, describe(result))


# --- Terminal ----------------------------------------------------------------

ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def case_narrow_terminal(work):
    """On a narrow terminal no drawn line of the bar is wider than the
    terminal: at 40 columns a shorter bar, at 20 the short form, and at 16
    the short form without the count rather than a count cut short."""
    for columns in (40, 20, 16):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        process = subprocess.Popen(demo(["--level", "NONE", "--generate", "2000"]), cwd=work,
                                   stdout=subprocess.DEVNULL, stderr=slave, preexec_fn=default_signals)
        os.close(slave)
        drawn = read_terminal(master)
        code = process.wait(30)
        check(code == 0, "%d columns: exit %d" % (columns, code))
        lines = re.split(rb"[\r\n]", ESCAPE.sub(b"", drawn))
        widest = max(lines, key=len)
        check(len(widest) <= columns, "%d columns: a line of %d: %r" % (columns, len(widest), widest))
        check(any(b"Translate" in line and b"100%" in line for line in lines),
              "%d columns: no finished bar in %r" % (columns, drawn[-400:]))
        for line in lines:
            count = re.fullmatch(rb"Translate 100% (\d+)", line)
            check(count is None or count.group(1) == b"2000", "%d columns: a cut count: %r" % (columns, line))
        if columns == 16:
            check(b"Translate 100%" in lines, "16 columns: no 'Translate 100%%' in %r" % lines[-20:])


# --- Trace -------------------------------------------------------------------

def check_trace(data, entities):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import trace_check
    problems, summary = trace_check.check_trace(data, entities)
    check(problems == [], "the trace fails the check: %s" % problems[:5])
    return trace_check.events_of(json.loads(data)), summary


def case_trace(work):
    """--trace writes every event of the sample, whatever the level, as a
    trace that passes the viewer's checks: the run and stage spans with
    their results, one counter per progress event and one span per entity
    with its mapping; '-' writes it to standard output, alone."""
    result = run(["--level", "NONE", "--mapping", "map.txt", "--trace", "t.json", SAMPLE], work)
    check(result.returncode == 0, describe(result))
    events, summary = check_trace(read(os.path.join(work, "t.json")), 40)
    check(summary == {"metadata": 3, "counter": 8, "complete span": 42}, "events by kind: %s" % summary)
    spans = [event for event in events if event["ph"] == "X" and event["tid"] == 2]
    check(spans[1]["name"] == "Part" and spans[1]["args"] == {"id": 2, "representation": "frame", "targets": 3,
                                                              "accepted": True, "result": 0},
          "the second entity's span: %s" % spans[1])
    runs = [event for event in events if event["name"] == "Run"]
    check(len(runs) == 1 and runs[0]["args"] == {"task": SAMPLE, "result": 0}, "the Run span: %s" % runs)
    check(len({event["pid"] for event in events}) == 1, "more than one pid")
    result = run(["--level", "VERBOSE", "--trace", "-", SAMPLE], work)
    check(result.returncode == 0, describe(result))
    events, summary = check_trace(result.stdout, 40)
    check(summary["complete span"] == 42 and b"VERBOSE  start translate #40 " in result.stderr, describe(result))
    spans = [event for event in events if event["ph"] == "X" and event["tid"] == 2]
    check(not any(span["args"]["accepted"] for span in spans), "accepted without --mapping")
    check(entries(work) == ["map.txt", "t.json"], "left behind: %s" % entries(work))


def case_trace_escapes(work):
    """Quotes, backslashes, control bytes and invalid UTF-8 in a field, or in
    the input's name, still give valid JSON holding the same text, with
    U+FFFD for each invalid byte."""
    name = b"odd\xff\x1b.csv"
    with open(os.path.join(os.fsencode(work), name), "wb") as f:
        f.write(b"id,type,representation,parts\n1,a\"b\\c\x1b\x07\xff\xfe \xc3\xa9z,r,2\n")
    result = run(["--level", "NONE", "--trace", "t.json", os.fsdecode(name)], work)
    check(result.returncode == 0, describe(result))
    events, _ = check_trace(read(os.path.join(work, "t.json")), 1)
    span = [event for event in events if event["ph"] == "X" and event["tid"] == 2][0]
    check(span["name"] == 'a"b\\c\x1b\x07\ufffd\ufffd \u00e9z', "the span's name: %r" % span["name"])
    run_span = [event for event in events if event["name"] == "Run"][0]
    check(run_span["args"]["task"] == "odd\ufffd\x1b.csv", "the task: %r" % run_span["args"])


def case_trace_failed_run(work):
    """A failed run leaves no trace, and an old one as it was."""
    with open(os.path.join(work, "bad.csv"), "wb") as f:
        f.write(b"id,type,representation,parts\n1,Part,frame,x\n")
    result = run(["--trace", "new.json", "bad.csv"], work)
    check(result.returncode == 1, describe(result))
    old_files(work, "old.json")
    result = run(["--trace", "old.json", "bad.csv"], work)
    check(result.returncode == 1, describe(result))
    check(read(os.path.join(work, "old.json")) == OLD, "old.json was replaced")
    check(entries(work) == ["bad.csv", "old.json"], "left behind: %s" % entries(work))


def case_trace_checker_finds_faults(work):
    """The checker itself: each fault a viewer would stumble on is found."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import trace_check

    def document(*events):
        tasks = [{"name": "thread_name", "ph": "M", "ts": 0, "pid": 1, "tid": 2, "args": {"name": "Entities"}}]
        for task in ("Run", "Translate"):
            tasks.append({"name": task, "ph": "X", "ts": 100, "dur": 10, "pid": 1, "tid": 1})
        return json.dumps({"traceEvents": tasks + list(events), "displayTimeUnit": "ms"}).encode()

    good = {"name": "Part", "ph": "X", "ts": 1, "dur": 2, "pid": 1, "tid": 2}
    problems, _ = trace_check.check_trace(document(good), 1)
    check(problems == [], "a good trace fails: %s" % problems)
    faults = {
        "invalid UTF-8": document(good)[:-3] + b"\xff\"}",
        "a field missing": document({"ph": "X", "ts": 1, "dur": 2, "pid": 1, "tid": 2}),
        "no duration": document(dict(good, dur=None)),
        "unbalanced": document(dict(good, ph="B")),
        "an E with args its B lacks": document(good, dict(good, ph="B", ts=4, args={"task": "t"}),
                                               dict(good, ph="E", ts=5, args={"task": "t", "result": 0})),
        "overlapping": document(good, dict(good, ts=2)),
        "a counter not numeric": document(good, {"name": "c", "ph": "C", "ts": 1, "pid": 1, "tid": 1,
                                                 "args": {"percent": "12"}}),
        "an entity missing": document(),
    }
    for fault, data in faults.items():
        problems, _ = trace_check.check_trace(data, 1)
        check(problems != [], "the checker misses: %s" % fault)


def case_terminal_data_escaped(work):
    """Data written to a terminal (--output - on one) shows its control bytes
    escaped, as messages do; the same data into a pipe stays as it is."""
    with open(os.path.join(work, "x.csv"), "wb") as f:
        f.write(b"id,type,representation,parts\n1,Part,\x1b]0;owned\x07\x1b[2J,0\n")
    master, slave = pty.openpty()
    process = subprocess.Popen(demo(["--level", "NONE", "--output", "-", "x.csv"]), cwd=work,
                               stdout=slave, stderr=subprocess.DEVNULL, preexec_fn=default_signals)
    os.close(slave)
    shown = read_terminal(master)
    check(process.wait(30) == 0, "exit %s" % process.returncode)
    check(b"1,Part,\\033]0;owned\\007\\033[2J,0" in shown and b"\x1b" not in shown and b"\x07" not in shown,
          "on the terminal: %r" % shown)
    result = run(["--level", "NONE", "--output", "-", "x.csv"], work)
    check(b"1,Part,\x1b]0;owned\x07\x1b[2J,0\n" in result.stdout, "into a pipe: %s" % describe(result))


# --- The end of a run: every rename made sure of --------------------------

def case_late_rename_fails(work):
    """An output that cannot be replaced, whether it comes first or last,
    fails the run before anything is: exit 1, a message that says which and
    why, no summary reported as done, and every file as it was. Append-only
    files as root (chattr +a); another user's file in a sticky directory for
    a user who may write it but not replace it."""
    if os.geteuid() != 0:
        print("skipped: chattr +a and a second user need root")
        return SKIP
    probe = os.path.join(work, "probe")
    old_files(work, "probe")
    if subprocess.run(["chattr", "+a", probe], capture_output=True).returncode != 0:
        print("skipped: this file system takes no append-only flag (chattr +a)")
        return SKIP
    subprocess.run(["chattr", "-a", probe], check=True)
    os.unlink(probe)
    os.chmod(work, 0o1777)  # sticky, as /tmp

    def as_nobody():
        default_signals()
        os.setgid(65534)
        os.setuid(65534)

    cases = (
        # (what, the stuck output, the other one, how the stuck one is stuck)
        ("append-only first", "out.csv", "map.txt", "append-only"),
        ("append-only last", "map.txt", "out.csv", "append-only"),
        ("sticky first", "out.csv", "map.txt", "sticky"),
        ("sticky last", "map.txt", "out.csv", "sticky"),
    )
    # The second user must be able to start the demo: a build tree under a
    # folder only root may enter (mktemp -d makes one) keeps it out.
    try:
        nobody_runs = run(["--help"], work, preexec_fn=as_nobody).returncode == 0
    except OSError:
        nobody_runs = False
    if not nobody_runs:
        print("note: the sticky rows need a build tree that user nobody can enter; not run here")
        cases = tuple(case for case in cases if case[3] != "sticky")
    for what, stuck, other, how in cases:
        old_files(work, stuck, other)
        for name in (stuck, other):
            os.chmod(os.path.join(work, name), 0o666)
        extra = {}
        if how == "append-only":
            subprocess.run(["chattr", "+a", os.path.join(work, stuck)], check=True)
            reason = "the file is append-only or immutable"
        else:
            # The other output is nobody's own; the stuck one stays root's.
            os.chown(os.path.join(work, other), 65534, 65534)
            extra["preexec_fn"] = as_nobody
            reason = "another user's file in a sticky directory"
        try:
            result = run(["--generate", "12", "--output", "out.csv", "--mapping", "map.txt"], work, **extra)
        finally:
            if how == "append-only":
                subprocess.run(["chattr", "-a", os.path.join(work, stuck)], check=True)
        err = result.stderr.decode()
        check(result.returncode == 1 and "qorn-demo: %s: cannot replace: %s" % (stuck, reason) in err,
              "%s: %s" % (what, describe(result)))
        check(b"Summary of" not in result.stdout, "%s: reported as done: %s" % (what, describe(result)))
        check_untouched(work, what, stuck, other)
        for name in (stuck, other):
            os.unlink(os.path.join(work, name))


def case_rename_rolled_back(work):
    """A rename that fails after every check passed puts back the outputs
    renamed before it: exit 1, a message that says so, the first output
    old, and no temporary or backup left. The run is held between the
    checks and the renames by a standard output pipe that is all but full,
    which its summary waits on; meanwhile the second output's file becomes
    a directory, which no file can be renamed over."""
    old_files(work, "out.csv", "map.txt")
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETFL, os.O_NONBLOCK)
    try:
        while True:
            os.write(write_end, b"x" * 512)
    except BlockingIOError:
        pass
    fcntl.fcntl(write_end, fcntl.F_SETFL, 0)
    process = subprocess.Popen(demo(["--level", "NONE", "--no-progress", "--generate", "12",
                                     "--output", "out.csv", "--mapping", "map.txt"]), cwd=work,
                               stdout=write_end, stderr=subprocess.PIPE, preexec_fn=default_signals)
    os.close(write_end)
    try:
        # The two temporaries and the two backups: the checks are done.
        deadline = time.monotonic() + 20
        while len(entries(work)) < 6 and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.01)
        check(len(entries(work)) == 6, "no backups beside the outputs before the renames: %s" % entries(work))
        os.unlink(os.path.join(work, "map.txt"))
        os.mkdir(os.path.join(work, "map.txt"))
    finally:
        drained = threading.Thread(target=lambda: read_all(read_end), daemon=True)
        drained.start()
        err = process.stderr.read().decode()
        code = process.wait(30)
        drained.join(10)
    check(code == 1 and re.search(r"qorn-demo: map\.txt: cannot replace: Is a directory; the files replaced "
                                  r"before it were put back, so no file was replaced\n$", err),
          "exit %s: %s" % (code, err))
    check(read(os.path.join(work, "out.csv")) == OLD, "out.csv was not put back")
    check(entries(work) == ["map.txt", "out.csv"] and entries(os.path.join(work, "map.txt")) == [],
          "left behind: %s" % entries(work))


def read_all(fd):
    while os.read(fd, 65536):
        pass
    os.close(fd)


def case_input_pipe_as_output(work):
    """Naming standard input's pipe, or the FIFO read as input, as an output
    is refused at once (exit 2); it used to hang, reading its own pipe."""
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    cases = (
        (["--mapping", "/dev/stdin", "-"], "--mapping '/dev/stdin' is standard input, which is read"),
        (["--output", "/dev/stdin", "-"], "--output '/dev/stdin' is standard input, which is read"),
        (["--trace", "/dev/stdin", "-"], "--trace '/dev/stdin' is standard input, which is read"),
        (["--output", "fifo", "/dev/stdin"], "--output 'fifo' is the input file '/dev/stdin'"),
    )
    for args, message in cases:
        feeder = subprocess.Popen(["cat", SAMPLE] if args[-1] == "-" else ["sleep", "30"], stdout=subprocess.PIPE)
        if args[-1] != "-":
            # The FIFO as standard input, its writer the feeder's pipe.
            opener = subprocess.Popen(["sh", "-c", "exec cat >fifo"], cwd=work, stdin=feeder.stdout)
            stdin = os.open(fifo, os.O_RDONLY)
        else:
            opener, stdin = None, feeder.stdout
        try:
            result = run(args, work, stdin=stdin, timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure("%s: still running after 10 s" % args)
        finally:
            feeder.kill()
            feeder.wait()
            if opener:
                opener.kill()
                opener.wait()
                os.close(stdin)
            feeder.stdout.close()
        check(result.returncode == 2 and result.stderr.decode() == "qorn-demo: %s\n" % message,
              "%s: %s" % (args, describe(result)))
    check(entries(work) == ["fifo"], "left behind: %s" % entries(work))


def case_file_size_limit(work):
    """Under a file-size limit (ulimit -f) the write fails with "File too
    large", exit 1, and no temporary is left; SIGXFSZ used to kill the run
    without a word."""
    def limit():
        default_signals()
        resource.setrlimit(resource.RLIMIT_FSIZE, (100 * 1024, 100 * 1024))

    for output in ("--output", "--mapping", "--trace"):
        result = run(["--level", "NONE", "--generate", "100000", output, "big"], work, preexec_fn=limit)
        check(result.returncode == 1 and result.stderr.decode().endswith(
            "qorn-demo: big: cannot write: File too large\n"), "%s: %s" % (output, describe(result)))
        check(entries(work) == [], "%s: left behind: %s" % (output, entries(work)))


def case_default_acl(work):
    """A new output gets what any new file gets in a directory with a default
    ACL, as touch makes it: the umask and the ACL apply, not a fixed 0600."""
    if shutil.which("setfacl") is None or shutil.which("getfacl") is None:
        print("skipped: setfacl and getfacl are not installed (Debian package acl)")
        return SKIP
    folder = os.path.join(work, "shared")
    os.mkdir(folder)
    acl = subprocess.run(["setfacl", "-d", "-m", "u::rw,g::rw,o::r,u:nobody:rw", folder], capture_output=True)
    if acl.returncode != 0:
        print("skipped: this file system takes no ACL: %s" % acl.stderr.decode().strip())
        return SKIP

    def facl(path):
        listing = subprocess.run(["getfacl", "--omit-header", "--numeric", path], capture_output=True, check=True)
        return listing.stdout

    for mask in (0o022, 0o002, 0o077):
        def setup(mask=mask):
            default_signals()
            os.umask(mask)

        subprocess.run(["touch", "touched"], cwd=folder, preexec_fn=setup, check=True)
        result = run(GENERATE + ["--mapping", "shared/map.txt"], work, preexec_fn=setup)
        check(result.returncode == 0, describe(result))
        made, touched = os.path.join(folder, "map.txt"), os.path.join(folder, "touched")
        check((stat.S_IMODE(os.stat(made).st_mode), facl(made)) == (stat.S_IMODE(os.stat(touched).st_mode),
                                                                    facl(touched)),
              "umask %03o: the output got %03o\n%s\ntouch gets %03o\n%s" % (
                  mask, stat.S_IMODE(os.stat(made).st_mode), facl(made).decode(),
                  stat.S_IMODE(os.stat(touched).st_mode), facl(touched).decode()))
        os.unlink(made)
        os.unlink(touched)
    check(entries(folder) == [], "left behind: %s" % entries(folder))


def case_long_path(work):
    """An output whose whole path is as long as touch takes (up to
    PATH_MAX - 1 bytes, relative to the working directory) is written, by a
    short temporary beside it."""
    os.chdir(work)  # the paths are too long to take with the directory
    limit = os.pathconf(".", "PC_PATH_MAX")
    folder = "."
    while len(folder) + 1 + 250 + 20 < limit:
        folder = os.path.join(folder, "d" * 250)
    os.makedirs(folder)
    for name_length in (limit - 1 - len(folder) - 1, limit - 6 - len(folder) - 1, 10):
        name = os.path.join(folder, "m" * name_length)
        open(name, "wb").close()  # as touch does
        os.unlink(name)
        result = run(GENERATE + ["--mapping", name], ".")
        check(result.returncode == 0, "a path of %d bytes: %s" % (len(name), describe(result)))
        check(read(name) == EXPECTED, "a path of %d bytes: the table is not there" % len(name))
        os.unlink(name)
        check(entries(folder) == [], "left behind: %s" % entries(folder))


def case_null_and_standard_streams(work):
    """/dev/null may take any number of outputs, and an output naming the
    file standard output or standard error already goes to is written
    through, after what the stream wrote there, rather than replaced."""
    cases = (
        ["--output", "/dev/null", "--trace", "/dev/null"],
        ["--output", "/dev/null", "--trace", "/dev/null", "--mapping", "/dev/null"],
    )
    for args in cases:
        with open(os.devnull, "wb") as null:
            result = run(["--level", "NONE", "--generate", "12"] + args, work, stdout=null)
        check(result.returncode == 0, "%s: %s" % (args, describe(result)))
    for stream, name in ((1, "/dev/stdout"), (2, "/dev/stderr")):
        log = os.path.join(work, "log.txt")
        with open(log, "wb") as f:
            f.write(b"before\n")
        with open(log, "ab") as f:
            streams = {"stdout": f} if stream == 1 else {"stderr": f}
            # The progress, on standard error, stays out of data there.
            result = run(["--level", "NONE", "--generate", "12", "--mapping", name], work, **streams)
        check(result.returncode == 0, "%s: %s" % (name, describe(result)))
        written = read(log)
        check(written.startswith(b"before\n") and EXPECTED in written, "%s: log.txt holds %r" % (name, written[:200]))
        os.unlink(log)
    check(entries(work) == [], "left behind: %s" % entries(work))


def case_one_end_of_file(work):
    """One Ctrl-D ends input typed at a terminal."""
    master, slave = pty.openpty()
    process = subprocess.Popen(demo(["--level", "NONE", "--no-progress", "-"]), cwd=work, stdin=slave,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=default_signals)
    os.close(slave)
    os.write(master, b"id,type,representation,parts\n1,Part,frame,2\n")
    time.sleep(0.3)  # the line is read before the end comes
    os.write(master, b"\x04")
    try:
        out, err = process.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise Failure("still reading after one Ctrl-D")
    finally:
        os.close(master)
    check(process.returncode == 0 and b"entities read         1\n" in out,
          "exit %s: %s %s" % (process.returncode, out.decode(), err.decode()))


def case_bad_line_in_a_large_file(work):
    """A bad line 3 in a file of 4 GB (sparse) is reported as soon as it is
    reached: the rest is not read, so the memory the run may take (1 GB
    here) is never in question."""
    if os.environ.get("QORN_DEMO_SANITIZED"):
        print("skipped: a sanitizer's heap reserves more address space than the limit leaves")
        return SKIP
    path = os.path.join(work, "large.csv")
    with open(path, "wb") as f:
        f.write(b"id,type,representation,parts\n1,Part,frame,0\n2,Part,frame,x\n3,Part,wheel,0\n")
        f.truncate(4 << 30)

    def limit():
        default_signals()
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

    result = run(["--level", "NONE", "--output", "out.csv", "large.csv"], work, preexec_fn=limit)
    check(result.returncode == 1 and result.stderr.decode().endswith(
        "qorn-demo: large.csv:3: parts count 'x' is not a whole number\n"), describe(result))
    check(entries(work) == ["large.csv"], "left behind: %s" % entries(work))


def case_invisible_characters(work):
    """Characters that show nothing or turn the text around them, inside a
    field, reach messages and the terminal escaped, never raw."""
    cases = (
        ("\u202e", "\\u202E"),  # right-to-left override
        ("\u2066", "\\u2066"),  # left-to-right isolate
        ("\u200f", "\\u200F"),  # right-to-left mark
        ("\u200b", "\\u200B"),  # zero-width space
        ("\u2060", "\\u2060"),  # word joiner
        ("\u2028", "\\u2028"),  # line separator
        ("\u2029", "\\u2029"),  # paragraph separator
        ("\ufeff", "\\uFEFF"),  # a byte-order mark inside a field
        ("\u00ad", "\\u00AD"),  # soft hyphen
        ("\u034f", "\\u034F"),  # combining grapheme joiner
        ("\u180e", "\\u180E"),  # Mongolian vowel separator
        ("\u206a", "\\u206A"),  # inhibit symmetric swapping (deprecated)
        ("\u3164", "\\u3164"),  # Hangul filler
        ("\ufe0f", "\\uFE0F"),  # variation selector 16
        ("\U0001d173", "\\U0001D173"),  # musical symbol begin beam
        ("\U000e0001", "\\U000E0001"),  # language tag
        ("\U000e0041", "\\U000E0041"),  # tag latin capital letter A
        ("\U000e0100", "\\U000E0100"),  # variation selector 17
    )
    header = b"id,type,representation,parts\n"
    for raw, shown in cases:
        with open(os.path.join(work, "x.csv"), "wb") as f:
            f.write(header + ("1%s2,Part,frame,0\n" % raw).encode())
        result = run(["x.csv"], work)
        check(result.returncode == 1 and result.stderr.decode().endswith(
            "qorn-demo: x.csv:2: id '1%s2' is not a whole number from 1 up\n" % shown), describe(result))
        check(raw.encode() not in result.stderr, "%s raw in the message" % shown)
        # On a terminal, the data too.
        with open(os.path.join(work, "x.csv"), "wb") as f:
            f.write(header + ("1,Pa%srt,frame,0\n" % raw).encode())
        master, slave = pty.openpty()
        process = subprocess.Popen(demo(["--level", "NONE", "--output", "-", "x.csv"]), cwd=work,
                                   stdout=slave, stderr=subprocess.DEVNULL, preexec_fn=default_signals)
        os.close(slave)
        drawn = read_terminal(master)
        check(process.wait(30) == 0, "%s: exit %s" % (shown, process.returncode))
        check(("1,Pa%srt,frame,0" % shown).encode() in drawn and raw.encode() not in drawn,
              "%s on the terminal: %r" % (shown, drawn))


def case_stage_lines(work):
    """The log's stage line says what its percent and its count measure, at
    VERBOSE; at INFO the steps are left to the bar."""
    def stage_lines(result):
        return [line for line in result.stdout.decode().splitlines() if "stage Translate" in line]

    cases = (
        ("a file", ["--level", "VERBOSE", SAMPLE], None, "of the input's bytes, 40 source entities, finished"),
        ("--generate", ["--level", "VERBOSE", "--generate", "10"], None, "of the entities, 10 source entities, finished"),
        ("a pipe", ["--level", "VERBOSE", "-"], SAMPLE, "of an input of unknown size, 40 source entities, finished"),
    )
    for what, args, piped, last in cases:
        if piped:
            feeder = subprocess.Popen(["cat", piped], stdout=subprocess.PIPE)
            result = run(args, work, stdin=feeder.stdout)
            feeder.stdout.close()
            feeder.wait()
        else:
            result = run(args, work)
        lines = stage_lines(result)
        check(result.returncode == 0 and lines and lines[-1].endswith("INFO     stage Translate 100% " + last),
              "%s: %s" % (what, lines[-2:] or describe(result)))
        check(all(re.search(r"stage Translate +\d+% of [^,]+, \d+ source entit(y|ies)", line) for line in lines),
              "%s: %s" % (what, lines))
    # At INFO, and in any case of the name: the stage's start and end.
    for level in ("INFO", "info"):
        result = run(["--level", level, "--generate", "10"], work)
        lines = [line.split("INFO     ", 1)[-1] for line in stage_lines(result)]
        check(result.returncode == 0 and lines == [
            "stage Translate   0% of the entities, 0 source entities",
            "stage Translate 100% of the entities, 10 source entities, finished"],
            "--level %s: %s" % (level, stage_lines(result) or describe(result)))
    # The progress on standard error says the same.
    result = run(["--level", "NONE", SAMPLE], work)
    progress = result.stderr.decode().splitlines()
    check(result.returncode == 0 and progress and progress[0].startswith("Translate  ") and
          progress[-1] == "Translate 100% of the input's bytes, 40 source entities" and
          all(re.fullmatch(r"Translate +\d+% of the input's bytes, \d+ source entit(y|ies)", line)
              for line in progress), "progress: %s" % progress)


# --- File systems ----------------------------------------------------------

def pause_after_prepare(work, args, extra_setup=None):
    """Starts the demo with standard output a full pipe, so that it stops in
    its summary: after every output was prepared, before any rename.
    Returns the process and the pipe's read end."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETFL, os.O_NONBLOCK)
    try:
        while True:
            os.write(write_end, b"x" * 512)
    except BlockingIOError:
        pass
    fcntl.fcntl(write_end, fcntl.F_SETFL, 0)

    def setup():
        default_signals()
        if extra_setup:
            extra_setup()

    process = subprocess.Popen(demo(["--no-progress"] + args), cwd=work, stdout=write_end,
                               stderr=subprocess.PIPE, preexec_fn=setup)
    os.close(write_end)
    return process, read_end


def wait_for_entries(folder, count, process, absent=()):
    """The folder's entries once it holds `count` of them, none of them named
    in `absent` (or as they are after 20 s, or once the process ended)."""
    def ready():
        now = entries(folder)
        return len(now) >= count and not any(name in now for name in absent)

    deadline = time.monotonic() + 20
    while not ready() and time.monotonic() < deadline and process.poll() is None:
        time.sleep(0.01)
    return entries(folder)


def case_exfat(work):
    """On exFAT (FUSE, in an image on a loop device), which makes no hard
    links and ignores case: one output replaces a file without a backup;
    two keep theirs by renaming the old files away, put back when a signal
    or a failure ends the run before the renames; two names that differ in
    case only are refused as one file."""
    if os.geteuid() != 0:
        print("skipped: mounting an image (losetup, FUSE) needs root")
        return SKIP
    missing = [tool for tool in ("losetup", "mkfs.exfat", "mount.exfat-fuse") if not shutil.which(tool)]
    if missing:
        print("skipped: %s not installed (Debian packages mount, exfatprogs, exfat-fuse)" % ", ".join(missing))
        return SKIP
    unmount = next(([tool, "-u"] for tool in ("fusermount3", "fusermount") if shutil.which(tool)), ["umount"])
    if not os.path.exists("/dev/fuse"):
        print("skipped: no /dev/fuse here")
        return SKIP
    image = os.path.join(work, "exfat.img")
    folder = os.path.join(work, "mnt")
    os.mkdir(folder)
    with open(image, "wb") as f:
        f.truncate(32 << 20)
    made = subprocess.run(["mkfs.exfat", image], capture_output=True)
    check(made.returncode == 0, "mkfs.exfat: %s" % made.stderr.decode())
    loop = subprocess.run(["losetup", "-f", "--show", image], capture_output=True)
    if loop.returncode != 0:
        print("skipped: no loop device to be had: %s" % loop.stderr.decode().strip())
        return SKIP
    device = loop.stdout.decode().strip()
    try:
        mounted = subprocess.run(["mount.exfat-fuse", device, folder], capture_output=True)
        if mounted.returncode != 0:
            print("skipped: cannot mount exFAT with FUSE here: %s" % mounted.stderr.decode().strip())
            return SKIP
        try:
            return exfat_cases(folder)
        finally:
            if subprocess.run(unmount + [folder], capture_output=True).returncode != 0:
                subprocess.run(["umount", "-l", folder], capture_output=True)
    finally:
        subprocess.run(["losetup", "-d", device], capture_output=True)


def exfat_cases(folder):
    old_files(folder, "a")
    try:
        os.link(os.path.join(folder, "a"), os.path.join(folder, "b"))
        raise Failure("this exFAT makes hard links")
    except PermissionError:
        pass
    check(entries(folder) == ["a"] and os.path.exists(os.path.join(folder, "A")), "this exFAT takes case")
    os.unlink(os.path.join(folder, "a"))
    # Files replaced: one output, then two.
    for outputs in (["--mapping", "map.txt"], ["--output", "out.csv", "--mapping", "map.txt"]):
        names = outputs[1::2]
        old_files(folder, *names)
        result = run(GENERATE + outputs, folder)
        check(result.returncode == 0, "%s: %s" % (outputs, describe(result)))
        check(read(os.path.join(folder, "map.txt")) == EXPECTED, "%s: map.txt does not hold the table" % outputs)
        check(entries(folder) == sorted(names), "%s: left behind: %s" % (outputs, entries(folder)))
        for name in names:
            os.unlink(os.path.join(folder, name))
    # Ended between the backups and the renames: by a signal, by a failure.
    args = ["--level", "NONE", "--generate", "12", "--output", "out.csv", "--mapping", "map.txt"]

    def ignore_pipe():
        signal.signal(signal.SIGPIPE, signal.SIG_IGN)

    for how in ("SIGTERM", "a write error"):
        old_files(folder, "out.csv", "map.txt")
        process, read_end = pause_after_prepare(folder, args, ignore_pipe if how != "SIGTERM" else None)
        try:
            # Two temporaries, two backups, and the old files renamed away.
            during = wait_for_entries(folder, 4, process, absent=("map.txt", "out.csv"))
            check(len(during) == 4 and "map.txt" not in during and "out.csv" not in during,
                  "%s: before the end the folder held %s" % (how, during))
            if how == "SIGTERM":
                process.send_signal(signal.SIGTERM)
                code = process.wait(30)
            else:
                os.close(read_end)  # the summary's write fails: EPIPE
                read_end = None
                code = process.wait(30)
            err = process.stderr.read().decode()
        finally:
            if process.poll() is None:
                process.kill()  # after a failed check: the mount must go
                process.wait()
            if read_end is not None:
                os.close(read_end)
        check(code == (-signal.SIGTERM if how == "SIGTERM" else 1), "%s: exit %s: %s" % (how, code, err))
        check_untouched(folder, how, "out.csv", "map.txt")
        os.unlink(os.path.join(folder, "out.csv"))
        os.unlink(os.path.join(folder, "map.txt"))
    # Names that differ only in case.
    cases = (
        (["--output", "NEW.csv", "--mapping", "new.csv"], "'NEW.csv' and 'new.csv' are the same file"),
        (["--mapping", "new.CSV", "--trace", "NEW.csv"], "'new.CSV' and 'NEW.csv' are the same file"),
        (["--mapping", "old.csv", "--output", "OLD.csv"], "'old.csv' and 'OLD.csv' are the same file"),
    )
    old_files(folder, "old.csv")
    for args, message in cases:
        result = run(GENERATE + args, folder)
        check(result.returncode == 2 and result.stderr.decode() == "qorn-demo: %s\n" % message,
              "%s: %s" % (args, describe(result)))
        check_untouched(folder, args, "old.csv")


def chattr(flag, path):
    return subprocess.run(["chattr", flag, path], capture_output=True)


def case_append_only_folder(work):
    """A folder that is append-only or immutable (chattr +a, +i) is refused
    before any work, nothing made in it; one that becomes append-only during
    the run fails it before any rename, and the message names the temporary
    that could not be removed."""
    if shutil.which("chattr") is None:
        print("skipped: chattr is not installed (Debian package e2fsprogs)")
        return SKIP
    folder = os.path.join(work, "sub")
    os.mkdir(folder)
    probe = chattr("+a", folder)
    if probe.returncode != 0:
        print("skipped: cannot set a folder append-only here: %s" % probe.stderr.decode().strip())
        return SKIP
    try:
        for flag in ("+a", "+i"):
            chattr("-a", folder)
            check(chattr(flag, folder).returncode == 0, "chattr %s failed" % flag)
            result = run(GENERATE + ["--mapping", "sub/map.txt"], work)
            check(result.returncode == 1 and result.stderr.decode() ==
                  "qorn-demo: sub/map.txt: cannot create: its folder is append-only or immutable (see lsattr -d)\n",
                  "%s: %s" % (flag, describe(result)))
            check(result.stdout == b"", "%s: worked before refusing: %s" % (flag, describe(result)))
            check(entries(folder) == [], "%s: left behind: %s" % (flag, entries(folder)))
            chattr(flag.replace("+", "-"), folder)
        # Append-only once the temporary is there: the input, a FIFO, waits.
        fifo = os.path.join(work, "in.csv")
        os.mkfifo(fifo)
        process = subprocess.Popen(demo(["--level", "NONE", "--no-progress", "--mapping", "sub/map.txt", "in.csv"]),
                                   cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=default_signals)
        with open(fifo, "wb") as writer:
            writer.write(b"id,type,representation,parts\n1,Part,frame,0\n")
            writer.flush()
            made = wait_for_entries(folder, 1, process)
            check(chattr("+a", folder).returncode == 0, "chattr +a failed")
        out, err = process.communicate(timeout=30)
        err = err.decode()
        check(len(made) == 1 and process.returncode == 1 and re.fullmatch(
            r"qorn-demo: sub/map\.txt: cannot replace: its folder is append-only or immutable \(see lsattr -d\); "
            r"no file was replaced; left behind: 'sub/%s' \(cannot remove: Operation not permitted\)\n"
            % re.escape(made[0]), err), "exit %s: %s" % (process.returncode, err))
        check(b"Summary" not in out, "a summary before the failure")
    finally:
        chattr("-a", folder)
        chattr("-i", folder)


def case_concurrent_runs(work):
    """Eight runs at once on the same output, or the same two, twenty times
    each: every run succeeds, whichever of them wins, and nothing is left
    beside the files. (They used to fail now and then: a concurrent rename
    between looking at the old file and linking it as the backup.)"""
    folder = os.path.join(work, "out")
    os.mkdir(folder)
    for outputs in (["--mapping", "map.txt"], ["--mapping", "map.txt", "--output", "out.csv"]):
        command = shlex.join(demo(["--level", "NONE", "--no-progress", "--generate", "12"] + outputs))
        # Started by a shell, so that the eight start together.
        script = "for i in $(seq 20); do for j in 1 2 3 4 5 6 7 8; do %s >/dev/null 2>>../err & done; wait; done" % (
            command)
        result = subprocess.run(["sh", "-c", script], cwd=folder, preexec_fn=default_signals, timeout=120)
        err = read(os.path.join(work, "err")).decode()
        os.unlink(os.path.join(work, "err"))
        check(result.returncode == 0 and err == "", "%s: %d of 160 runs failed: %s" % (
            outputs, err.count("\n"), err[:300]))
        check(entries(folder) == sorted(outputs[1::2]), "%s: left behind: %s" % (outputs, entries(folder)))
        check(read(os.path.join(folder, "map.txt")) == EXPECTED, "%s: map.txt does not hold the table" % outputs)


# --- Hostile input ---------------------------------------------------------

MASK64 = (1 << 64) - 1


def unmix(h):
    """The id that a fixed 64-bit finaliser (x ^= x >> 30, * 0xbf58476d1ce4e5b9,
    ^= >> 27, * 0x94d049bb133111eb, ^= >> 31) takes to `h`: without a key,
    such a hash is a bijection anyone can run backwards."""
    def unshift(x, bits):
        y = x
        for _ in range(64 // bits + 1):
            y = x ^ (y >> bits)
        return y & MASK64

    h = unshift(h, 31)
    h = (h * pow(0x94d049bb133111eb, -1, 1 << 64)) & MASK64
    h = unshift(h, 27)
    h = (h * pow(0xbf58476d1ce4e5b9, -1, 1 << 64)) & MASK64
    return unshift(h, 30)


def case_crafted_ids(work):
    """Ids chosen so that an unkeyed hash puts them all in one part of the
    id set and on one slot (found by running the hash backwards) cost what
    ordinary ids do: 100000 of them within 10 s (far less, in fact: the
    benchmark's figures are in the CHANGELOG)."""
    count = 100000
    for what, ids in (("ordinary", range(1, count + 1)),
                      ("crafted", (unmix(i << 32) for i in range(1, count + 1)))):
        path = os.path.join(work, what + ".csv")
        with open(path, "w") as f:
            f.write("id,type,representation,parts\n")
            f.writelines("%d,Part,p,0\n" % id for id in ids)
        try:
            result = run(["--level", "NONE", "--no-progress", what + ".csv"], work, timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure("%s ids: still running after 10 s" % what)
        check(result.returncode == 0 and b"entities read         %d\n" % count in result.stdout,
              "%s ids: %s" % (what, describe(result)))


def peak_of(args, work, **kwargs):
    """The exit status, standard error and peak memory (KiB) of a run."""
    process = subprocess.Popen(demo(args), cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               preexec_fn=default_signals, **kwargs)
    err = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    return os.waitstatus_to_exitcode(status), err.decode(errors="replace"), usage.ru_maxrss


def case_long_lines(work):
    """A line is refused as soon as it passes 1 MiB, with its number, and a
    run holds no more than that of it: a 128 MiB line from a pipe, a 1 GiB
    sparse file (NULs from line 2 on), and a last line of 2 MiB without its
    line end; a line of exactly 1 MiB is taken."""
    header = b"id,type,representation,parts\n"
    limit = 1 << 20
    with open(os.path.join(work, "sparse.csv"), "wb") as f:
        f.write(header)
        f.truncate(1 << 30)
    with open(os.path.join(work, "last.csv"), "wb") as f:
        f.write(header + b"1,Part," + b"r" * (2 * limit))
    exact = b"1,Part," + b"r" * (limit - len(b"1,Part,,0")) + b",0"
    check(len(exact) == limit, "the line of 1 MiB is %d bytes" % len(exact))
    with open(os.path.join(work, "exact.csv"), "wb") as f:
        f.write(header + exact + b"\n")
    cases = (
        ("a 128 MiB line from a pipe", ["-"], "(standard input):2: the line is longer than 1048576 bytes", 1),
        ("a 1 GiB sparse file", ["sparse.csv"], "sparse.csv:2: the line holds a NUL byte (at byte 1)", 1),
        ("a last line of 2 MiB", ["last.csv"], "last.csv:2: the line is longer than 1048576 bytes", 1),
        ("a line of 1 MiB", ["exact.csv"], None, 0),
    )
    sanitized = os.environ.get("QORN_DEMO_SANITIZED")
    for what, args, message, code in cases:
        feeder = None
        extra = {}
        if args == ["-"]:
            feeder = subprocess.Popen(["sh", "-c", "printf 'id,type,representation,parts\\n'; "
                                       "head -c 134217728 /dev/zero | tr '\\0' x"],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            extra["stdin"] = feeder.stdout
        start = time.monotonic()
        status, err, peak = peak_of(["--level", "NONE", "--no-progress", "--output", "out.csv"] + args, work,
                                    **extra)
        took = time.monotonic() - start
        if feeder:
            feeder.stdout.close()
            feeder.kill()
            feeder.wait()
        check(status == code and (message is None or err == "qorn-demo: %s\n" % message),
              "%s: exit %s: %s" % (what, status, err[-500:]))
        check(took < 10, "%s: took %.1f s" % (what, took))
        # Well above the demo's few MiB (and the interpreter's, which a child's
        # ru_maxrss counts from before its exec), well below the line.
        check(sanitized or peak < 48 * 1024, "%s: peak memory %d KiB" % (what, peak))
        if code == 0:
            os.unlink(os.path.join(work, "out.csv"))
    check(entries(work) == ["exact.csv", "last.csv", "sparse.csv"], "left behind: %s" % entries(work))


def case_fifo_duplicate(work):
    """A duplicate id in an input that cannot be read again (a FIFO, a pipe)
    is reported at once as "seen before", with the writer gone or still
    writing; the input is never opened a second time. A regular file, also
    as standard input, names the line of the first."""
    with open(os.path.join(SAMPLE_DIR, "..", "tests", "duplicate_id.csv"), "rb") as f:
        data = f.read()
    fifo = os.path.join(work, "in.csv")
    os.mkfifo(fifo)
    for writer_stays in (False, True):
        done = threading.Event()

        def write():
            with open(fifo, "wb", buffering=0) as f:
                f.write(data)
                if writer_stays:
                    done.wait(20)
                    try:
                        f.write(b"7,Part,late,0\n")
                    except BrokenPipeError:
                        pass  # the demo has gone, as it should

        writer = threading.Thread(target=write, daemon=True)
        writer.start()
        try:
            result = run(["--level", "NONE", "--no-progress", "in.csv"], work, timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure("writer %s: still running after 10 s" % ("still there" if writer_stays else "gone"))
        finally:
            done.set()
            writer.join(10)
        check(result.returncode == 1 and result.stderr.decode() ==
              "qorn-demo: in.csv:6: duplicate id 3 (seen before)\n", describe(result))
    os.unlink(fifo)
    with open(os.path.join(work, "in.csv"), "wb") as f:
        f.write(data)
    with open(os.path.join(work, "in.csv"), "rb") as stdin:
        result = run(["--level", "NONE", "--no-progress", "-"], work, stdin=stdin)
    check(result.returncode == 1 and result.stderr.decode() ==
          "qorn-demo: (standard input):6: duplicate id 3 (first on line 4)\n", describe(result))


def case_small_messages(work):
    """An empty input name is refused as one; standard input's name is shown
    once in parentheses."""
    result = run([""], work)
    check(result.returncode == 2 and result.stderr.decode() ==
          "qorn-demo: the input file name is empty (give FILE, or '-' for standard input)\n", describe(result))
    with open(SAMPLE, "rb") as stdin:
        result = run(["--no-progress", "-"], work, stdin=stdin)
    check(result.returncode == 0 and b"INFO     start task Run (standard input)\n" in result.stdout,
          describe(result))
    check(entries(work) == [], "left behind: %s" % entries(work))


CASES = {name[len("case_"):]: function for name, function in globals().items() if name.startswith("case_")}


def main():
    global DEMO, EXPECTED, SAMPLE, SAMPLE_DIR, SAMPLE_TARGETS
    if len(sys.argv) != 5 or sys.argv[4] not in CASES:
        sys.exit("usage: streams.py DEMO EXPECTED_MAPPING WORKDIR {%s}" % ",".join(CASES))
    # The command that starts the demo: in a cross build, the emulator's
    # command line (QORM_TEST_EMULATOR, shell-quoted) before the program.
    DEMO = shlex.split(os.environ.get("QORM_TEST_EMULATOR", "")) + [os.path.abspath(sys.argv[1])]
    EXPECTED = read(sys.argv[2])
    # The sample and its targets sit beside the expected mapping's folder.
    expected = os.path.dirname(os.path.abspath(sys.argv[2]))
    SAMPLE_DIR = os.path.join(expected, "..", "..", "data")
    SAMPLE = os.path.join(SAMPLE_DIR, "model.csv")
    SAMPLE_TARGETS = os.path.join(expected, "model.targets.csv")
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
