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
from ._generated import DARV_MODEL_DEFAULT_SELECTOR, DARV_MODEL_ESPACE, DARV_MODEL_PLAN_WITH_ADDRESS
from .errors import error_for

# The model's header: 64 KiB holds every result.
_FIRST_SIZE = 64 * 1024
_MAX_SIZE = 16 * 1024 * 1024


def _call(fn: Callable[..., int], *args: Any, device: str | None = None, key: str | None = None) -> str:
    """Runs one model call that writes text into (out, size, needed); grows the buffer when asked."""
    size = _FIRST_SIZE
    while True:
        out = ctypes.create_string_buffer(size)
        needed = ctypes.c_size_t(0)
        rc = fn(*args, out, size, ctypes.byref(needed))
        text = out.value.decode("utf-8", "replace")
        if rc == 1:
            return text
        if rc == DARV_MODEL_ESPACE and size < needed.value <= _MAX_SIZE:
            size = needed.value  # nothing happened: the same call again, with room
            continue
        raise _error(rc, text, device=device, key=key)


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


def result_name(code: int) -> str:
    """The model's name of a result code ("DSC_ETIMEOUT", "DARV_MODEL_EVALUE", "unknown")."""
    v: bytes = _loader.model().darv_model_result_name(code)
    return v.decode()
