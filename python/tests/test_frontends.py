"""darvctl and the Python package give the same answer for the same operation on the same device state."""
from __future__ import annotations

import json
import os
import subprocess
from pathlib import Path
from typing import Any, Callable, Iterator

import pytest

import darv
from conftest import PASSWORD, Sim

DARVCTL = os.path.join(os.path.dirname(os.environ.get("DARV_SIM", "")), "darvctl")
pytestmark = pytest.mark.skipif(not os.path.exists(DARVCTL), reason="no darvctl beside darv-sim")


@pytest.fixture(scope="module")
def pair() -> Iterator[Sim]:
    """Two devices of the same state: darvctl works on the second, Python on the first."""
    s = Sim(count=2)
    yield s
    s.stop()


def _darvctl(*args: str) -> tuple[int, Any, str]:
    run = subprocess.run([DARVCTL, *args], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "DARV_PASSWORD": PASSWORD})
    data = None
    if run.returncode in (0, 1) and run.stdout.strip():
        data = json.loads(run.stdout)[0]["data"]
        data.pop("dry_run", None)
    return run.returncode, data, run.stderr


def _python(call: Callable[[darv.Device], Any], address: str) -> tuple[int, Any, str]:
    """darvctl's exit status for the same outcome: 0 done, 1 failed on the device, 2 refused before it."""
    try:
        with darv.Device(address, password=PASSWORD) as dev:
            return 0, call(dev), ""
    except (darv.BadArgument, darv.FileError) as e:
        return 2, None, e.message
    except darv.DarvError as e:
        return 1, e.report, e.message


def _empty(tmp: Path) -> str:
    path = tmp / "empty.bin"
    path.write_bytes(b"")
    return str(path)


# (darvctl arguments after the device, the Python call, whether darvctl's message holds Python's)
OPERATIONS: list[tuple[str, list[str], Callable[[darv.Device], Any], bool]] = [
    ("set", ["name=front", "serial.fifo=4", "--port", "1", "--json"],
     lambda d: d.write({"name": "front", "serial.fifo": 4}, port=1), False),
    ("set again: unchanged", ["name=front", "serial.fifo=4", "--port", "1", "--json"],
     lambda d: d.write({"name": "front", "serial.fifo": 4}, port=1), False),
    ("dry run", ["name=other", "--dry-run", "--json"], lambda d: d.write({"name": "other"}, dry_run=True), False),
    ("JSON value", ["port.tcp-server={\"value1\": 5000}", "--port", "2", "--json"],
     lambda d: d.write({"port.tcp-server": {"value1": 5000}}, port=2), False),
    ("out of bounds", ["serial.fifo=999", "--port", "1"], lambda d: d.write({"serial.fifo": 999}, port=1), True),
    ("out of bounds, dry run", ["serial.fifo=999", "--port", "1", "--dry-run"],
     lambda d: d.write({"serial.fifo": 999}, port=1, dry_run=True), True),
    ("no port", ["port.tcp-server={\"value1\": 5000}"], lambda d: d.write({"port.tcp-server": {"value1": 5000}}),
     False),
    ("a secret", ["password=newpass"], lambda d: d.write({"password": "newpass"}), True),
    ("loopback address", ["ip=127.0.0.1"], lambda d: d.write({"ip": "127.0.0.1"}), True),
    ("multicast address", ["ip=224.0.0.5"], lambda d: d.write({"ip": "224.0.0.5"}), True),
]


@pytest.mark.parametrize("args, call, same_message", [o[1:] for o in OPERATIONS], ids=[o[0] for o in OPERATIONS])
def test_the_same_write_gives_the_same_answer(pair: Sim, args: list[str], call: Callable[[darv.Device], Any],
                                              same_message: bool) -> None:
    theirs = _darvctl("set", pair.addresses[1], *args)
    mine = _python(call, pair.addresses[0])
    assert (mine[0], mine[1]) == (theirs[0], theirs[1]), (mine, theirs)
    if same_message:
        assert mine[2] and mine[2] in theirs[2]
    assert "newpass" not in theirs[2] + mine[2]


@pytest.mark.parametrize("what", ["empty file", "folder", "octal address", "short address"])
def test_the_same_refusal_before_any_device(pair: Sim, tmp_path: Path, what: str) -> None:
    empty = _empty(tmp_path)

    def upgrade(path: str | Path) -> None:
        with darv.Device(pair.addresses[0], password=PASSWORD) as dev:
            dev.upgrade(path)

    darvctl_args, call = {
        "empty file": (["upgrade", pair.addresses[1], empty], lambda: upgrade(empty)),
        "folder": (["upgrade", pair.addresses[1], str(tmp_path)], lambda: upgrade(tmp_path)),
        "octal address": (["get", "127.0.1.010", "name"], lambda: darv.Device("127.0.1.010")),
        "short address": (["get", "127.1", "name"], lambda: darv.Device("127.1")),
    }[what]
    status, _, message = _darvctl(*darvctl_args)
    with pytest.raises((darv.BadArgument, darv.FileError)) as e:
        call()
    assert status == 2 and e.value.message in message


def test_the_same_export(pair: Sim) -> None:
    run = subprocess.run([DARVCTL, "export", pair.addresses[1]], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "DARV_PASSWORD": PASSWORD})
    assert run.returncode == 0, run.stderr
    theirs = json.loads(run.stdout)
    with darv.Device(pair.addresses[0], password=PASSWORD) as dev:
        mine = dev.export()
    assert mine["left_out"] == theirs["left_out"] and set(mine) == set(theirs)
    assert mine["device"].keys() == theirs["device"].keys()
