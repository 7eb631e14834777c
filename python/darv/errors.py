"""Result codes as exceptions: never a bare negative number."""
from __future__ import annotations

from typing import Any

from ._generated import MODEL_RESULT_CODES, RESULT_CODES


class DarvError(Exception):
    """A call of the library or the settings model failed.

    ``code`` is the result code, ``name`` its name in darv.h or darv_model.h
    (``"DSC_ETIMEOUT"``), ``message`` its text, with what failed in front
    when known. ``key`` and ``field`` name the setting at fault, when one is.
    ``report`` is the settings model's report of a write that failed midway
    (what was written, sent without an answer, not written, unchanged, not
    writable), else None.
    """

    report: dict[str, Any] | None = None

    def __init__(self, code: int, message: str | None = None, *, key: str | None = None,
                 field: str | None = None, device: str | None = None) -> None:
        self.code = code
        self.name, text = describe(code)
        self.message = message or text
        self.key = key
        self.field = field
        self.device = device
        where = f"{device}: " if device else ""
        super().__init__(f"{where}{self.message} ({self.name}, {code})")


class DeviceTimeout(DarvError):
    """No reply from the device in the attempts allowed (DSC_ETIMEOUT)."""


class Refused(DarvError):
    """The device refused the request, or its reply did not fit (DSC_EFAIL, DSC_EDEV254, DSC_EDEV252)."""


class LoginRefused(Refused):
    """The device refused the login: a wrong password, as a rule."""


class NotLoggedIn(DarvError):
    """A write or transfer without a login (DSC_ENOLOGIN): give ``Device`` a password."""


class BadArgument(DarvError, ValueError):
    """An argument, key, port or value that the library or the model refused before sending anything."""


class NetworkError(DarvError, OSError):
    """A socket could not be made, bound, sent on or read (DSC_ENET)."""


class Aborted(DarvError):
    """The operation was aborted by its progress callback (DSC_EABORT)."""


class FileError(DarvError, OSError):
    """A file named by the caller cannot be opened (DSC_EFILE), or is no upload a device should be sent
    (DARV_MODEL_EFILE: not a regular file, empty, not of the form its kind needs)."""


class NoHandles(DarvError):
    """All device handles are in use, or no memory for one (DSC_ESLOTS, DSC_ENOMEM)."""


_CLASSES: dict[str, type[DarvError]] = {
    "DSC_ETIMEOUT": DeviceTimeout,
    "DSC_EFAIL": Refused,
    "DSC_EDEV254": Refused,
    "DSC_EDEV252": Refused,
    "DSC_ENOLOGIN": NotLoggedIn,
    "DSC_EINVAL": BadArgument,
    "DSC_ENET": NetworkError,
    "DSC_EABORT": Aborted,
    "DSC_EFILE": FileError,
    "DARV_MODEL_EFILE": FileError,
    "DSC_ESLOTS": NoHandles,
    "DSC_ENOMEM": NoHandles,
}


def describe(code: int) -> tuple[str, str]:
    """(name, text) of a result code of the library or the model."""
    if code in RESULT_CODES:
        return RESULT_CODES[code]
    if code in MODEL_RESULT_CODES:
        return MODEL_RESULT_CODES[code]
    return ("unknown", f"result code {code}")


def error_for(code: int, message: str | None = None, **where: Any) -> DarvError:
    """The exception of a failing result code: the model's own codes are all BadArgument."""
    name = describe(code)[0]
    cls = _CLASSES.get(name, BadArgument if code in MODEL_RESULT_CODES else DarvError)
    return cls(code, message, **where)


def check(code: int, **where: Any) -> int:
    """Returns a successful code (1) and raises the matching DarvError for any other."""
    if code == 1:
        return code
    raise error_for(code, **where)
