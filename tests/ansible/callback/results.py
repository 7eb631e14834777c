# The tests' record of a playbook run: every task's result per host and the
# stats, written as JSON to the file $DARV_ANSIBLE_RESULTS at the end.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
name: results
type: aggregate
short_description: every task's result per host, as JSON, for the tests
description:
  - Writes the results to the file named by the environment variable DARV_ANSIBLE_RESULTS.
"""

import json
import os

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "results"
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super(CallbackModule, self).__init__()
        self.tasks = []

    def v2_playbook_on_task_start(self, task, is_conditional):
        self.tasks.append({"name": task.get_name(), "hosts": {}})

    def _record(self, result, status):
        record = dict(result._result)
        record["status"] = status
        self.tasks[-1]["hosts"][result._host.get_name()] = record

    def v2_runner_on_ok(self, result):
        self._record(result, "ok")

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, "failed")

    def v2_runner_on_skipped(self, result):
        self._record(result, "skipped")

    def v2_runner_on_unreachable(self, result):
        self._record(result, "unreachable")

    def v2_playbook_on_stats(self, stats):
        out = {"tasks": self.tasks, "stats": {h: stats.summarize(h) for h in sorted(stats.processed)}}
        with open(os.environ["DARV_ANSIBLE_RESULTS"], "w") as f:
            json.dump(out, f)
