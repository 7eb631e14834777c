# -*- coding: utf-8 -*-
# MIT License (see LICENSE in the darv source tree)
"""What every darv.devices module shares: the connection options, opening a device, the plan, apply and report.

The modules run on the control node and drive devices through the darv Python
package; every rule about keys, values, ports and what changed is the settings
model's, reached through that package. This file only turns its results into
Ansible's (changed, diff, failure).
"""
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import traceback
import warnings

try:
    import darv
    from darv import model as darv_model

    HAS_DARV = True
    DARV_IMPORT_ERROR = None
except Exception:  # ImportError, or darv.LibraryNotFound when the C library is missing
    HAS_DARV = False
    DARV_IMPORT_ERROR = traceback.format_exc()

from ansible.module_utils.basic import env_fallback, missing_required_lib

# The options of every module: which device, and how to log in.
CONNECTION_SPEC = dict(
    address=dict(type="str", required=True),
    password=dict(type="str", no_log=True, fallback=(env_fallback, ["DARV_PASSWORD"])),
    password_file=dict(type="path", no_log=False),
    timeout_ms=dict(type="int", default=1000),
    retries=dict(type="int", default=5),
)

CONNECTION_EXCLUSIVE = [("password", "password_file")]

# The report's outcomes, as the result names them.
OUTCOMES = ("written", "unconfirmed", "not_written", "unchanged", "not_writable", "skipped")


def argument_spec(**extra):
    options = dict(CONNECTION_SPEC)
    options.update(extra)
    return options


def require_darv(module):
    if not HAS_DARV:
        module.fail_json(msg=missing_required_lib("darv (the darv Python package, python3-darv)"),
                         exception=DARV_IMPORT_ERROR)


def password_of(module, required=True):
    """The login password: `password`, else the first line of `password_file`. Never empty."""
    password = module.params.get("password")
    path = module.params.get("password_file")
    if path:
        try:
            with open(path, "r", encoding="utf-8") as f:
                password = f.readline().rstrip("\r\n")
        except OSError as e:
            module.fail_json(msg="cannot read password_file %s: %s" % (path, e.strerror))
    if password is None or password == "":
        if required:
            module.fail_json(msg="a non-empty password or password_file is needed")
        return None
    # Output that would hold the password text is masked by Ansible, as for a no_log option.
    module.no_log_values.add(password)
    return password


def error_result(e):
    """A darv failure as the result's `error` (the package's fields, never a password)."""
    if HAS_DARV and isinstance(e, darv.DarvError):
        return dict(code=e.code, name=e.name, message=e.message, key=e.key, field=e.field)
    return dict(code=None, name=type(e).__name__, message=str(e))


def open_device(module, login=True, **options):
    """A darv.Device for the module's address, logged in when `login`; fails the module when it cannot.

    The package's warnings (a login that sends the password in the clear) become the task's warnings.
    """
    require_darv(module)
    p = module.params
    password = password_of(module) if login else None
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            dev = darv.Device(p["address"], password=password, timeout_ms=p["timeout_ms"], retries=p["retries"],
                              **options)
        except Exception as e:  # every darv failure, and a bad address
            dev = None
            failure = e
    for w in caught:
        module.warn(str(w.message))
    if dev is None:
        module.fail_json(msg="%s: %s" % (p["address"], text_of(failure)), error=error_result(failure))
    return dev


def text_of(e):
    if HAS_DARV and isinstance(e, darv.DarvError):
        return "%s (%s)" % (e.message, e.name)
    return str(e)


def identity(dev):
    """The device's identity: its search record, as the package gives it."""
    return dev.record.as_dict()


# -- plans and reports (the settings model's, through the Python package)


def planned_report(the_plan):
    """The report of a plan that is not applied (check mode, or nothing to change): nothing written."""
    report = {o: [] for o in OUTCOMES}
    for outcome in ("unchanged", "not_writable", "skipped"):
        report[outcome] = list(the_plan.get(outcome, []))
    report["complete"] = not report["not_writable"]
    return report


def diff(changes):
    """Ansible's diff of a plan: before and after, device keys under "settings", port keys under "ports"."""
    before = {"settings": {}, "ports": {}}
    after = {"settings": {}, "ports": {}}
    for c in changes:
        port = c.get("port")
        for side, value in ((before, c.get("from")), (after, c.get("to"))):
            if port:
                side["ports"].setdefault(str(port), {})[c["key"]] = value
            else:
                side["settings"][c["key"]] = value
    for side in (before, after):
        for section in ("settings", "ports"):
            if not side[section]:
                del side[section]
    return {"before": before, "after": after}


def named(entries):
    """"name", "serial.fifo port 2": the entries of a report as text."""
    return ", ".join("%s port %s" % (e["key"], e["port"]) if e.get("port") else e["key"] for e in entries) or "none"


def run_plan(module, dev, make_plan, incomplete_fails=True):
    """Exits the module with the model's plan and, out of check mode, the report of its apply.

    `make_plan()` gives the model's plan for the device. `changed` is whether
    the plan has changes (check mode) or the device took any write; the diff
    is the plan's from and to. A value no write can carry fails the host when
    `incomplete_fails` (after the rest was written), else it is a warning.
    """
    try:
        the_plan = make_plan()
    except Exception as e:
        module.fail_json(msg="%s: %s" % (dev.name, text_of(e)), error=error_result(e), device=identity(dev))
    changes = the_plan.get("changes", [])
    result = dict(changed=bool(changes), device=identity(dev), changes=changes)
    if module._diff:
        result["diff"] = diff(changes)
    if module.check_mode or not changes:
        report = planned_report(the_plan)
    else:
        try:
            report = darv_model.apply(dev.handle, the_plan, device=dev.name)
        except Exception as e:
            report = getattr(e, "report", None)
            if not report:  # refused before any write
                report = planned_report(the_plan)
                report["not_written"] = [dict(key=c["key"], **({"port": c["port"]} if c.get("port") else {}))
                                         for c in changes]
            result.update(report=report, changed=bool(report.get("written") or report.get("unconfirmed")))
            module.fail_json(msg="%s: %s; written: %s; unconfirmed: %s; not written: %s"
                             % (dev.name, text_of(e), named(report.get("written", [])),
                                named(report.get("unconfirmed", [])), named(report.get("not_written", []))),
                             error=error_result(e), **result)
        result["changed"] = bool(report.get("written") or report.get("unconfirmed"))
    result["report"] = report
    if report.get("not_writable"):
        text = "%s: not writable: %s" % (dev.name, "; ".join(
            "%s: %s" % (named([e]), e.get("reason", "")) for e in report["not_writable"]))
        if incomplete_fails:
            module.fail_json(msg=text + "; written: %s" % named(report.get("written", [])), **result)
        module.warn(text)
    module.exit_json(**result)


def load_json_file(module, path):
    try:
        with open(path, "rb") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        module.fail_json(msg="cannot read %s: %s" % (path, e))
