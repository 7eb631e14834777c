"""darvctl, the dashboard (darvctl serve) and the Python package give the same answer for the same operation on
the same device state: a table of operations by front ends."""
from __future__ import annotations

import json
import os
import secrets
import subprocess
import urllib.error
import urllib.request
from pathlib import Path
from typing import Any, Callable, Iterator

import pytest

import darv
from conftest import PASSWORD, Sim

DARVCTL = os.path.join(os.path.dirname(os.environ.get("DARV_SIM", "")), "darvctl")
pytestmark = pytest.mark.skipif(not os.path.exists(DARVCTL), reason="no darvctl beside darv-sim")


@pytest.fixture(scope="module")
def pair() -> Iterator[Sim]:
    """Three devices of the same state: Python works on the first, darvctl on the second, the dashboard on the
    third."""
    s = Sim(count=3)
    yield s
    s.stop()


class Dashboard:
    """`darvctl serve` on a free loopback port, directed to one device, with the devices' password given."""

    def __init__(self, address: str, tmp: Path) -> None:
        self.token = secrets.token_hex(20)
        token_file = tmp / "token"
        token_file.write_text(self.token + "\n")
        self.proc = subprocess.Popen([DARVCTL, "--to", address, "serve", "--listen", "127.0.0.1:0", "--token-file",
                                      str(token_file)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        assert self.proc.stdout is not None
        self.base = self.proc.stdout.readline().strip().split("#")[0].rstrip("/")
        assert self.base.startswith("http://127.0.0.1:"), f"darvctl serve printed no URL: {self.base!r}"
        status, body = self.call("POST", "/api/password", {"password": PASSWORD})
        assert status == 200, body
        status, devices = self.call("GET", "/api/devices")
        assert status == 200 and [d["address"] for d in devices] == [address], devices
        self.device = devices[0]["id"]

    def call(self, method: str, path: str, body: Any = None) -> tuple[int, Any]:
        data = json.dumps(body).encode() if body is not None else None
        return self.send(method, path, data, "application/json")

    def send(self, method: str, path: str, data: bytes | None, content_type: str) -> tuple[int, Any]:
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"X-Darv-Token": self.token, "Content-Type": content_type})
        try:
            with urllib.request.urlopen(request, timeout=60) as reply:
                return reply.status, json.loads(reply.read() or b"null")
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"null")

    def stop(self) -> None:
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


@pytest.fixture(scope="module")
def dashboard(pair: Sim, tmp_path_factory: pytest.TempPathFactory) -> Iterator[Dashboard]:
    d = Dashboard(pair.addresses[2], tmp_path_factory.mktemp("dashboard"))
    yield d
    d.stop()


def _darvctl(*args: str) -> tuple[int, Any, str]:
    run = subprocess.run([DARVCTL, *args], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "DARV_PASSWORD": PASSWORD})
    data = None
    if run.returncode in (0, 1) and run.stdout.strip():
        data = json.loads(run.stdout)[0]["data"]
        data.pop("dry_run", None)
    return run.returncode, data, run.stderr


def _python(call: Callable[[darv.Device], Any], address: str) -> tuple[int, Any, str, int | None]:
    """darvctl's exit status for the same outcome: 0 done, 1 failed on the device, 2 refused before it; with the
    refusal's result code."""
    try:
        with darv.Device(address, password=PASSWORD) as dev:
            return 0, call(dev), "", None
    except (darv.BadArgument, darv.FileError) as e:
        return 2, None, e.message, e.code
    except darv.DarvError as e:
        return 1, e.report, e.message, e.code


def _empty(tmp: Path) -> str:
    path = tmp / "empty.bin"
    path.write_bytes(b"")
    return str(path)


# The dashboard's answer in the same terms: darvctl's exit status (a refusal is HTTP 400, a device's failure 502),
# the model's plan or report, the message and result code of a refusal.
Answer = tuple[int, Any, str, "int | None"]
DashboardCall = Callable[["Dashboard"], Answer]
NOT_OFFERED = None  # the dashboard has no such operation: the cell says so


def _refusal(status: int, body: Any) -> Answer:
    error = body["error"]
    return (2 if status == 400 else 1), None, error["message"], error["code"]


def _entry(o: dict[str, Any]) -> dict[str, Any]:
    return {"key": o["key"], **({"port": o["port"]} if o.get("port") else {})}


def _dashboard_write(document: dict[str, Any], dry_run: bool = False, with_address: bool = False) -> DashboardCall:
    """The page's write: its plan (the dry run), then its apply; the apply's outcomes as the model's report."""
    def call(d: Dashboard) -> Answer:
        query = "?with_address=1" if with_address else ""
        status, plan = d.call("POST", f"/api/devices/{d.device}/plan{query}", document)
        if status != 200:
            return _refusal(status, plan)
        if dry_run:
            return 0, plan, "", None
        status, applied = d.call("POST", f"/api/devices/{d.device}/apply{query}", document)
        if status != 200:
            return _refusal(status, applied)
        outcomes = applied["outcomes"]
        report = {"written": [_entry(o) for o in outcomes if o["ok"]],
                  "unconfirmed": [_entry(o) for o in outcomes if not o["ok"] and o.get("unconfirmed")],
                  "not_written": [_entry(o) for o in outcomes if not o["ok"] and not o.get("unconfirmed")],
                  "unchanged": plan["unchanged"], "not_writable": plan["not_writable"], "skipped": applied["skipped"],
                  "complete": all(o["ok"] for o in outcomes), "changes": plan["changes"]}
        return (0 if report["complete"] else 1), report, "", None
    return call


def _dashboard_check(key: str, value: Any) -> DashboardCall:
    """The page's check of a value before any write (POST /api/check)."""
    def call(d: Dashboard) -> Answer:
        status, body = d.call("POST", "/api/check", {"key": key, "value": value})
        return (0, body["value"], "", None) if status == 200 else _refusal(status, body)
    return call


# (name, darvctl arguments after the device, the Python call, whether darvctl's message holds Python's, the
# dashboard's call or NOT_OFFERED)
OPERATIONS: list[tuple[str, list[str], Callable[[darv.Device], Any], bool, DashboardCall | None]] = [
    ("set", ["name=front", "serial.fifo=4", "--port", "1", "--json"],
     lambda d: d.write({"name": "front", "serial.fifo": 4}, port=1), False,
     _dashboard_write({"settings": {"name": "front"}, "ports": [{"port": 1, "serial.fifo": 4}]})),
    ("set again: unchanged", ["name=front", "serial.fifo=4", "--port", "1", "--json"],
     lambda d: d.write({"name": "front", "serial.fifo": 4}, port=1), False,
     _dashboard_write({"settings": {"name": "front"}, "ports": [{"port": 1, "serial.fifo": 4}]})),
    ("dry run", ["name=other", "--dry-run", "--json"], lambda d: d.write({"name": "other"}, dry_run=True), False,
     _dashboard_write({"settings": {"name": "other"}}, dry_run=True)),
    ("JSON value", ["port.tcp-server={\"value1\": 5000}", "--port", "2", "--json"],
     lambda d: d.write({"port.tcp-server": {"value1": 5000}}, port=2), False,
     _dashboard_write({"ports": [{"port": 2, "port.tcp-server": {"value1": 5000}}]})),
    ("out of bounds", ["serial.fifo=999", "--port", "1"], lambda d: d.write({"serial.fifo": 999}, port=1), True,
     _dashboard_write({"ports": [{"port": 1, "serial.fifo": 999}]})),
    ("out of bounds, dry run", ["serial.fifo=999", "--port", "1", "--dry-run"],
     lambda d: d.write({"serial.fifo": 999}, port=1, dry_run=True), True,
     _dashboard_write({"ports": [{"port": 1, "serial.fifo": 999}]}, dry_run=True)),
    # A port key without a port: the page's settings document names each port's keys under that port.
    ("no port", ["port.tcp-server={\"value1\": 5000}"], lambda d: d.write({"port.tcp-server": {"value1": 5000}}),
     False, NOT_OFFERED),
    # The page changes no secret: its check refuses one as the others do.
    ("a secret", ["password=newpass"], lambda d: d.write({"password": "newpass"}), True,
     _dashboard_check("password", "newpass")),
    ("loopback address", ["ip=127.0.0.1"], lambda d: d.write({"ip": "127.0.0.1"}), True,
     _dashboard_write({"settings": {"ip": "127.0.0.1"}}, with_address=True)),
    ("multicast address", ["ip=224.0.0.5"], lambda d: d.write({"ip": "224.0.0.5"}), True,
     _dashboard_write({"settings": {"ip": "224.0.0.5"}}, with_address=True)),
]


@pytest.mark.parametrize("args, call, same_message, page", [o[1:] for o in OPERATIONS],
                         ids=[o[0] for o in OPERATIONS])
def test_the_same_write_gives_the_same_answer(pair: Sim, dashboard: Dashboard, args: list[str],
                                              call: Callable[[darv.Device], Any], same_message: bool,
                                              page: DashboardCall | None) -> None:
    theirs = _darvctl("set", pair.addresses[1], *args)
    mine = _python(call, pair.addresses[0])
    assert (mine[0], mine[1]) == (theirs[0], theirs[1]), (mine, theirs)
    if same_message:
        assert mine[2] and mine[2] in theirs[2]
    assert "newpass" not in theirs[2] + mine[2]
    if page is NOT_OFFERED:
        return
    board = page(dashboard)
    assert (board[0], board[1]) == (mine[0], mine[1]), (board, mine)
    if mine[0] != 0:
        assert board[3] == mine[3], (board, mine)  # the same refusal by its result code
    if same_message:
        assert mine[2] in board[2], (board, mine)
    assert "newpass" not in board[2]


def _dashboard_upload(name: str, data: bytes) -> DashboardCall:
    """The page's upgrade: the file's bytes uploaded (POST /api/upgrades)."""
    def call(d: Dashboard) -> Answer:
        status, body = _upload(d, f"/api/upgrades?devices={d.device}&kind=auto&name={name}", data)
        return (0, body, "", None) if status == 202 else _refusal(status, body)
    return call


def _upload(d: Dashboard, path: str, data: bytes) -> tuple[int, Any]:
    return d.send("POST", path, data, "application/octet-stream")


# The page uploads a file's bytes (a folder is no file to choose), and names devices by the ids of the server's
# own search (an address is darvctl's argument when the server starts).
REFUSALS: dict[str, DashboardCall | None] = {
    "empty file": _dashboard_upload("empty.bin", b""),
    "folder": NOT_OFFERED,
    "octal address": NOT_OFFERED,
    "short address": NOT_OFFERED,
}


@pytest.mark.parametrize("what", list(REFUSALS))
def test_the_same_refusal_before_any_device(pair: Sim, dashboard: Dashboard, tmp_path: Path, what: str) -> None:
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
    page = REFUSALS[what]
    if page is NOT_OFFERED:
        return
    board = page(dashboard)
    assert board[0] == 2 and "empty" in board[2], board
    status, jobs = dashboard.call("GET", "/api/upgrades")
    assert status == 200 and not jobs, jobs  # refused before any device: no upgrade began


def test_the_same_refusal_of_an_empty_upload(pair: Sim, dashboard: Dashboard, tmp_path: Path) -> None:
    with pytest.raises(darv.FileError) as e:
        with darv.Device(pair.addresses[0], password=PASSWORD) as dev:
            dev.upgrade(_empty(tmp_path))
    board = _dashboard_upload("empty.bin", b"")(dashboard)
    assert board[3] == e.value.code, (board, e.value.code)


def test_the_same_read(pair: Sim, dashboard: Dashboard) -> None:
    # The identity area as the page reads it, key by key as darvctl and Python read them.
    status, page = dashboard.call("GET", f"/api/devices/{dashboard.device}/settings?area=identity")
    assert status == 200 and not page["errors"], page
    names = ["name", "watchdog", "debug", "console"]
    run = subprocess.run([DARVCTL, "get", "--json", pair.addresses[1], *names], capture_output=True, text=True,
                         timeout=60, env={**os.environ, "DARV_PASSWORD": PASSWORD})
    assert run.returncode == 0, run.stderr
    theirs = json.loads(run.stdout)[0]["data"]
    with darv.Device(pair.addresses[0], password=PASSWORD) as dev:
        mine = {k: dev.get(k) for k in names}
    assert mine == {k: theirs[k] for k in names} == {k: page["values"][k] for k in names}, (mine, theirs, page)


def test_the_same_export(pair: Sim, dashboard: Dashboard) -> None:
    run = subprocess.run([DARVCTL, "export", pair.addresses[1]], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "DARV_PASSWORD": PASSWORD})
    assert run.returncode == 0, run.stderr
    theirs = json.loads(run.stdout)
    with darv.Device(pair.addresses[0], password=PASSWORD) as dev:
        mine = dev.export()
    status, board = dashboard.call("GET", f"/api/devices/{dashboard.device}/export")
    assert status == 200, board
    assert mine["left_out"] == theirs["left_out"] == board["left_out"] and set(mine) == set(theirs) == set(board)
    assert mine["device"].keys() == theirs["device"].keys() == board["device"].keys()
