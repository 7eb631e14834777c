"""The inventory plugin: hosts, groups and identity from a darvctl inventory file and a directed search."""
from __future__ import annotations

import json
import subprocess
from pathlib import Path
from typing import Any, Callable

import pytest
from conftest import Sim, ansible_env


def inventory_list(home: Path, config: Path) -> dict[str, Any]:
    proc = subprocess.run(["ansible-inventory", "-i", str(config), "--list"], env=ansible_env(home, preload=True),
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert "WARNING" not in proc.stderr, proc.stderr
    doc: dict[str, Any] = json.loads(proc.stdout)
    return doc


def test_hosts_groups_and_identity_from_a_darvctl_inventory(make_sim: Callable[..., Sim], home: Path,
                                                            tmp_path: Path) -> None:
    sim = make_sim(count=3)
    a, b, c = sim.addresses
    silent = a.rsplit(".", 1)[0] + ".200"  # no device there
    mac_c = "02:00:7f:00:%02x:%02x" % tuple(int(x) for x in c.split(".")[2:])
    (tmp_path / "fleet.toml").write_text(f"""
[defaults]
password_file = "all.pw"

[groups.north]
password_file = "north.pw"

[[device]]
name = "pump-1"
address = "{a}"
groups = ["north", "pumps"]

[[device]]
name = "pump-2"
address = "{b}"
groups = ["pumps"]
password_file = "own.pw"

[[device]]
name = "gate-1"
ethernet = "{mac_c.upper()}"
groups = ["south"]

[[device]]
name = "gone"
address = "{silent}"
""")
    config = tmp_path / "fleet.darv.yml"
    config.write_text("plugin: darv.devices.inventory\ninventory_file: fleet.toml\ntimeout_ms: 300\nretries: 1\n"
                      f"search: [{c}]\n")
    doc = inventory_list(home, config)
    hostvars = doc["_meta"]["hostvars"]
    assert sorted(hostvars) == [c, "gate-1", "gone", "pump-1", "pump-2"]
    assert sorted(doc["north"]["hosts"]) == ["pump-1"]
    assert sorted(doc["pumps"]["hosts"]) == ["pump-1", "pump-2"]
    assert sorted(doc["south"]["hosts"]) == ["gate-1"]
    cases = [
        # host, address, Ethernet address, password file (the device's, its first group's, the defaults')
        ("pump-1", a, "02:00:7f:00:%02x:%02x" % tuple(int(x) for x in a.split(".")[2:]), "north.pw"),
        ("pump-2", b, "02:00:7f:00:%02x:%02x" % tuple(int(x) for x in b.split(".")[2:]), "own.pw"),
        ("gate-1", c, mac_c, "all.pw"),  # found by its Ethernet address
        (c, c, mac_c, None),  # from the search
    ]
    for host, address, mac, pw in cases:
        v = hostvars[host]
        assert v["darv_found"] is True, (host, v)
        assert (v["darv_address"], v["darv_mac"]) == (address, mac), (host, v)
        assert (v["darv_product"], v["darv_model"]) == ("0x00011234", "0x0102"), v  # the model's record form
        assert (v["darv_device_address"], v["darv_target_address"]) == (address, address), v
        assert v["ansible_connection"] == "local"
        assert v.get("darv_password_file") == (str(tmp_path / pw) if pw else None), (host, v)
    assert hostvars["gone"]["darv_found"] is False and hostvars["gone"]["darv_address"] == silent


@pytest.mark.parametrize("toml, message", [
    ('[[device]]\nname = "x"\n', "needs an address or ethernet"),
    ('[[device]]\naddress = "192.0.2.1"\ncolour = "red"\n', "unknown key 'colour'"),
    ('[[device]]\nethernet = "02:00:00:00:00"\n', "not an Ethernet address"),
    ('[[device]]\nname = "a"\naddress = "192.0.2.1"\n[[device]]\nname = "a"\naddress = "192.0.2.2"\n',
     "two devices are named 'a'"),
    ('[[device]]\naddress = "192.0.2.1"\ngroups = ["all"]\n', "'all' cannot name a group"),
    ('[[device]]\naddress = "192.0.2.1"\n[[device]]\naddress = "192.0.2.1"\n', "192.0.2.1 is listed twice"),
    ('[site]\n', "unknown section 'site'"),
    ('[[device]]\naddress = "127.0.1.010"\n', "device 1: 127.0.1.010:"),  # the model's address parser
])
def test_bad_inventory_file_is_refused(home: Path, tmp_path: Path, toml: str, message: str) -> None:
    (tmp_path / "bad.toml").write_text(toml)
    config = tmp_path / "bad.darv.yml"
    config.write_text("plugin: darv.devices.inventory\ninventory_file: bad.toml\nidentity: false\n")
    proc = subprocess.run(["ansible-inventory", "-i", str(config), "--list"], env=ansible_env(home, preload=True),
                          capture_output=True, text=True, timeout=120)
    assert message in " ".join(proc.stderr.split()), proc.stderr  # the warning is wrapped
