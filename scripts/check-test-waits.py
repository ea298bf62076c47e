#!/usr/bin/env python3
"""Fails on a fixed wait in the tests: `qWait(ms)`, `QTest::qSleep(ms)`, a sleep (`QThread::msleep`,
`sleep`, `usleep`, `std::this_thread::sleep_for`/`sleep_until`, plain `usleep`/`nanosleep`), which
inside a fake server's override makes a test race the machine's speed, an event loop ended by a
single-shot timer (`QTimer::singleShot(ms, &loop, &QEventLoop::quit)`: a qWait spelt out), and a
`qWaitFor` or `QTRY_*` on a condition that never holds (`[] { return false; }`: a qWait in
disguise). A test waits for the event it
stands for (a signal spy, QTRY_*, qWaitFor on a condition), for a barrier
(tests/support/event_barrier.h), or holds a fake server's answer behind its gate
(`FakeHttpServer::holdAnswers`); never for an amount of time. `qWaitFor` and
`qWaitForWindowExposed` are fine. tests/support is checked as well: a fake that paces its answers
with sleeps makes every test on it depend on time.

A wait that must stay carries a marked comment on the same line giving its reason:
    QTest::qWait(10);  // fixed-wait: <why no event can stand in for it>

Prints each place as file:line and exits 1; silent and 0 when the tree is clean.
Usage: scripts/check-test-waits.py [checkout root]   (default: this checkout)
"""
import os
import re
import sys

FOLDERS = ["tests"]
SUFFIXES = (".h", ".cpp")
FIXED_WAIT = re.compile(
    r"\bqWait\s*\(|\bqSleep\s*\(|\bQThread::(?:u|m)?sleep\s*\(|\bsleep_(?:for|until)\s*\("
    r"|(?<![\w:.>])(?:u|nano)?sleep\s*\(")
# Checked over a whole statement, which may span lines: a timer that ends an event loop, and a wait
# for a condition that is false by construction.
TIMED_LOOP = re.compile(r"\bsingleShot\s*\((?:[^;]|\n)*?(?:QEventLoop::quit\b|\bquit\s*\(\s*\)|\bexit\s*\()")
NEVER_HOLDS = re.compile(
    r"\b(?:qWaitFor|QTRY_VERIFY(?:_WITH_TIMEOUT)?|QTRY_VERIFY2(?:_WITH_TIMEOUT)?)\s*\(\s*"
    r"(?:\[[^\]]*\]\s*(?:\(\s*\))?\s*(?:->\s*bool\s*)?\{\s*return\s+(?:false|0)\s*;\s*\}|(?:false|0)\s*[,)])")
ALLOWED = re.compile(r"//\s*fixed-wait:\s*\S")


def code_part(line):
    """The line up to a line comment; a // inside a string literal is rare enough in tests to
    ignore (it only makes the check stricter)."""
    at = line.find("//")
    return line if at < 0 else line[:at]


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    found = []
    for folder in FOLDERS:
        for base, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    lines = f.read().split("\n")
                shown = os.path.relpath(path, root)
                code = "\n".join(code_part(line) for line in lines)
                places = set()
                for number, line in enumerate(lines, 1):
                    if FIXED_WAIT.search(code_part(line)):
                        places.add(number)
                for pattern in (TIMED_LOOP, NEVER_HOLDS):
                    for m in pattern.finditer(code):
                        places.add(code.count("\n", 0, m.start()) + 1)
                for number in sorted(places):
                    line = lines[number - 1]
                    if not ALLOWED.search(line):
                        found.append(f"{shown}:{number}: {line.strip()}")
    for place in found:
        print(place)
    if found:
        print(f"{len(found)} fixed wait(s) in the tests: wait for the event instead "
              "(see tests/support/event_barrier.h)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
