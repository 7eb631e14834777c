"""The collection under the real ansible-playbook against darv-sim: fleets, idempotence, check and diff, failures."""
from __future__ import annotations

import json
import re
import subprocess
from pathlib import Path
from typing import Any, Callable

import darv
import pytest
from conftest import PASSWORD, Run, Sim, ansible_env, inventory

CONNECT = """\
        address: "{{ darv_address | default(ansible_host) }}"
        password: "{{ darv_password }}"
"""

SET_PLAY = """\
- name: Fleet settings
  hosts: all
  gather_facts: false
  vars:
    darv_password: %(password)s
  tasks:
    - name: Settings
      darv.devices.settings:
%(connect)s        port: "1"
        settings:
          name: "{{ inventory_hostname }}"
          time-server: %(server)s
          port.tcp-server:
            value1: %(tcp)d
"""


def set_play(server: str, tcp: int) -> str:
    return SET_PLAY % {"password": PASSWORD, "connect": CONNECT, "server": server, "tcp": tcp}


def hosts_of(sim: Sim) -> dict[str, str]:
    return {f"dev{i + 1:02d}": a for i, a in enumerate(sim.addresses)}


def held(address: str) -> tuple[Any, Any, Any]:
    with darv.Device(address) as dev:
        return dev.get("name"), dev.get("time-server"), dev.get("port.tcp-server", port=1)


def test_fleet_of_20_changed_then_unchanged_then_checked(make_sim: Callable[..., Sim], play: Callable[..., Run],
                                                         tmp_path: Path) -> None:
    sim = make_sim("--ports", "2", count=20)
    hosts = hosts_of(sim)
    inv = inventory(tmp_path / "hosts.yml", hosts)
    before = {h: held(a) for h, a in hosts.items()}
    port2 = {}
    for h, a in hosts.items():
        with darv.Device(a) as dev:
            port2[h] = dev.get("port.tcp-server", port=2)

    first = play(set_play("time.example.org", 4100), inv, "--forks", "10")
    assert first.rc == 0, first.output
    results = first.results("Settings")
    assert sorted(results) == sorted(hosts)
    for host, address in hosts.items():
        r = results[host]
        assert r["changed"] is True, r
        assert {(w["key"], w.get("port", 0)) for w in r["report"]["written"]} == {("name", 0), ("time-server", 0),
                                                                          ("port.tcp-server", 1)}
        name, server, tcp = held(address)
        assert (name, server, tcp["value1"]) == (host, "time.example.org", 4100)
        # The partial record kept the device's other fields.
        assert {k: v for k, v in tcp.items() if k != "value1"} == {k: v for k, v in before[host][2].items()
                                                                   if k != "value1"}
        with darv.Device(address) as dev:
            assert dev.get("port.tcp-server", port=2) == port2[host]  # not touched

    again = play(set_play("time.example.org", 4100), inv, "--forks", "10")
    assert again.rc == 0, again.output
    for host, r in again.results("Settings").items():
        assert r["changed"] is False, r
        assert r["report"]["written"] == [] and len(r["report"]["unchanged"]) == 3
    assert all(s["changed"] == 0 for s in again.stats().values())

    logins = {a: sim.logins(a) for a in hosts.values()}
    checked = play(set_play("ntp.example.com", 4200), inv, "--forks", "10", "--check", "--diff")
    assert checked.rc == 0, checked.output
    for host, r in checked.results("Settings").items():
        assert r["changed"] is True
        assert r["diff"]["before"] == {"settings": {"time-server": "time.example.org"},
                                       "ports": {"1": {"port.tcp-server": before[host][2] | {"value1": 4100}}}}
        assert r["diff"]["after"] == {"settings": {"time-server": "ntp.example.com"},
                                      "ports": {"1": {"port.tcp-server": before[host][2] | {"value1": 4200}}}}
        assert r["report"]["written"] == []
    # The diff is shown, and nothing was written.
    assert checked.output.count('-        "time-server": "time.example.org"') == 20, checked.output
    for host, address in hosts.items():
        assert held(address)[1:] == ("time.example.org", before[host][2] | {"value1": 4100})
    assert all(sim.logins(a) <= logins[a] + 1 for a in hosts.values())


def test_silent_device_fails_only_its_own_host(make_sim: Callable[..., Sim], play: Callable[..., Run],
                                               tmp_path: Path) -> None:
    sim = make_sim("--silent", "2", count=3)
    hosts = hosts_of(sim)
    run = play(set_play("time.example.org", 4100), inventory(tmp_path / "hosts.yml", hosts), "--forks", "3")
    assert run.rc != 0
    stats = run.stats()
    assert stats["dev02"]["failures"] == 1 and stats["dev02"]["changed"] == 0
    for host in ("dev01", "dev03"):
        assert stats[host]["failures"] == 0 and stats[host]["changed"] == 1, stats
        assert held(hosts[host])[1] == "time.example.org"
    failed = run.results("Settings")["dev02"]
    assert failed["error"]["name"] == "DSC_ETIMEOUT", failed


def test_refused_write_names_what_was_written(make_sim: Callable[..., Sim], play: Callable[..., Run],
                                              tmp_path: Path) -> None:
    # Command 27 sets the time server: the name before it is written, the port key after it is not.
    sim = make_sim("--refuse", "27")
    run = play(set_play("time.example.org", 4100), inventory(tmp_path / "hosts.yml", hosts_of(sim)))
    assert run.rc != 0
    r = run.results("Settings")["dev01"]
    assert r["status"] == "failed"
    report = r["report"]
    assert [e["key"] for e in report["written"]] == ["name"]
    assert [(e["key"], e.get("port", 0)) for e in report["not_written"]] == [("time-server", 0), ("port.tcp-server", 1)]
    assert r["changed"] is True
    assert "written: name;" in r["msg"] and "not written: time-server, port.tcp-server port 1" in r["msg"], r["msg"]
    assert held(sim.addresses[0])[:2] == ("dev01", "time.example.net")


@pytest.mark.parametrize("task, args, message", [
    ("darv.devices.settings", {"settings": {"port.tcp-server": {"value1": 4100}}}, "port"),
    ("darv.devices.settings", {"settings": {"serial.fifo": 999}, "port": "1"}, "999"),
    ("darv.devices.settings", {"settings": {"no-such-key": 1}}, "no-such-key"),
    ("darv.devices.settings", {"settings": {"name": "x"}, "port": "many"}, "port"),
    ("darv.devices.password", {"new_password": ""}, "empty"),
])
def test_refused_before_anything_is_written(make_sim: Callable[..., Sim], play: Callable[..., Run], tmp_path: Path,
                                            task: str, args: dict[str, Any], message: str) -> None:
    sim = make_sim()
    body = "\n".join("        %s: %s" % (k, json.dumps(v)) for k, v in args.items())
    playbook = ("- name: Refused\n  hosts: all\n  gather_facts: false\n  vars:\n    darv_password: %s\n  tasks:\n"
                "    - name: Task\n      %s:\n%s%s\n") % (PASSWORD, task, CONNECT, body)
    run = play(playbook, inventory(tmp_path / "hosts.yml", hosts_of(sim)))
    r = run.results("Task")["dev01"]
    assert r["status"] == "failed" and message in r["msg"], r
    assert r.get("report", {}).get("written", []) == []
    assert held(sim.addresses[0])[0] == "darv-sim"


def test_vvv_output_never_holds_a_password(make_sim: Callable[..., Sim], play: Callable[..., Run],
                                           tmp_path: Path) -> None:
    sim = make_sim(count=2)
    new = "Nw-93ab-changed"
    pw_file = tmp_path / "pw"
    pw_file.write_text(PASSWORD + "\n")
    playbook = f"""\
- name: Secrets
  hosts: all
  gather_facts: false
  vars:
    darv_password: {PASSWORD}
  tasks:
    - name: Info with a login
      darv.devices.info:
{CONNECT}    - name: Settings from a password file
      darv.devices.settings:
        address: "{{{{ darv_address }}}}"
        password_file: {pw_file}
        settings:
          name: renamed
      diff: true
    - name: New password
      darv.devices.password:
{CONNECT}        new_password: {new}
    - name: Old password refused now
      darv.devices.info:
{CONNECT}      ignore_errors: true
"""
    run = play(playbook, inventory(tmp_path / "hosts.yml", hosts_of(sim)), "-vvv")
    assert run.rc == 0, run.output
    assert run.results("New password")["dev01"]["confirmed"] is True
    assert run.results("Old password refused now")["dev01"]["status"] == "failed"
    assert "did not set no_log" not in run.output
    for secret in (PASSWORD, new):
        assert secret not in run.output
        assert secret not in json.dumps(run.doc)
    with darv.Device(sim.addresses[0], password=new) as dev:
        assert dev.get("name") == "renamed"


def test_modules_idempotent_and_check_mode(make_sim: Callable[..., Sim], play: Callable[..., Run],
                                           tmp_path: Path) -> None:
    sim = make_sim(count=2)
    a, b = sim.addresses
    with darv.Device(a, password=PASSWORD) as dev:
        fleet = {"format": "darv-fleet", "version": 1, "devices": {dev.record.mac: dev.export()}}
    section = fleet["devices"][next(iter(fleet["devices"]))]
    section["settings"]["name"] = "restored"
    section["ports"][0]["serial.name"] = "line A"
    (tmp_path / "fleet.json").write_text(json.dumps(fleet))
    firmware = tmp_path / "firmware.bin"
    firmware.write_bytes(bytes(range(256)) * 64)
    empty = tmp_path / "empty.bin"
    empty.write_bytes(b"")
    playbook = f"""\
- name: Modules
  hosts: dev01
  gather_facts: false
  vars:
    darv_password: {PASSWORD}
  tasks:
    - name: Import
      darv.devices.import:
{CONNECT}        src: {tmp_path / 'fleet.json'}
    - name: Import again
      darv.devices.import:
{CONNECT}        src: {tmp_path / 'fleet.json'}
    - name: Upgrade of an empty file
      darv.devices.upgrade:
{CONNECT}        src: {empty}
      ignore_errors: true
    - name: Upgrade already installed
      darv.devices.upgrade:
{CONNECT}        src: {firmware}
        installed_key: name
        installed_value: restored
    - name: Upgrade
      darv.devices.upgrade:
{CONNECT}        src: {firmware}
    - name: Restart
      darv.devices.restart:
{CONNECT}        wait: true
        wait_timeout: 30
    - name: Same password
      darv.devices.password:
{CONNECT}        new_password: {PASSWORD}
- name: Import on a device the fleet file does not know
  hosts: dev02
  gather_facts: false
  vars:
    darv_password: {PASSWORD}
  tasks:
    - name: Import elsewhere
      darv.devices.import:
{CONNECT}        src: {tmp_path / 'fleet.json'}
"""
    run = play(playbook, inventory(tmp_path / "hosts.yml", hosts_of(sim)))
    first = run.results("Import")["dev01"]
    assert first["changed"] is True and first["status"] == "ok", first
    assert {(c["key"], c.get("port", 0)) for c in first["changes"]} == {("name", 0), ("serial.name", 1)}
    assert run.results("Import again")["dev01"]["changed"] is False
    refused = run.results("Upgrade of an empty file")["dev01"]
    assert refused["status"] == "failed" and "empty" in refused["msg"]
    assert run.results("Upgrade already installed")["dev01"]["changed"] is False
    assert run.results("Upgrade")["dev01"]["changed"] is True
    assert run.results("Restart")["dev01"]["changed"] is True and "elapsed" in run.results("Restart")["dev01"]
    assert run.results("Same password")["dev01"]["changed"] is False
    elsewhere = run.results("Import elsewhere")["dev02"]
    assert elsewhere["status"] == "failed" and "no section" in elsewhere["msg"]
    with darv.Device(a) as dev:
        assert (dev.get("name"), dev.get("serial.name", port=1)) == ("restored", "line A")
    with darv.Device(b) as dev:
        assert dev.get("name") == "darv-sim"


def test_example_playbook_sets_the_fleet_and_upgrades_one_group(make_sim: Callable[..., Sim],
                                                                play: Callable[..., Run], tmp_path: Path) -> None:
    sim = make_sim(count=4)
    pw = tmp_path / "fleet.pw"
    pw.write_text(PASSWORD + "\n")
    hosts = hosts_of(sim)
    inv = inventory(tmp_path / "hosts.yml", hosts, {"north": ["dev01", "dev02"], "south": ["dev03", "dev04"]})
    firmware = tmp_path / "firmware.bin"
    firmware.write_bytes(b"\x5a" * 4096)
    example = (Path(__file__).resolve().parents[2] / "ansible" / "playbooks" / "fleet.yml").read_text()
    run = play(example, inv, "-e", f"darv_password_file={pw} darv_firmware={firmware}")
    assert run.rc == 0, run.output
    assert sorted(run.results("Upgrade the firmware")) == ["dev02"]  # the last batch of north, one at a time
    for host, address in hosts.items():
        assert held(address)[:2] == (host, "time.example.net")
    assert run.output.count("TASK [Upgrade the firmware]") == 2


def test_module_defaults_of_the_action_group(make_sim: Callable[..., Sim], play: Callable[..., Run],
                                             tmp_path: Path) -> None:
    sim = make_sim()
    playbook = f"""\
- name: Defaults
  hosts: all
  gather_facts: false
  module_defaults:
    group/darv.devices.all:
      address: "{{{{ darv_address }}}}"
      password: {PASSWORD}
  tasks:
    - name: Settings
      darv.devices.settings:
        settings:
          name: by-defaults
"""
    run = play(playbook, inventory(tmp_path / "hosts.yml", hosts_of(sim)))
    assert run.rc == 0, run.output
    assert held(sim.addresses[0])[0] == "by-defaults"


# serial.ioctl's value1 is written as one byte: the device's 9600 cannot be written back.
NOT_WRITABLE = [
    # module, its options, check mode, status, name afterwards, a warning
    ("darv.devices.settings", {"port": "1", "settings": {"name": "n1", "serial.ioctl": {"value2": 4}}}, False,
     "failed", "n1", False),
    ("darv.devices.settings", {"port": "1", "settings": {"name": "n1", "serial.ioctl": {"value2": 4}}}, True,
     "failed", "darv-sim", False),
    ("darv.devices.import", {"src": "DOC"}, False, "ok", "n2", True),
    ("darv.devices.import", {"src": "DOC"}, True, "ok", "darv-sim", True),
]


@pytest.mark.parametrize("task, args, check, status, name, warned", NOT_WRITABLE)
def test_a_value_no_write_can_carry(make_sim: Callable[..., Sim], play: Callable[..., Run], tmp_path: Path,
                                    task: str, args: dict[str, Any], check: bool, status: str, name: str,
                                    warned: bool) -> None:
    sim = make_sim()
    doc = tmp_path / "doc.json"
    doc.write_text(json.dumps({"format": "darv-settings", "version": 1, "settings": {"name": "n2"},
                               "ports": [{"port": 1, "serial.ioctl": {"value1": 9600, "value2": 4, "value3": 0}}]}))
    body = "\n".join("        %s: %s" % (k, json.dumps(str(doc) if v == "DOC" else v)) for k, v in args.items())
    playbook = ("- name: Not writable\n  hosts: all\n  gather_facts: false\n  vars:\n    darv_password: %s\n"
                "  tasks:\n    - name: Task\n      %s:\n%s%s\n") % (PASSWORD, task, CONNECT, body)
    run = play(playbook, inventory(tmp_path / "hosts.yml", hosts_of(sim)), *(["--check"] if check else []))
    r = run.results("Task")["dev01"]
    assert r["status"] == status, r
    assert [(e["key"], e.get("port")) for e in r["report"]["not_writable"]] == [("serial.ioctl", 1)]
    assert [e["key"] for e in r["report"]["written"]] == ([] if check else ["name"])
    assert ("not writable: serial.ioctl port 1" in (r.get("msg", "") + " ".join(r.get("warnings", [])))), r
    assert [w for w in r.get("warnings", []) if "not writable" in w] == (r["warnings"] if warned else [])
    assert len(r.get("warnings", [])) == (1 if warned else 0)  # no other warning: not Ansible's of no_log either
    assert held(sim.addresses[0])[0] == name


def test_a_login_in_the_clear_is_a_warning(make_sim: Callable[..., Sim], play: Callable[..., Run],
                                           tmp_path: Path) -> None:
    # Devices of product 0x800040xx take the login password itself.
    sim = make_sim("--product", "80004001")
    playbook = ("- name: Clear\n  hosts: all\n  gather_facts: false\n  vars:\n    darv_password: %s\n  tasks:\n"
                "    - name: Task\n      darv.devices.info:\n%s") % (PASSWORD, CONNECT)
    run = play(playbook, inventory(tmp_path / "hosts.yml", hosts_of(sim)), "-vvv")
    r = run.results("Task")["dev01"]
    assert r["status"] == "ok", r
    assert any("clear" in w or "itself" in w for w in r.get("warnings", [])), r
    assert PASSWORD not in run.output
