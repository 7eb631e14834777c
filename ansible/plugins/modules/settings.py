#!/usr/bin/python
# -*- coding: utf-8 -*-
# MIT License (see LICENSE in the darv source tree)
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: settings
short_description: Make a device hold the given settings
version_added: "0.1.0"
description:
  - Reads the device, plans the writes that make it hold every value of C(settings) and writes only those, in the
    settings model's order. A device that already holds every value is left alone (C(changed=false)).
  - In check mode the plan is made (the device is read, nothing is written); with C(--diff) every difference is
    shown as before and after, device keys under C(settings) and port keys under C(ports), by port number.
  - Values are the settings model's JSON forms; a record may name only the fields to change, the others keep the
    device's values.
  - Runs on the control node; the device runs no Python.
author:
  - darv developers
requirements:
  - the darv Python package (python3-darv) on the control node
extends_documentation_fragment:
  - darv.devices.connection
attributes:
  check_mode:
    support: full
    description: Plans against the device's current values and writes nothing.
  diff_mode:
    support: full
    description: From and to of every key and port that differs.
options:
  settings:
    description:
      - Key to value, for example C(name), C(time-server), or C(port.tcp-server) with a mapping of C(value1) to
        C(4100).
      - C(ansible-doc) does not list the keys; C(darvctl keys) or the Python package's C(darv.keys) does.
    type: dict
    required: true
  port:
    description:
      - For port keys, the port (1 to 16) or C(all) for every port of the device.
      - A port key without C(port) is refused before anything is written.
    type: str
notes:
  - On a failure the result's C(report) names every key and port as C(written), C(unconfirmed) (sent, no answer),
    C(not_written), C(unchanged) or C(not_writable), and the message names the first three.
  - A value the device cannot hold (C(not_writable)) fails the host, after the other values were written.
"""

EXAMPLES = r"""
- name: Time server and name of every device
  darv.devices.settings:
    address: "{{ darv_address | default(ansible_host) }}"
    password_file: /etc/darv/fleet.pw
    settings:
      time-server: time.example.net
      name: "{{ inventory_hostname }}"

- name: TCP server port of port 1, the other fields kept
  darv.devices.settings:
    address: "{{ darv_address | default(ansible_host) }}"
    password: "{{ vault_darv_password }}"
    port: "1"
    settings:
      port.tcp-server:
        value1: 4100
"""

RETURN = r"""
changes:
  description: The model's plan, one entry per key and port to write.
  returned: always
  type: list
  elements: dict
  sample: [{"key": "name", "port": 0, "from": "darv-sim", "to": "pump-1"}]
skipped:
  description: Keys the model left out of the plan, each with its reason.
  returned: always
  type: list
  elements: dict
report:
  description: Every key and port of C(settings) under one outcome.
  returned: always
  type: dict
  contains:
    written:
      description: Written and confirmed by the device.
      type: list
      elements: dict
    unconfirmed:
      description: Sent without an answer; the device may hold the new value.
      type: list
      elements: dict
    not_written:
      description: Refused, or not tried after an earlier failure.
      type: list
      elements: dict
    unchanged:
      description: Already held by the device.
      type: list
      elements: dict
    not_writable:
      description: Left out by the model.
      type: list
      elements: dict
device:
  description: The device's identity (its search record).
  returned: always
  type: dict
  sample: {"mac": "02:00:7f:00:00:02", "address": "127.0.0.2", "product": 70196, "model": 258}
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.darv.devices.plugins.module_utils import device as common


def main():
    module = AnsibleModule(
        argument_spec=common.argument_spec(settings=dict(type="dict", required=True), port=dict(type="str")),
        mutually_exclusive=common.CONNECTION_EXCLUSIVE,
        supports_check_mode=True,
    )
    port = module.params["port"]
    if port is not None and port != "all":
        if not port.isdigit():
            module.fail_json(msg="port: a port number or all, not %r" % port)
        port = int(port)  # its range is the model's to check
    settings = module.params["settings"]
    with common.open_device(module) as dev:
        common.run_plan(module, dev, lambda: dev.write(settings, port=port, dry_run=True))

if __name__ == "__main__":
    main()
