"""The settings model (darv_model.h) from Python: keys, their descriptions and values as JSON.

Every key, field, bound and value form comes from the model; nothing here
knows one. Values are the model's JSON decoded: dicts with named fields,
lists (one element per port), ints and strings; a device text that is not
valid UTF-8 is ``{"hex": "..."}``, as the model writes it.
"""
from __future__ import annotations

import ctypes
import json
from typing import Any, Callable

from . import _loader
from ._generated import (DARV_MODEL_ALLOW_EMPTY, DARV_MODEL_DEFAULT_SELECTOR, DARV_MODEL_ESPACE,
                         DARV_MODEL_PLAN_WITH_ADDRESS)
from .errors import error_for

# The model's header: 64 KiB holds every result.
_FIRST_SIZE = 64 * 1024
_MAX_SIZE = 16 * 1024 * 1024


def _call(fn: Callable[..., int], *args: Any, device: str | None = None, key: str | None = None) -> str:
    """Runs one model call that writes text into (out, size, needed); grows the buffer when asked."""
    rc, text = _call_code(fn, *args)
    if rc == 1:
        return text
    raise _error(rc, text, device=device, key=key)


def _call_code(fn: Callable[..., int], *args: Any) -> tuple[int, str]:
    """(result, text) of one model call; the buffer grown (and the call made again) only when it was too small."""
    size = _FIRST_SIZE
    while True:
        out = ctypes.create_string_buffer(size)
        needed = ctypes.c_size_t(0)
        rc = fn(*args, out, size, ctypes.byref(needed))
        if rc == DARV_MODEL_ESPACE and size < needed.value <= _MAX_SIZE:
            size = needed.value  # nothing happened: the same call again, with room
            continue
        return rc, out.value.decode("utf-8", "replace")


def _error(rc: int, text: str, device: str | None, key: str | None) -> Exception:
    detail: dict[str, Any] = {}
    try:
        parsed = json.loads(text) if text else {}
        if isinstance(parsed, dict):
            detail = parsed
    except ValueError:
        pass
    message = detail.get("message")
    return error_for(rc, message if isinstance(message, str) else None, device=device,
                     key=detail.get("key", key), field=detail.get("field"))


def _text(value: str | None) -> bytes | None:
    return None if value is None else value.encode("utf-8")


def version() -> str:
    """The model interface's version, "MAJOR.MINOR"."""
    v: bytes = _loader.model().darv_model_version()
    return v.decode()


def describe(key: str | None = None) -> Any:
    """Every key's description (a list), or one key's (a dict), as the model gives them."""
    return json.loads(_call(_loader.model().darv_model_describe, _text(key or ""), key=key))


def get(handle: int, key: str, port: int = 0, selector: int | None = None, *, device: str | None = None) -> Any:
    """One key of an attached device as its JSON value; port 0 of a port key gives every port (a list)."""
    sel = DARV_MODEL_DEFAULT_SELECTOR if selector is None else selector
    return json.loads(_call(_loader.model().darv_model_get, handle, _text(key), port, sel, device=device, key=key))


def set(handle: int, key: str, value: Any, port: int = 0, selector: int | None = None, *,
        device: str | None = None) -> Any:
    """Writes one key from its JSON value (a dict may name only the fields to change); returns what was written."""
    sel = DARV_MODEL_DEFAULT_SELECTOR if selector is None else selector
    data = json.dumps(value).encode("utf-8")
    return json.loads(_call(_loader.model().darv_model_set, handle, _text(key), port, sel, data, device=device,
                            key=key))


def set_text(handle: int, key: str, text: str, port: int = 0, selector: int | None = None, *,
             device: str | None = None) -> Any:
    """Writes one key from its text form ("4001", "port=4001,value2=3"); returns the JSON value written."""
    sel = DARV_MODEL_DEFAULT_SELECTOR if selector is None else selector
    return json.loads(_call(_loader.model().darv_model_set_text, handle, _text(key), port, sel, _text(text),
                            device=device, key=key))


def format(key: str, value: Any) -> str:
    """The text form of a key's JSON value (no control character in it)."""
    return _call(_loader.model().darv_model_format, _text(key), json.dumps(value).encode(), key=key)


def parse(key: str, text: str) -> Any:
    """The JSON value of a key's text form, checked against its fields' bounds."""
    return json.loads(_call(_loader.model().darv_model_parse, _text(key), _text(text), key=key))


def export(handle: int, record: Any = None, *, device: str | None = None) -> Any:
    """Every exported key of a device as a settings document (a dict).

    With ``record``, the handle's DSINFO, the document has its "device" section.
    """
    ref = None if record is None else ctypes.byref(record)
    return json.loads(_call(_loader.model().darv_model_export_record, handle, ref, device=device))


def plan(handle: int, document: Any, with_address: bool = False, record: Any = None, *,
         device: str | None = None) -> Any:
    """The writes that would make a device match a settings document: {"changes": [...], "skipped": [...]}.

    With ``record``, the handle's DSINFO, a document that came from this very
    device (same Ethernet address) also plans its own address.
    """
    flags = DARV_MODEL_PLAN_WITH_ADDRESS if with_address else 0
    data = json.dumps(document).encode("utf-8")
    ref = None if record is None else ctypes.byref(record)
    return json.loads(_call(_loader.model().darv_model_plan_record, handle, ref, data, flags, device=device))


def check(request: Any) -> Any:
    """A write request checked without a device, the same for a dry run and a real run; its canonical form.

    ``request`` is {"writes": [{"key", "port", "value" or "text"}], "selector", "devices"}.
    """
    return json.loads(_call(_loader.model().darv_model_check, json.dumps(request).encode("utf-8")))


def plan_writes(handle: int, request: Any, *, device: str | None = None) -> Any:
    """A write request checked and planned against the device (it is read, nothing is written):
    {"changes", "unchanged", "not_writable", "skipped"}. A dry run is this plan."""
    data = json.dumps(request).encode("utf-8")
    return json.loads(_call(_loader.model().darv_model_plan_writes, handle, data, device=device))


def apply(handle: int, plan: Any, *, device: str | None = None) -> Any:
    """Writes a plan's changes in order and returns the report
    {"written", "unconfirmed", "not_written", "unchanged", "not_writable", "skipped", "complete"}.

    A failed write raises its DarvError with the report (so far) as ``report``.
    """
    rc, text = _call_code(_loader.model().darv_model_apply, handle, json.dumps(plan).encode("utf-8"))
    try:
        report = json.loads(text) if text else None
    except ValueError:
        report = None
    if rc == 1:
        return report
    if not (isinstance(report, dict) and "written" in report):
        raise _error(rc, text, device=device, key=None)  # a malformed plan: nothing written
    failed = report.get("error") or {}
    message = failed.get("message") if isinstance(failed.get("message"), str) else None
    where = failed.get("key")
    if isinstance(where, str) and "port" in failed:
        where = f"{where} port {failed['port']}"
    summary = "; ".join(f"{name.replace('_', ' ')}: {', '.join(_item(i) for i in report.get(name, []))}"
                        for name in ("written", "unconfirmed", "not_written") if report.get(name))
    error = error_for(rc, f"{where + ': ' if where else ''}{message or describe_code(rc)} ({summary})",
                      device=device, key=failed.get("key"))
    error.report = report
    raise error


def _item(entry: Any) -> str:
    return f"{entry.get('key')} port {entry['port']}" if "port" in entry else str(entry.get("key"))


def describe_code(code: int) -> str:
    v: bytes = _loader.model().darv_model_result_text(code)
    return v.decode()


def set_secret(handle: int, key: str, value: str, port: int = 0, allow_empty: bool = False, *,
               device: str | None = None) -> Any:
    """Changes one secret (its own operation: a plain write refuses secrets); an empty one only with
    ``allow_empty``. Returns {"key", "changed"}, never the secret."""
    flags = DARV_MODEL_ALLOW_EMPTY if allow_empty else 0
    return json.loads(_call(_loader.model().darv_model_set_secret, handle, _text(key), port, value.encode("utf-8"),
                            flags, device=device, key=key))


def parse_address(text: str) -> str:
    """An IPv4 address in dotted decimal, as the model reads every address (no leading zeros, no short forms)."""
    address: str = json.loads(_call(_loader.model().darv_model_parse_address, _text(text)))
    return address


def check_upgrade(path: str | bytes, kind: str) -> Any:
    """The upgrade preflight: {"kind", "bytes"} of a file the device may be sent, else FileError."""
    raw = path if isinstance(path, bytes) else path.encode("utf-8", "surrogateescape")
    return json.loads(_call(_loader.model().darv_model_check_upgrade, raw, _text(kind)))


def record_json(record: Any) -> Any:
    """A device record (DSINFO) in the JSON form of every front end."""
    return json.loads(_call(_loader.model().darv_model_record_json, ctypes.byref(record)))


def location_json(report: Any) -> Any:
    """An IP location report (IPLocationReport) in the JSON form of every front end."""
    return json.loads(_call(_loader.model().darv_model_location_json, ctypes.byref(report)))


def result_name(code: int) -> str:
    """The model's name of a result code ("DSC_ETIMEOUT", "DARV_MODEL_EVALUE", "unknown")."""
    v: bytes = _loader.model().darv_model_result_name(code)
    return v.decode()
