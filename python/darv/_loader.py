"""Finds and loads the darv library and the settings model through ctypes."""
from __future__ import annotations

import ctypes
import os
import sys
import threading
from pathlib import Path

from . import _generated as g

WINDOWS = sys.platform == "win32"
PACKAGE_DIR = Path(__file__).resolve().parent

if WINDOWS:
    LIBRARY_NAMES = ["DARV.dll"]
    MODEL_NAMES = ["DARVMODEL.dll"]
else:
    LIBRARY_NAMES = [f"libdarv.so.{g.SONAME_MAJOR}", "libdarv.so"]
    MODEL_NAMES = ["libdarv_model.so"]


class LibraryNotFound(OSError):
    """Neither the library nor the settings model could be loaded from any place looked at."""

    def __init__(self, what: str, tried: list[tuple[str, str]]) -> None:
        self.tried = tried
        lines = [f"cannot load {what}; looked in:"]
        lines += [f"  {place}: {why}" for place, why in tried]
        lines.append("set DARV_LIBRARY_PATH to the folder that holds it (the build's lib/ or an installed lib/)")
        super().__init__("\n".join(lines))


def _places(names: list[str]) -> list[str]:
    """The search order: DARV_LIBRARY_PATH's folders, the package's folder, the system loader."""
    places: list[str] = []
    for folder in filter(None, os.environ.get("DARV_LIBRARY_PATH", "").split(os.pathsep)):
        places += [str(Path(folder) / n) for n in names]
    places += [str(PACKAGE_DIR / n) for n in names]
    places += names  # bare names: the system loader's own path
    return places


def _load(names: list[str], what: str, stdcall: bool) -> ctypes.CDLL:
    tried: list[tuple[str, str]] = []
    for place in _places(names):
        is_path = os.sep in place or (os.altsep is not None and os.altsep in place)
        if is_path and not os.path.exists(place):
            tried.append((place, "no such file"))
            continue
        try:
            if WINDOWS and is_path:
                # A DLL beside the model (DARV.dll) is found from its own folder.
                getattr(os, "add_dll_directory")(os.path.dirname(place))
            if stdcall and WINDOWS:
                windll: ctypes.CDLL = getattr(ctypes, "WinDLL")(place)
                return windll
            return ctypes.CDLL(place)
        except OSError as e:
            tried.append((place if is_path else f"system loader ({place})", str(e) or "not found"))
    raise LibraryNotFound(what, tried)


# Exports that never wait on a device or another thread: called without releasing the GIL. Taking it back
# after a call is a wait of its own when other threads run Python, and these run under the attach lock.
NON_WAITING = frozenset({"dsc_Attach", "dsc_Detach", "dsc_UpdateDSINFO", "dsc_LibSetTimeout",
                         "dsc_LibSetUpgTimeout", "dsc_LibSetProc"})

_lock = threading.Lock()
_library: ctypes.CDLL | None = None
_model: ctypes.CDLL | None = None


def library() -> ctypes.CDLL:
    """The darv library, loaded once, with every export's argument and result types set."""
    global _library
    if _library is not None:
        return _library  # loaded: no lock on every call
    with _lock:
        if _library is None:
            lib = _load(LIBRARY_NAMES, "the darv library (" + " or ".join(LIBRARY_NAMES) + ")", stdcall=True)
            # The same loaded object, its functions keeping the GIL (stdcall has no such form in ctypes).
            held = None if WINDOWS else ctypes.PyDLL(lib._name, handle=lib._handle)
            for name, (restype, argtypes, _bytes, so_symbol, dll_symbol) in g.EXPORTS.items():
                source = held if held is not None and name in NON_WAITING else lib
                fn = getattr(source, dll_symbol if WINDOWS else so_symbol)
                fn.restype = restype
                fn.argtypes = argtypes
                setattr(lib, name, fn)
            _library = lib
        return _library


def model() -> ctypes.CDLL:
    """The settings model, loaded once (after the library, whose shared object it needs)."""
    global _model
    if _model is not None:
        return _model
    library()
    with _lock:
        if _model is None:
            lib = _load(MODEL_NAMES, "the darv settings model (" + " or ".join(MODEL_NAMES) + ")", stdcall=False)
            for name, (restype, argtypes) in g.MODEL_FUNCTIONS.items():
                fn = getattr(lib, name)
                fn.restype = restype
                fn.argtypes = argtypes
            _model = lib
        return _model
