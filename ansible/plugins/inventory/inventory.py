# -*- coding: utf-8 -*-
# MIT License (see LICENSE in the darv source tree)
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
name: inventory
short_description: Devices from a darvctl inventory file or a directed search
version_added: "0.1.0"
description:
  - Makes one host per device, from a darvctl inventory file (TOML; its names, groups, addresses and password
    files) or from a search directed to the addresses of C(search), or both.
  - Each device is searched for (directed to its address; devices listed only by Ethernet address are found by one
    broadcast search) and its identity becomes host variables; a device that does not answer is kept, with
    C(darv_found=false), so that a play fails for it instead of leaving it out.
  - Hosts get C(ansible_connection=local) and the controller's Python, since the modules run on the control node.
  - The configuration file's name ends in C(darv.yml) or C(darv.yaml).
author:
  - darv developers
requirements:
  - the darv Python package (python3-darv) on the control node
extends_documentation_fragment:
  - constructed
options:
  plugin:
    description: The plugin's name.
    type: str
    required: true
    choices: [darv.devices.inventory]
  inventory_file:
    description:
      - A darvctl inventory file; relative to the configuration file's folder unless absolute.
      - Its devices are named by their C(name), else their address, else their Ethernet address; their C(groups)
        become groups.
    type: str
  search:
    description: Addresses searched for directly; each device found is a host named by its address.
    type: list
    elements: str
    default: []
  identity:
    description: Search the devices and add their identity; without it the hosts are made from the file alone.
    type: bool
    default: true
  timeout_ms:
    description: The wait for a search reply, in milliseconds (the file's C(timeout) when it has one).
    type: int
    default: 1000
  retries:
    description: Search passes per device (the file's C(retries) when it has one).
    type: int
    default: 2
"""

EXAMPLES = r"""
# fleet.darv.yml: the hosts of darvctl's inventory file, identity added
plugin: darv.devices.inventory
inventory_file: fleet.toml

# lab.darv.yml: three devices found by a directed search, grouped by product code
plugin: darv.devices.inventory
search: [127.0.0.2, 127.0.0.3, 127.0.0.4]
keyed_groups:
  - key: darv_model
    prefix: model
"""

import os
import re

from ansible.errors import AnsibleParserError
from ansible.module_utils.common.text.converters import to_native
from ansible.plugins.inventory import BaseInventoryPlugin, Constructable

try:
    import tomllib
except ImportError:  # Python before 3.11
    tomllib = None

try:
    import darv

    HAS_DARV = True
except Exception:
    HAS_DARV = False

_NAME = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9_.-]*$")
_ETHERNET = re.compile(r"^[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}$")
_DEVICE_KEYS = ("name", "address", "ethernet", "groups", "password_file")


class InventoryModule(BaseInventoryPlugin, Constructable):
    NAME = "darv.devices.inventory"

    def verify_file(self, path):
        return super(InventoryModule, self).verify_file(path) and path.endswith(("darv.yml", "darv.yaml"))

    def parse(self, inventory, loader, path, cache=True):
        super(InventoryModule, self).parse(inventory, loader, path, cache)
        self._read_config_data(path)
        base = os.path.dirname(os.path.abspath(path))
        timeout, retries = self.get_option("timeout_ms"), self.get_option("retries")
        devices = []
        source = self.get_option("inventory_file")
        if source:
            source = os.path.join(base, os.path.expanduser(source))
            defaults, devices = self._load(source)
            timeout = defaults.get("timeout", timeout)
            retries = defaults.get("retries", retries)
        for address in self.get_option("search"):
            address = self._address(address, lambda m: self._fail(path, "search: " + m))
            if not any(d.get("address") == address for d in devices):
                devices.append({"address": address, "groups": []})
        if self.get_option("identity"):
            if not HAS_DARV:
                raise AnsibleParserError("%s: the darv Python package (python3-darv) is needed on the control node"
                                         % path)
            self._identify(devices, timeout, retries)
        for d in devices:
            self._add(d)

    @staticmethod
    def _fail(path, message):
        raise AnsibleParserError("%s: %s" % (path, message))

    @staticmethod
    def _address(text, bad):
        """An address in the model's one form (dotted decimal, no leading zeros); `bad(message)` raises."""
        if not isinstance(text, str):
            bad("an address is a text: %r" % (text,))
        if not HAS_DARV:
            return text
        try:
            return darv.model.parse_address(text)
        except darv.DarvError as e:
            bad("%s: %s" % (text, e.message))

    # -- the darvctl inventory file

    def _load(self, source):
        if tomllib is None:
            raise AnsibleParserError("%s: reading a darvctl inventory needs Python 3.11 (tomllib)" % source)
        try:
            with open(source, "rb") as f:
                root = tomllib.load(f)
        except (OSError, ValueError) as e:
            raise AnsibleParserError("cannot read the darvctl inventory %s: %s" % (source, to_native(e)))
        folder = os.path.dirname(os.path.abspath(source))

        def bad(message):
            raise AnsibleParserError("%s: %s" % (source, message))

        def path_of(value, where):
            if not isinstance(value, str) or not value:
                bad("%s: password_file is a text" % where)
            return os.path.join(folder, value)

        for key in root:
            if key not in ("defaults", "groups", "device"):
                bad("unknown section '%s' (defaults, groups, device)" % key)
        defaults = dict(root.get("defaults", {}))
        if "password_file" in defaults:
            defaults["password_file"] = path_of(defaults["password_file"], "defaults")
        group_files = {}
        for name, group in root.get("groups", {}).items():
            if not _NAME.match(name) or name == "all":
                bad("'%s' cannot name a group" % name)
            for key in group:
                if key != "password_file":
                    bad("unknown key '%s' of a group" % key)
            if "password_file" in group:
                group_files[name] = path_of(group["password_file"], "groups." + name)
        devices, names, reached = [], set(), set()
        for i, entry in enumerate(root.get("device", [])):
            where = "device %d" % (i + 1)
            for key in entry:
                if key not in _DEVICE_KEYS:
                    bad("%s: unknown key '%s' of a device (%s)" % (where, key, ", ".join(_DEVICE_KEYS)))
            d = {"name": entry.get("name"), "address": entry.get("address"), "groups": list(entry.get("groups", []))}
            if d["address"] is not None:
                d["address"] = self._address(d["address"], lambda m: bad("%s: %s" % (where, m)))
            if entry.get("ethernet") is not None:
                if not isinstance(entry["ethernet"], str) or not _ETHERNET.match(entry["ethernet"]):
                    bad("%s: not an Ethernet address: %r" % (where, entry["ethernet"]))
                d["ethernet"] = entry["ethernet"].lower().replace("-", ":")
            if not d["address"] and not d.get("ethernet"):
                bad("%s: a device needs an address or ethernet" % where)
            for g in d["groups"]:
                if not isinstance(g, str) or not _NAME.match(g) or g == "all":
                    bad("%s: '%s' cannot name a group" % (where, g))
            reach = d["address"] or d.get("ethernet")
            if reach in reached:
                bad("%s is listed twice" % reach)
            reached.add(reach)
            if d["name"] is not None:
                if d["name"] in names:
                    bad("two devices are named '%s'" % d["name"])
                names.add(d["name"])
            # The device's own file, then its first group's, then the defaults'.
            if "password_file" in entry:
                d["password_file"] = path_of(entry["password_file"], where)
            elif d["groups"] and d["groups"][0] in group_files:
                d["password_file"] = group_files[d["groups"][0]]
            elif "password_file" in defaults:
                d["password_file"] = defaults["password_file"]
            devices.append(d)
        return defaults, devices

    # -- identity

    def _identify(self, devices, timeout, retries):
        by_mac = {}
        if any(not d.get("address") for d in devices):
            for record in darv.search(passes=max(int(retries), 1), quiet_ms=max(int(timeout), 1)):
                by_mac.setdefault(record.mac, record)
        for d in devices:
            record = None
            if d.get("address"):
                try:
                    found = darv.search(to=[d["address"]], passes=max(int(retries), 1), quiet_ms=max(int(timeout), 1))
                except darv.DarvError as e:
                    d["error"] = e.message
                    found = []
                record = found[0] if found else None
            else:
                record = by_mac.get(d["ethernet"])
            d["record"] = record

    def _add(self, d):
        record = d.get("record")
        host = d.get("name") or d.get("address") or d.get("ethernet")
        self.inventory.add_host(host)
        for g in d.get("groups", []):
            self.inventory.add_group(g)
            self.inventory.add_child(g, host)
        variables = {"ansible_connection": "local", "ansible_python_interpreter": "{{ ansible_playbook_python }}"}
        if d.get("address"):
            variables["darv_address"] = d["address"]
        if d.get("ethernet"):
            variables["darv_mac"] = d["ethernet"]
        if d.get("password_file"):
            variables["darv_password_file"] = d["password_file"]
        if self.get_option("identity"):
            variables["darv_found"] = record is not None
            if record is not None:
                # The record in the model's JSON form, each field as darv_FIELD; darv_address is the address the
                # device is reached at, darv_device_address the one it reports for itself.
                shown = dict(record.as_dict())
                shown["device_address"] = shown.pop("address", record.address)
                variables.update(("darv_" + k, v) for k, v in shown.items())
                variables["darv_address"] = record.target
            elif d.get("error"):
                variables["darv_error"] = d["error"]
        for name, value in variables.items():
            self.inventory.set_variable(host, name, value)
        strict = self.get_option("strict")
        self._set_composite_vars(self.get_option("compose"), variables, host, strict=strict)
        self._add_host_to_composed_groups(self.get_option("groups"), variables, host, strict=strict)
        self._add_host_to_keyed_groups(self.get_option("keyed_groups"), variables, host, strict=strict)
