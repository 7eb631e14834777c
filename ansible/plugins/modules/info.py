#!/usr/bin/python
# -*- coding: utf-8 -*-
# MIT License (see LICENSE in the darv source tree)
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: info
short_description: Read a device's identity and settings
version_added: "0.1.0"
description:
  - Reads every readable setting of the device, in the settings model's JSON forms, and its identity. Changes
    nothing.
  - Without a password nothing logs in, and the keys that are read only over a login are left out. Values of
    secret keys are never returned.
author:
  - darv developers
requirements:
  - the darv Python package (python3-darv) on the control node
extends_documentation_fragment:
  - darv.devices.connection
attributes:
  check_mode:
    support: full
    description: The module changes nothing; it runs the same in check mode.
  diff_mode:
    support: none
    description: Nothing changes, so there is nothing to show.
"""

EXAMPLES = r"""
- name: Read a device
  darv.devices.info:
    address: "{{ darv_address | default(ansible_host) }}"
  register: device

- name: Its name and the TCP server port of port 1
  ansible.builtin.debug:
    msg: "{{ device.settings.name }} {{ device.ports[0]['port.tcp-server'].value1 }}"
"""

RETURN = r"""
device:
  description: The device's identity, its search record.
  returned: always
  type: dict
  sample: {"mac": "02:00:7f:00:00:02", "address": "127.0.0.2", "target": "127.0.0.2", "host": "127.0.0.1",
           "product": 70196, "model": 258, "direct": true}
settings:
  description: Every readable device key and its value.
  returned: always
  type: dict
  sample: {"name": "darv-sim", "time-server": "time.example.net"}
ports:
  description: One entry per port, C(port) and every readable port key.
  returned: always
  type: list
  elements: dict
  sample: [{"port": 1, "serial.name": "Port 1"}]
unavailable:
  description: Keys the device did not give, each with the reason.
  returned: always
  type: list
  elements: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.darv.devices.plugins.module_utils import device as common


def main():
    module = AnsibleModule(argument_spec=common.argument_spec(), mutually_exclusive=common.CONNECTION_EXCLUSIVE,
                           supports_check_mode=True)
    given = module.params["password"] is not None or module.params["password_file"] is not None
    with common.open_device(module, login=given) as dev:
        try:
            info = dev.info()
        except Exception as e:
            module.fail_json(msg="%s: %s" % (dev.name, common.text_of(e)), error=common.error_result(e))
        module.exit_json(changed=False, **info)


if __name__ == "__main__":
    main()
