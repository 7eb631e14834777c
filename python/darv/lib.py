"""The low-level binding: every export of the darv library as it stands in darv.h.

The records (``DSINFO``, ``TimeRecord``, ...) are ``ctypes.Structure`` classes,
the callbacks (``ProgressProc``, ``SearchProc``) ``CFUNCTYPE`` types
(``WINFUNCTYPE`` on Windows), the limits and result codes plain integers, all
generated from darv.h. The functions (``dsc_Attach``, ...) are looked up in
the library the first time one is used, with their argument and result types
set, so importing this module loads nothing::

    from darv import lib
    handle = ctypes.c_int()
    rc = lib.dsc_Attach(ctypes.byref(record), ctypes.byref(handle))

Every function returns the library's result code unchanged; the package's
high-level API (``darv.Device``) turns failures into exceptions.
"""
from __future__ import annotations

import ctypes
from typing import Any

from . import _loader
from ._generated import *  # noqa: F401,F403  (records, callbacks, limits, codes)
from ._generated import EXPORTS, MODEL_FUNCTIONS, RECORDS, RESULT_CODES, MODEL_RESULT_CODES  # noqa: F401

LibraryNotFound = _loader.LibraryNotFound


def library() -> ctypes.CDLL:
    """The loaded darv library (``libdarv.so.N`` or ``DARV.dll``)."""
    return _loader.library()


def model() -> ctypes.CDLL:
    """The loaded settings model (``libdarv_model.so`` or ``DARVMODEL.dll``)."""
    return _loader.model()


def __getattr__(name: str) -> Any:
    if name in EXPORTS:
        return getattr(_loader.library(), name)
    if name in MODEL_FUNCTIONS:
        return getattr(_loader.model(), name)
    raise AttributeError(f"module 'darv.lib' has no attribute {name!r}")
