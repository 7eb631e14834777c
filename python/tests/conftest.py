"""Fixtures: darv-sim as a process on loopback addresses of the test's own network namespace.

The run is set up by the CMake test (tests/cmake/python.cmake): DARV_LIBRARY_PATH
names the build's lib/, DARV_SIM the darv-sim program, DARV_SOURCE_DIR the
source tree, DARV_GENERATED_INCLUDE the build's generated headers and DARV_CC
the C compiler.
"""
from __future__ import annotations

import ipaddress
import json
import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path
from typing import Any, Callable, Iterator

import pytest

SOURCE_DIR = Path(os.environ.get("DARV_SOURCE_DIR", Path(__file__).resolve().parents[2]))
sys.path.insert(0, str(SOURCE_DIR / "python"))


def _same(a: str, b: str) -> bool | None:
    try:
        x, y = os.stat(a), os.stat(b)
    except OSError:
        return None
    return (x.st_dev, x.st_ino) == (y.st_dev, y.st_ino)


def _in_own_namespace() -> bool:
    same = _same("/proc/self/ns/net", "/proc/1/ns/net")
    if same is None:
        same = _same("/proc/self/ns/net", f"/proc/{os.getppid()}/ns/net")
    return same is False


def pytest_configure(config: pytest.Config) -> None:
    # The tests broadcast and bind loopback addresses: never in the machine's own namespace.
    if sys.platform.startswith("linux") and not _in_own_namespace():
        raise pytest.UsageError("refusing to run in the machine's own network namespace; "
                                "run through tests/support/isolated.sh or the test command")


PASSWORD = "secret"
# Each simulator of the session on addresses of its own: 127.0.N.2 upwards.
_next_subnet = [10]


class Sim:
    """One darv-sim process; its output lines are collected (``--events`` lines among them)."""

    def __init__(self, *args: str, count: int = 1, password: str = PASSWORD, state: Path | None = None) -> None:
        program = os.environ.get("DARV_SIM")
        if not program:
            pytest.skip("DARV_SIM is not set (run through the CMake test)")
        self.base = peek_base()
        _next_subnet[0] += 1 + (count + 1) // 256  # a large fleet runs on into the next /24s
        first = ipaddress.IPv4Address(self.base)
        self.addresses = [str(first + i) for i in range(count)]
        self.lines: list[str] = []  # every output line so far
        self._ended = False
        self._changed = threading.Condition()
        extra = ["--state", str(state)] if state is not None else []
        self.proc = subprocess.Popen([program, "--count", str(count), "--base", self.base, "--password", password,
                                      "--events", *extra, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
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

    def events(self, address: str, what: str, n: int | None = None, timeout: float = 10) -> str:
        """Waits for darv-sim's --events line "ADDRESS WHAT N" (any N when not given)."""
        prefix = f"{address} {what} "
        return self.wait_line(lambda line: line == f"{prefix}{n}" if n is not None else line.startswith(prefix),
                              timeout)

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



def state_file(path: Path, devices: dict[str, Any]) -> Path:
    """A darv-sim state file: {address: state} for the devices that get one."""
    path.write_text(json.dumps({"devices": [{"address": a, "state": s} for a, s in devices.items()]}))
    return path


def peek_base() -> str:
    """The base address the next Sim will take."""
    return f"127.0.{_next_subnet[0]}.2"


@pytest.fixture
def make_sim() -> Iterator[Callable[..., Sim]]:
    """Starts simulators with the given darv-sim arguments; all are stopped after the test."""
    started: list[Sim] = []

    def make(*args: str, count: int = 1, password: str = PASSWORD, state: Path | None = None) -> Sim:
        s = Sim(*args, count=count, password=password, state=state)
        started.append(s)
        return s

    yield make
    for s in started:
        s.stop()


@pytest.fixture
def sim(make_sim: Callable[..., Sim]) -> Sim:
    """One simulated device with the password PASSWORD."""
    return make_sim()
