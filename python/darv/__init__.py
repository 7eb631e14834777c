"""darv: networked serial device servers from Python.

A thin layer over the darv C library (``libdarv.so`` or ``DARV.dll``) and its
settings model (``libdarv_model.so`` or ``DARVMODEL.dll``), loaded through
ctypes::

    import darv

    for record in darv.search(to=["127.0.0.2"]):
        with darv.Device(record, password="secret") as dev:
            print(dev.get("name"))
            dev.set("name", "lab-1")

``import darv`` also gives ``darv.aio``.

``darv.lib`` is the low-level binding of every export, ``darv.aio`` the same
operations as coroutines, ``darv.model`` the settings model's keys and
JSON forms. Failures are :class:`DarvError` exceptions.
"""
from __future__ import annotations

from . import errors, lib, model
from ._generated import __version__
from ._loader import LibraryNotFound
from .device import (ALL_PORTS, DeviceRecord, Device, Found, IPLocationListener, LocationReport, PlainPasswordWarning,
                     Progress, SearchLimitWarning, search)
from .errors import (Aborted, BadArgument, DarvError, DeviceTimeout, FileError, LoginRefused, NetworkError,
                     NoHandles, NotLoggedIn, Refused)


from . import aio  # noqa: E402  (after the names it uses)


def keys() -> list[dict[str, object]]:
    """Every settings key's description, as the settings model gives it (no device needed)."""
    described: list[dict[str, object]] = model.describe()
    return described


__all__ = [
    "ALL_PORTS", "Aborted", "BadArgument", "DarvError", "Device", "DeviceRecord", "DeviceTimeout", "FileError", "Found",
    "IPLocationListener", "LibraryNotFound", "LocationReport", "LoginRefused", "NetworkError", "NoHandles",
    "NotLoggedIn", "PlainPasswordWarning", "Progress", "Refused", "SearchLimitWarning", "__version__", "aio", "errors", "keys", "lib", "model",
    "search",
]
