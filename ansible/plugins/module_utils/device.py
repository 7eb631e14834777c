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
    password_file=dict(type="path"),
    timeout_ms=dict(type="int", default=1000),
    retries=dict(type="int", default=5),
)

CONNECTION_EXCLUSIVE = [("password", "password_file")]

# The report's outcomes, as the result names them.
OUTCOMES = ("written", "unconfirmed", "not_written", "unchanged", "not_writable")


def argument_spec(**extra):
    spec = dict(CONNECTION_SPEC)
    spec.update(extra)
    return spec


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


def open_device(module, login=True, password_required=True):
    """A darv.Device for the module's address, logged in when `login`; fails the module when it cannot."""
    require_darv(module)
    p = module.params
    password = password_of(module, required=login and password_required) if login else None
    try:
        return darv.Device(p["address"], password=password, timeout_ms=p["timeout_ms"], retries=p["retries"])
    except Exception as e:  # every darv failure, and a bad address
        module.fail_json(msg="%s: %s" % (p["address"], text_of(e)), error=error_result(e))


def text_of(e):
    if HAS_DARV and isinstance(e, darv.DarvError):
        return "%s (%s)" % (e.message, e.name)
    return str(e)


def identity(dev):
    """The device's identity: its search record, as the package gives it."""
    return dev.record.as_dict()


# -- secrets


def _described():
    return {k["key"]: k for k in darv_model.describe()}


def is_secret(description):
    """Whether a key's values are secret: the model's flag, and keys read only over the login until it has one."""
    if "secret" in description:
        return bool(description["secret"])
    if any(f.get("secret") for f in description.get("fields", []) if isinstance(f, dict)):
        return True
    return bool(description.get("login_to_read"))


def secret_keys():
    return {name for name, d in _described().items() if is_secret(d)}


HIDDEN = "(secret)"


# -- documents, plans and reports


def document(settings, port, port_count=None):
    """A settings document for the model's plan from key -> value and a port.

    Device keys go to "settings"; a port key to the port given ("all": every
    port of the device, `port_count` of them). Which key is which is the
    model's description; without a port a port key is refused by the plan
    itself.
    """
    described = _described()
    doc = {"format": "darv-settings", "version": 1, "settings": {}, "ports": []}
    ports = {}
    for key, value in settings.items():
        d = described.get(key)
        if d is None or not d.get("per_port") or port is None:
            doc["settings"][key] = value  # the model names an unknown key, or a port key without a port
            continue
        for p in (range(1, port_count + 1) if port == "all" else [port]):
            ports.setdefault(p, {"port": p})[key] = value
    doc["ports"] = [ports[p] for p in sorted(ports)]
    return doc


def port_count(dev, settings):
    """How many ports the device has: the length of a port key read for every port."""
    described = _described()
    for key in settings:
        d = described.get(key)
        if d and d.get("per_port") and d.get("read"):
            value = dev.get(key)
            if isinstance(value, list):
                return len(value)
    return 0


def plan(dev, doc, with_address=False):
    """The model's plan for a document: {"changes": [{key, port, from, to}], "skipped": [...]}."""
    return dev.import_settings(doc, dry_run=True, with_address=with_address)


def requested(doc):
    """Every (key, port) a document names, in its order."""
    out = [(k, 0) for k in doc.get("settings", {})]
    for entry in doc.get("ports", []):
        out.extend((k, entry["port"]) for k in entry if k != "port")
    return out


def _where(key, port):
    return {"key": key, "port": port}


def untouched(doc, the_plan):
    """The report of the keys a plan leaves alone: unchanged, or skipped by the model (not writable)."""
    report = {o: [] for o in OUTCOMES}
    planned = {(c["key"], int(c.get("port", 0))) for c in the_plan.get("changes", [])}
    skipped = {s["key"] for s in the_plan.get("skipped", [])}
    for key, port in requested(doc):
        if (key, port) not in planned:
            report["not_writable" if key in skipped else "unchanged"].append(_where(key, port))
    return report


def apply(dev, doc, the_plan):
    """Writes the plan's changes in its order; returns (report, error or None).

    The report names every key and port of the document once: written,
    unconfirmed (sent, no answer), not written, unchanged or not writable.
    """
    report = untouched(doc, the_plan)
    changes = the_plan.get("changes", [])
    error = None
    for c in changes:
        key, port = c["key"], int(c.get("port", 0))
        if error is not None:
            report["not_written"].append(_where(key, port))
            continue
        try:
            dev.set(key, c["to"], port=port)
            report["written"].append(_where(key, port))
        except Exception as e:
            error = e
            # A write that got no answer may have been carried out.
            lost = HAS_DARV and isinstance(e, (darv.DeviceTimeout, darv.NetworkError))
            report["unconfirmed" if lost else "not_written"].append(_where(key, port))
    return report, error


def hide_secrets(changes, secrets):
    out = []
    for c in changes:
        c = dict(c)
        if c["key"] in secrets:
            c["from"] = c["to"] = HIDDEN
        out.append(c)
    return out


def diff(changes):
    """Ansible's diff of a plan: before and after, device keys under "settings", port keys under "ports"."""
    before = {"settings": {}, "ports": {}}
    after = {"settings": {}, "ports": {}}
    for c in changes:
        port = int(c.get("port", 0))
        for side, value in ((before, c["from"]), (after, c["to"])):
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
    """"name", "port 2 serial.fifo": the entries of a report as text."""
    return ", ".join(e["key"] if not e["port"] else "port %d %s" % (e["port"], e["key"]) for e in entries) or "none"


def run_plan(module, dev, doc, with_address=False):
    """Plans a document and, out of check mode, applies it; exits the module with changed, diff and report."""
    secrets = secret_keys()
    try:
        the_plan = plan(dev, doc, with_address)
    except Exception as e:
        module.fail_json(msg="%s: %s" % (dev.name, text_of(e)), error=error_result(e), device=identity(dev))
    changes = hide_secrets(the_plan.get("changes", []), secrets)
    result = dict(changed=bool(changes), device=identity(dev), changes=changes,
                  skipped=the_plan.get("skipped", []))
    if module._diff:
        result["diff"] = diff(changes)
    if module.check_mode or not changes:
        result["report"] = untouched(doc, the_plan)
        module.exit_json(**result)
    report, error = apply(dev, doc, the_plan)
    result["report"] = report
    result["changed"] = bool(report["written"] or report["unconfirmed"])
    if error is not None:
        module.fail_json(msg="%s: %s; written: %s; unconfirmed: %s; not written: %s"
                         % (dev.name, text_of(error), named(report["written"]), named(report["unconfirmed"]),
                            named(report["not_written"])),
                         error=error_result(error), **result)
    module.exit_json(**result)


def load_json_file(module, path):
    try:
        with open(path, "rb") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        module.fail_json(msg="cannot read %s: %s" % (path, e))
