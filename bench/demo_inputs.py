#!/usr/bin/env python3
"""Time and peak memory of qorn-demo on the inputs that once cost it most:

    bench/demo_inputs.py DEMO [FOLDER]

Runs DEMO on 100 000 ordinary ids and on 100 000 ids chosen to collide in
an unkeyed id set (a fixed 64-bit finaliser, run backwards), on a line of
128 MiB from a pipe, on a 1 GiB sparse file, and on 1 000 000 entities from
a file and from --generate, each once, and prints the wall time and the
peak resident memory of each run, as GNU time gives them. The inputs are made in FOLDER
(a temporary folder by default) and removed afterwards.
"""

import os
import shutil
import subprocess
import sys
import tempfile

# The crafted ids are the stream tests' own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "examples", "tests"))
from streams import unmix  # noqa: E402


def write_ids(path, ids):
    with open(path, "w") as f:
        f.write("id,type,representation,parts\n")
        f.writelines("%d,Part,p,%d\n" % (id, id % 3) for id in ids)


def measure(demo, args, cwd, stdin=None):
    """Wall seconds, peak KiB, exit status and last message of one run. The
    peak comes from GNU time (/usr/bin/time, Debian package time): a child's
    own ru_maxrss would count the forking interpreter's pages too."""
    report = os.path.join(cwd, "time.txt")
    process = subprocess.Popen(["/usr/bin/time", "-o", report, "-f", "%e %M", demo, "--level", "NONE",
                                "--no-progress"] + args, cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    err = process.stderr.read().decode(errors="replace").strip()
    code = process.wait()
    with open(report) as f:
        took, peak = f.read().split()[-2:]
    os.unlink(report)
    return float(took), int(peak), code, err.splitlines()[-1:] or [""]


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    demo = os.path.abspath(sys.argv[1])
    folder = sys.argv[2] if len(sys.argv) == 3 else tempfile.mkdtemp(prefix="qorn-demo-bench.")
    os.makedirs(folder, exist_ok=True)
    try:
        count = 100000
        write_ids(os.path.join(folder, "ordinary.csv"), range(1, count + 1))
        write_ids(os.path.join(folder, "crafted.csv"), (unmix(i << 32) for i in range(1, count + 1)))
        write_ids(os.path.join(folder, "million.csv"), range(1, 1000001))
        with open(os.path.join(folder, "sparse.csv"), "wb") as f:
            f.write(b"id,type,representation,parts\n")
            f.truncate(1 << 30)
        print("%-34s %9s %12s  %s" % ("input", "seconds", "peak KiB", "exit, last message"))
        for what, args in (("100 000 ordinary ids", ["ordinary.csv"]),
                           ("100 000 crafted ids", ["crafted.csv"]),
                           ("a 128 MiB line from a pipe", ["-"]),
                           ("a 1 GiB sparse file", ["sparse.csv"]),
                           ("1 000 000 entities from a file", ["million.csv"]),
                           ("--generate 1000000", ["--generate", "1000000"])):
            feeder = None
            if args == ["-"]:
                feeder = subprocess.Popen(["sh", "-c", "printf 'id,type,representation,parts\\n'; "
                                           "head -c 134217728 /dev/zero | tr '\\0' x"],
                                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            took, peak, code, last = measure(demo, args, folder, feeder.stdout if feeder else None)
            if feeder:
                feeder.stdout.close()
                feeder.kill()
                feeder.wait()
            print("%-34s %9.2f %12d  %d %s" % (what, took, peak, code, last[0][:90]))
    finally:
        if len(sys.argv) == 2:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
