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
import sys
from pathlib import Path
from typing import Any, Callable, Iterator

import pytest

SOURCE_DIR = Path(os.environ.get("DARV_SOURCE_DIR", Path(__file__).resolve().parents[2]))
sys.path.insert(0, str(SOURCE_DIR / "python"))
sys.path.insert(0, str(SOURCE_DIR / "tests" / "support"))

from simprocess import SimProcess, refuse_machine_namespace  # noqa: E402


def pytest_configure(config: pytest.Config) -> None:
    refuse_machine_namespace()


PASSWORD = "secret"
# Each simulator of the session on addresses of its own: 127.0.N.2 upwards.
_next_subnet = [10]


class Sim(SimProcess):
    """One darv-sim process; its output lines are collected (``--events`` lines among them)."""

    def __init__(self, *args: str, count: int = 1, password: str = PASSWORD, state: Path | None = None) -> None:
        self.base = peek_base()
        _next_subnet[0] += 1 + (count + 1) // 256  # a large fleet runs on into the next /24s
        first = ipaddress.IPv4Address(self.base)
        self.addresses = [str(first + i) for i in range(count)]
        extra = ["--state", str(state)] if state is not None else []
        super().__init__(["--count", str(count), "--base", self.base, "--password", password, "--events", *extra,
                          *args])

    def events(self, address: str, what: str, n: int | None = None, timeout: float = 10) -> str:
        """Waits for darv-sim's --events line "ADDRESS WHAT N" (any N when not given)."""
        prefix = f"{address} {what} "
        return self.wait_line(lambda line: line == f"{prefix}{n}" if n is not None else line.startswith(prefix),
                              timeout)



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
