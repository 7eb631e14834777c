#!/usr/bin/python
# -*- coding: utf-8 -*-
# MIT License (see LICENSE in the darv source tree)
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: restart
short_description: Restart a device
version_added: "0.1.0"
description:
  - Logs in and restarts the device, saving its configuration first with C(save).
  - With C(wait), waits until the device answers queries again, at most C(wait_timeout) seconds.
  - Always changed; in check mode nothing is sent.
author:
  - darv developers
requirements:
  - the darv Python package (python3-darv) on the control node
extends_documentation_fragment:
  - darv.devices.connection
attributes:
  check_mode:
    support: full
    description: Logs in and sends nothing.
  diff_mode:
    support: none
    description: A restart changes no setting.
options:
  save:
    description: Save the configuration before the restart.
    type: bool
    default: false
  wait:
    description: Wait until the device answers again.
    type: bool
    default: false
  wait_timeout:
    description: The longest wait with C(wait), in seconds.
    type: int
    default: 120
"""

EXAMPLES = r"""
- name: Save and restart, then wait for the device
  darv.devices.restart:
    address: "{{ darv_address | default(ansible_host) }}"
    password_file: /etc/darv/fleet.pw
    save: true
    wait: true
"""

RETURN = r"""
device:
  description: The device's identity (its search record).
  returned: always
  type: dict
elapsed:
  description: Seconds from the restart until the device answered, with C(wait).
  returned: when C(wait) is set and not in check mode
  type: float
"""

import time

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.darv.devices.plugins.module_utils import device as common

# A device answers for a moment after the command before it goes down.
GOING_DOWN_S = 0.5


def wait_for(dev, seconds):
    """Queries the device until it answers; each query waits the handle's own time-out. The seconds it took."""
    start = time.monotonic()
    time.sleep(GOING_DOWN_S)
    while True:
        try:
            dev.get("name")
            return time.monotonic() - start
        except (common.darv.DeviceTimeout, common.darv.NetworkError):
            if time.monotonic() - start >= seconds:
                raise


def main():
    module = AnsibleModule(
        argument_spec=common.argument_spec(save=dict(type="bool", default=False), wait=dict(type="bool", default=False),
                                           wait_timeout=dict(type="int", default=120)),
        mutually_exclusive=common.CONNECTION_EXCLUSIVE,
        supports_check_mode=True,
    )
    p = module.params
    with common.open_device(module) as dev:
        result = dict(changed=True, device=common.identity(dev))
        if module.check_mode:
            module.exit_json(**result)
        try:
            dev.restart(save=p["save"])
        except Exception as e:
            module.fail_json(msg="%s: restart: %s" % (dev.name, common.text_of(e)), error=common.error_result(e),
                             **result)
        if p["wait"]:
            try:
                dev.logout()  # the connection ends with the restart
            except Exception:
                pass
            try:
                result["elapsed"] = round(wait_for(dev, p["wait_timeout"]), 3)
            except Exception as e:
                module.fail_json(msg="%s: no answer within %d s of the restart: %s"
                                 % (dev.name, p["wait_timeout"], common.text_of(e)), error=common.error_result(e),
                                 **result)
        module.exit_json(**result)


if __name__ == "__main__":
    main()
