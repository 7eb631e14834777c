"""Fixtures: the collection built and installed offline, darv-sim processes, ansible-playbook runs.

Set up by tests/cmake/ansible.cmake: DARV_LIBRARY_PATH names the build's lib/,
DARV_SIM the darv-sim program, DARV_SOURCE_DIR the source tree.
"""
from __future__ import annotations

import json
import os
import subprocess
import sys
from pathlib import Path
from typing import Any, Callable, Iterator

import pytest

SOURCE_DIR = Path(os.environ.get("DARV_SOURCE_DIR", Path(__file__).resolve().parents[2]))
sys.path.insert(0, str(SOURCE_DIR / "python"))
sys.path.insert(0, str(SOURCE_DIR / "tests" / "support"))

from simprocess import SimProcess, refuse_machine_namespace  # noqa: E402

PASSWORD = "Pw-7c1e-fleet"
PYTHON = "/usr/bin/python3"  # Debian's, where Debian's ansible-core lives


def pytest_configure(config: pytest.Config) -> None:
    # darv-sim binds loopback addresses and the inventory plugin may broadcast.
    refuse_machine_namespace()


_next_subnet = [40]


class Sim(SimProcess):
    """One darv-sim process with `count` devices on 127.0.N.2 upwards; its output lines are kept."""

    def __init__(self, *args: str, count: int = 1, password: str = PASSWORD) -> None:
        prefix = f"127.0.{_next_subnet[0]}"
        _next_subnet[0] += 1
        self.addresses = [f"{prefix}.{2 + i}" for i in range(count)]
        super().__init__(["--count", str(count), "--base", self.addresses[0], "--password", password, "--events",
                          *args])

    def logins(self, address: str) -> int:
        """How many logins the device has seen (darv-sim's --events lines)."""
        return sum(1 for e in self.events_of(address) if e.startswith("login "))


@pytest.fixture
def make_sim() -> Iterator[Callable[..., Sim]]:
    started: list[Sim] = []

    def make(*args: str, count: int = 1, password: str = PASSWORD) -> Sim:
        s = Sim(*args, count=count, password=password)
        started.append(s)
        return s

    yield make
    for s in started:
        s.stop()


@pytest.fixture(scope="session")
def home(tmp_path_factory: pytest.TempPathFactory) -> Path:
    """A private home for Ansible, with the collection built from ansible/ and installed offline into it."""
    home = tmp_path_factory.mktemp("ansible-home")
    out = tmp_path_factory.mktemp("collection")
    wrapper = home / "python"
    wrapper.write_text(PYTHON_WRAPPER)
    wrapper.chmod(0o755)
    env = ansible_env(home)
    subprocess.run(["ansible-galaxy", "collection", "build", str(SOURCE_DIR / "ansible"), "--output-path", str(out)],
                   check=True, env=env, capture_output=True, text=True)
    archives = list(out.glob("darv-devices-*.tar.gz"))
    assert len(archives) == 1, archives
    subprocess.run(["ansible-galaxy", "collection", "install", "--offline", "-p", str(home / "collections"),
                    str(archives[0])], check=True, env=env, capture_output=True, text=True)
    assert (home / "collections" / "ansible_collections" / "darv" / "devices" / "plugins" / "modules").is_dir()
    return home


# The modules' Python. A darv library built with ASan loads only into a process whose runtime came first
# (DARV_PRELOAD, from the CMake test); Ansible's own processes run without it, as ASan breaks their crypt().
PYTHON_WRAPPER = f"""#!/bin/sh
if [ -n "$DARV_PRELOAD" ]; then LD_PRELOAD=$DARV_PRELOAD; export LD_PRELOAD; fi
exec {PYTHON} "$@"
"""


def ansible_env(home: Path, preload: bool = False) -> dict[str, str]:
    """The environment of an Ansible command; with `preload` one that loads the darv library in its own process."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    if preload and env.get("DARV_PRELOAD"):
        env["LD_PRELOAD"] = env["DARV_PRELOAD"]
    (home / "tmp").mkdir(parents=True, exist_ok=True)
    env.update(HOME=str(home), ANSIBLE_HOME=str(home), ANSIBLE_LOCAL_TEMP=str(home / "tmp"),
               ANSIBLE_REMOTE_TEMP=str(home / "tmp"), ANSIBLE_COLLECTIONS_PATH=str(home / "collections"),
               ANSIBLE_NOCOLOR="1", ANSIBLE_FORCE_COLOR="0", ANSIBLE_HOST_KEY_CHECKING="False",
               ANSIBLE_RETRY_FILES_ENABLED="False", ANSIBLE_PYTHON_INTERPRETER=str(home / "python"),
               XDG_CACHE_HOME=str(home / "cache"), PYTHONPATH=str(SOURCE_DIR / "python"))
    env.pop("DARV_PASSWORD", None)
    return env


def inventory(path: Path, hosts: dict[str, str], groups: dict[str, list[str]] | None = None) -> Path:
    """A YAML inventory: host name -> device address; every host runs on the control node."""
    doc: dict[str, Any] = {"all": {"vars": {"ansible_connection": "local"},
                                   "hosts": {h: {"darv_address": a} for h, a in hosts.items()}}}
    if groups:
        doc["all"]["children"] = {g: {"hosts": {h: None for h in members}} for g, members in groups.items()}
    path.write_text(json.dumps(doc))  # JSON is YAML
    return path


class Run:
    def __init__(self, proc: subprocess.CompletedProcess[str], results: Path) -> None:
        self.rc = proc.returncode
        self.output = proc.stdout + proc.stderr
        self.doc: dict[str, Any] | None = None
        if results.exists():
            self.doc = json.loads(results.read_text())

    def results(self, task: str) -> dict[str, dict[str, Any]]:
        """host -> result of the last task of that name."""
        assert self.doc is not None, self.output
        for t in reversed(self.doc["tasks"]):
            if t["name"] == task:
                return dict(t["hosts"])
        raise AssertionError(f"no task {task!r} ran:\n{self.output}")

    def stats(self) -> dict[str, dict[str, int]]:
        assert self.doc is not None, self.output
        return dict(self.doc["stats"])


@pytest.fixture
def play(home: Path, tmp_path: Path) -> Callable[..., Run]:
    """Runs ansible-playbook on a playbook text (YAML) and an inventory file, its results recorded."""
    runs = [0]

    def run(playbook: str, inv: Path, *args: str, timeout: float = 240) -> Run:
        runs[0] += 1
        path = tmp_path / f"play{runs[0]}.yml"
        path.write_text(playbook)
        results = tmp_path / f"results{runs[0]}.json"
        env = ansible_env(home)
        env.update(ANSIBLE_CALLBACK_PLUGINS=str(Path(__file__).parent / "callback"), ANSIBLE_CALLBACKS_ENABLED="results",
                   DARV_ANSIBLE_RESULTS=str(results))
        proc = subprocess.run(["ansible-playbook", "-i", str(inv), str(path), *args], env=env, capture_output=True,
                              text=True, timeout=timeout, cwd=tmp_path)
        return Run(proc, results)

    return run
