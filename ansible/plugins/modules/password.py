#!/usr/bin/python
# -*- coding: utf-8 -*-
# MIT License (see LICENSE in the darv source tree)
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: password
short_description: Change a device's login password
version_added: "0.1.0"
description:
  - Logs in with the current password and sets C(new_password), then logs in with the new one to confirm it.
  - A device whose current password is already C(new_password) is left alone. An empty new password is refused.
  - Neither password is ever shown in output, at any verbosity.
author:
  - darv developers
requirements:
  - the darv Python package (python3-darv) on the control node
extends_documentation_fragment:
  - darv.devices.connection
attributes:
  check_mode:
    support: full
    description: Logs in with the current password and sends nothing.
  diff_mode:
    support: none
    description: Passwords are never shown.
options:
  new_password:
    description: The new password.
    type: str
    required: true
"""

EXAMPLES = r"""
- name: New password from the vault
  darv.devices.password:
    address: "{{ darv_address | default(ansible_host) }}"
    password_file: /etc/darv/old.pw
    new_password: "{{ vault_darv_new_password }}"
"""

RETURN = r"""
device:
  description: The device's identity (its search record).
  returned: always
  type: dict
confirmed:
  description: Whether a login with the new password succeeded after the change.
  returned: when changed and not in check mode
  type: bool
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.darv.devices.plugins.module_utils import device as common


def main():
    module = AnsibleModule(
        argument_spec=common.argument_spec(new_password=dict(type="str", required=True, no_log=True)),
        mutually_exclusive=common.CONNECTION_EXCLUSIVE,
        supports_check_mode=True,
    )
    new = module.params["new_password"]
    if new == "":
        module.fail_json(msg="new_password is empty: a device needs a password")
    with common.open_device(module) as dev:
        result = dict(changed=False, device=common.identity(dev))
        if common.password_of(module) == new:
            module.exit_json(**result)
        result["changed"] = True
        if module.check_mode:
            module.exit_json(**result)
        try:
            dev.set_password(new)
        except Exception as e:
            module.fail_json(msg="%s: the password was not set: %s" % (dev.name, common.text_of(e)),
                             error=common.error_result(e), **result)
        try:
            dev.logout()
            dev.login(new)
            result["confirmed"] = True
        except Exception as e:
            module.fail_json(msg="%s: the new password was sent but a login with it failed: %s"
                             % (dev.name, common.text_of(e)), error=common.error_result(e), confirmed=False,
                             **result)
        module.exit_json(**result)


if __name__ == "__main__":
    main()
