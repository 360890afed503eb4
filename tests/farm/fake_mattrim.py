#!/usr/bin/python3
"""Stands in for `mattrim` on a test worker: logs each chunk it is given, then runs the
real command, or fails the way the test's environment asks:
  FARM_TEST_FAULT_FILE  a file holding frame N: frames before N render, N fails
  FARM_TEST_FAIL        fail every chunk with this message, rendering nothing
  FARM_TEST_HOLD        seconds to wait after rendering, before reporting
"""

import os
import subprocess
import sys
import time

args = sys.argv[1:]
at = args.index("--frames") + 1
first, _, last = args[at].partition("-")
first, last = int(first), int(last or first)  # the tests use no step
with open(os.environ["FARM_TEST_LOG"], "a") as log:
    log.write(f"{os.environ['FARM_TEST_WORKER']} {first} {last}\n")

real = os.environ["FARM_TEST_REAL"]
if os.environ.get("FARM_TEST_FAIL"):
    sys.exit(f"mattrim: {os.environ['FARM_TEST_FAIL']}")

fault_file = os.environ.get("FARM_TEST_FAULT_FILE", "")
if os.path.exists(fault_file):
    bad = int(open(fault_file).read())
    if first <= bad <= last:
        if bad > first:
            args[at] = f"{first}-{bad - 1}"
            subprocess.run([real, *args], check=True)
        sys.exit(f"mattrim: {args[1] % bad}: cannot read the image (injected fault)")

status = subprocess.run([real, *args]).returncode
time.sleep(float(os.environ.get("FARM_TEST_HOLD", "0")))
sys.exit(status)
