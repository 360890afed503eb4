#!/usr/bin/python3
"""Stands in for `mattrim` on a test worker: logs each chunk it is given, then runs the
real command, or fails the way the test's environment asks:
  FARM_TEST_FAULT_FILE  a file holding frame N: frames before N render, N fails
  FARM_TEST_FAIL        fail every chunk with this message, rendering nothing
  FARM_TEST_HOLD        seconds to wait after rendering, before reporting
  FARM_TEST_SLOW        render frame by frame, waiting this many seconds after each
  FARM_TEST_VERSION     the command version its plans give (another build)
  FARM_TEST_HIDE        a folder this worker cannot see: a word under it is no such file
A plan (--plan) is the real command's, but for FARM_TEST_VERSION. SIGTERM stops it and
the real command it runs, as it stops mattrim."""

import json
import os
import signal
import subprocess
import sys
import time

real = os.environ["FARM_TEST_REAL"]
args = sys.argv[1:]
version = os.environ.get("FARM_TEST_VERSION", "")
child = None


def stop(*_):
    if child is not None:
        child.terminate()
        os.waitpid(child.pid, 0)  # not child.wait(): the wait this interrupts holds its lock
    sys.exit(143)


def run(words):
    global child
    child = subprocess.Popen([real, *words])
    status = child.wait()
    child = None
    return status


signal.signal(signal.SIGTERM, stop)

hidden = os.environ.get("FARM_TEST_HIDE", "")
for word in args if hidden else []:
    if word == hidden or word.startswith(hidden + "/"):
        sys.exit(f"mattrim: {word}: no such file")

if "--plan" in args:
    done = subprocess.run([real, *args], capture_output=True, text=True)
    out = done.stdout
    if version:
        plan = json.loads(out)
        plan["version"]["mattrim"] = version
        out = json.dumps(plan)
    sys.stdout.write(out)
    sys.stderr.write(done.stderr)
    sys.exit(done.returncode)

at = args.index("--frames") + 1
first, _, last = args[at].partition("-")
first, last = int(first), int(last or first)  # the tests use no step
with open(os.environ["FARM_TEST_LOG"], "a") as log:
    log.write(f"{os.environ['FARM_TEST_WORKER']} {first} {last}\n")

if os.environ.get("FARM_TEST_FAIL"):
    sys.exit(f"mattrim: {os.environ['FARM_TEST_FAIL']}")

fault_file = os.environ.get("FARM_TEST_FAULT_FILE", "")
if os.path.exists(fault_file):
    bad = int(open(fault_file).read())
    if first <= bad <= last:
        if bad > first:
            args[at] = f"{first}-{bad - 1}"
            if run(args):
                sys.exit(1)
        sys.exit(f"mattrim: {args[1] % bad}: cannot read the image (injected fault)")

slow = float(os.environ.get("FARM_TEST_SLOW", "0"))
if slow:
    for frame in range(first, last + 1):
        args[at] = str(frame)
        if run(args):
            sys.exit(1)
        time.sleep(slow)
    sys.exit(0)

status = run(args)
time.sleep(float(os.environ.get("FARM_TEST_HOLD", "0")))
sys.exit(status)
