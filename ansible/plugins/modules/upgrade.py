#!/usr/bin/python
# -*- coding: utf-8 -*-
# MIT License (see LICENSE in the darv source tree)
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: upgrade
short_description: Send a firmware image, application or file to a device
version_added: "0.1.0"
description:
  - Checks the file first, as the settings model checks an upgrade (a readable, non-empty regular file of the
    form its kind needs, on the control node), then logs in and sends it; the device takes it in before it
    answers.
  - Not idempotent by itself, since an upload cannot tell what the device runs. Give C(installed_key) and
    C(installed_value) to say how; a device whose key reads that value already is left alone.
  - In check mode the file is checked and the device read, nothing is sent.
author:
  - darv developers
requirements:
  - the darv Python package (python3-darv) on the control node
extends_documentation_fragment:
  - darv.devices.connection
attributes:
  check_mode:
    support: full
    description: Checks the file and reads C(installed_key); sends nothing.
  diff_mode:
    support: partial
    description: With C(installed_key), its value before and the one expected after.
options:
  src:
    description: The file to send, on the control node.
    type: path
    required: true
  kind:
    description:
      - C(firmware), C(image) (a two-section image), C(application) or C(file).
    type: str
    default: firmware
    choices: [firmware, image, application, file]
  installed_key:
    description: A readable key whose value tells what the device runs (for example C(kernel.info)).
    type: str
  installed_value:
    description: The value C(installed_key) reads once C(src) is installed, in the model's JSON form.
    type: raw
  upgrade_timeout_ms:
    description: How long the device may take to take the file in, in milliseconds.
    type: int
    default: 60000
"""

EXAMPLES = r"""
- name: New firmware on one group, a tenth of it at a time
  hosts: north
  connection: local
  gather_facts: false
  serial: 10%
  tasks:
    - name: Upgrade
      darv.devices.upgrade:
        address: "{{ darv_address | default(ansible_host) }}"
        password_file: /etc/darv/fleet.pw
        src: files/firmware-2.1.bin
        installed_key: kernel.info
        installed_value: "2.1"
"""

RETURN = r"""
device:
  description: The device's identity (its search record).
  returned: always
  type: dict
installed:
  description: The value of C(installed_key) before, when it was given.
  returned: when C(installed_key) is given
  type: raw
bytes:
  description: Size of C(src).
  returned: always
  type: int
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.darv.devices.plugins.module_utils import device as common


def preflight(module):
    """The model's check of the file, before any device is touched: its size."""
    common.require_darv(module)
    try:
        return common.darv_model.check_upgrade(module.params["src"], module.params["kind"])["bytes"]
    except Exception as e:
        module.fail_json(msg="src %s: %s" % (module.params["src"], common.text_of(e)), error=common.error_result(e))


def main():
    module = AnsibleModule(
        argument_spec=common.argument_spec(
            src=dict(type="path", required=True),
            kind=dict(type="str", default="firmware", choices=["firmware", "image", "application", "file"]),
            installed_key=dict(type="str", no_log=False),
            installed_value=dict(type="raw"),
            upgrade_timeout_ms=dict(type="int", default=60000),
        ),
        mutually_exclusive=common.CONNECTION_EXCLUSIVE,
        required_together=[("installed_key", "installed_value")],
        supports_check_mode=True,
    )
    p = module.params
    size = preflight(module)
    dev = common.open_device(module, upgrade_timeout_ms=p["upgrade_timeout_ms"])
    with dev:
        result = dict(changed=True, device=common.identity(dev), bytes=size)
        if p["installed_key"]:
            try:
                before = dev.get(p["installed_key"])
            except Exception as e:
                module.fail_json(msg="%s: %s" % (dev.name, common.text_of(e)), error=common.error_result(e), **result)
            result["installed"] = before
            if before == p["installed_value"]:
                result["changed"] = False
                module.exit_json(**result)
            if module._diff:
                result["diff"] = dict(before={p["installed_key"]: before}, after={p["installed_key"]: p["installed_value"]})
        if module.check_mode:
            module.exit_json(**result)
        try:
            dev.upgrade(p["src"], kind=p["kind"])
        except Exception as e:
            module.fail_json(msg="%s: upgrade of %s: %s" % (dev.name, p["src"], common.text_of(e)),
                             error=common.error_result(e), **result)
        module.exit_json(**result)


if __name__ == "__main__":
    main()
