#!/usr/bin/python
# -*- coding: utf-8 -*-
# MIT License (see LICENSE in the darv source tree)
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: import
short_description: Make a device match a settings file or its section of a fleet file
version_added: "0.1.0"
description:
  - Takes a settings document (C(darvctl export) of one device) or a fleet file (C(darvctl export) of several),
    from which the section of the device's own Ethernet address is used, whatever address the device has now.
  - Planned by the settings model as M(darv.devices.settings) is, with the same check mode, diff, report and
    idempotence. The device's own address is written only to the device the document came from, or with
    C(with_address).
  - A value of the document that no write can carry (C(not_writable) in the report) is a warning; the rest is
    written.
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
  src:
    description: The settings or fleet file (JSON), on the control node.
    type: path
    required: true
  with_address:
    description: Also write the document's C(ip) to a device it did not come from.
    type: bool
    default: false
"""

EXAMPLES = r"""
- name: Restore every device from last night's fleet file
  darv.devices.import:
    address: "{{ darv_address | default(ansible_host) }}"
    password_file: /etc/darv/fleet.pw
    src: backups/fleet.json
"""

RETURN = r"""
changes:
  description: The model's plan, one entry per key and port to write.
  returned: always
  type: list
  elements: dict
report:
  description: Every key and port of the document under one outcome, as M(darv.devices.settings) returns it.
  returned: always
  type: dict
device:
  description: The device's identity (its search record).
  returned: always
  type: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.darv.devices.plugins.module_utils import device as common


def section(module, doc, mac):
    """The device's document: the file itself, or a fleet file's section of its Ethernet address."""
    if isinstance(doc, dict) and doc.get("format") == "darv-fleet":
        devices = doc.get("devices")
        if not isinstance(devices, dict):
            module.fail_json(msg="%s: a fleet file's \"devices\" is an object of ETHERNET: document"
                             % module.params["src"])
        for key, value in devices.items():
            if isinstance(key, str) and key.lower() == mac.lower():
                return value
        module.fail_json(msg="%s has no section for %s" % (module.params["src"], mac))
    return doc


def main():
    module = AnsibleModule(
        argument_spec=common.argument_spec(src=dict(type="path", required=True),
                                           with_address=dict(type="bool", default=False)),
        mutually_exclusive=common.CONNECTION_EXCLUSIVE,
        supports_check_mode=True,
    )
    doc = common.load_json_file(module, module.params["src"])
    with common.open_device(module) as dev:
        mine = section(module, doc, dev.record.mac)
        common.run_plan(module, dev, lambda: dev.import_settings(mine, dry_run=True,
                                                                  with_address=module.params["with_address"]),
                        incomplete_fails=False)


if __name__ == "__main__":
    main()
