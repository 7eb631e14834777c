# -*- coding: utf-8 -*-
# MIT License (see LICENSE in the darv source tree)
from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    # The options every darv.devices module takes: the device and the login.
    DOCUMENTATION = r"""
options:
  address:
    description:
      - The device's IPv4 address; it is found by a search directed to it (nothing is broadcast).
      - In playbooks usually "{{ darv_address | default(ansible_host) }}".
    type: str
    required: true
  password:
    description:
      - The device's login password. Never shown in output, at any verbosity.
      - Taken from the environment variable C(DARV_PASSWORD) when neither this nor C(password_file) is given.
        An empty password is refused.
    type: str
  password_file:
    description:
      - A file whose first line is the login password, read on the control node.
    type: path
  timeout_ms:
    description: The library's wait for one answer, in milliseconds.
    type: int
    default: 1000
  retries:
    description: Attempts of each exchange.
    type: int
    default: 5
notes:
  - The modules run on the control node (C(connection=local), as the hosts of the C(darv.devices.inventory)
    plugin have it); every host of the inventory is a device.
  - C(password) and C(password_file) are mutually exclusive.
"""
