"""darv-sim as a child process, for the Python and Ansible test trees.

Its output lines (the device table, "ready", --events lines) are read on a
thread of their own and kept, so a test can wait for a line without racing
the pipe.
"""
from __future__ import annotations

import os
import signal
import subprocess
import sys
import threading
import time
from typing import Callable

import pytest


def _same(a: str, b: str) -> bool | None:
    try:
        x, y = os.stat(a), os.stat(b)
    except OSError:
        return None
    return (x.st_dev, x.st_ino) == (y.st_dev, y.st_ino)


def refuse_machine_namespace() -> None:
    """The tests bind loopback addresses and broadcast: never in the machine's own network namespace."""
    if not sys.platform.startswith("linux"):
        return
    same = _same("/proc/self/ns/net", "/proc/1/ns/net")
    if same is None:
        same = _same("/proc/self/ns/net", f"/proc/{os.getppid()}/ns/net")
    if same is not False:
        raise pytest.UsageError("refusing to run in the machine's own network namespace; "
                                "run through tests/support/isolated.sh or the test command")


class SimProcess:
    """One darv-sim process started with `args`; waits for its "ready" line."""

    def __init__(self, args: list[str]) -> None:
        program = os.environ.get("DARV_SIM")
        if not program:
            pytest.skip("DARV_SIM is not set (run through the CMake test)")
        self.lines: list[str] = []  # every output line so far
        self._ended = False
        self._changed = threading.Condition()
        self.proc = subprocess.Popen([program, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        self.wait_line(lambda line: line == "ready", 20)

    def _read(self) -> None:
        assert self.proc.stdout is not None
        for line in self.proc.stdout:
            with self._changed:
                self.lines.append(line.rstrip("\n"))
                self._changed.notify_all()
        with self._changed:
            self._ended = True
            self._changed.notify_all()

    def wait_line(self, match: Callable[[str], bool], timeout: float) -> str:
        """The first output line (since the start) for which match(line) holds; fails after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for line in self.lines:
                    if match(line):
                        return line
                left = deadline - time.monotonic()
                if self._ended:
                    raise AssertionError(f"darv-sim ended ({self.proc.poll()}) without such a line")
                if left <= 0:
                    raise AssertionError(f"darv-sim printed no such line in {timeout} s")
                self._changed.wait(left)

    def events_of(self, address: str) -> list[str]:
        """The --events lines of one device so far, without the address."""
        with self._changed:
            return [line.split(" ", 1)[1] for line in self.lines if line.startswith(address + " ")]

    def stop(self) -> None:
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
