"""The high-level API: search, Device, IPLocationListener."""
from __future__ import annotations

import contextlib
import ctypes
import json
import os
import select
import signal
import socket
import sys
import threading
import time
import warnings
from dataclasses import dataclass
from typing import Any, Callable, Iterator, Mapping, Sequence, Union

from . import _generated as g
from . import _loader
from . import model as _model
from .errors import (Aborted, BadArgument, DarvError, DeviceTimeout, LoginRefused, NetworkError, Refused,
                     check, error_for)

Port = Union[int, str, None]
"""A port argument: 1 to 16, "all" (``ALL_PORTS``) for every port, None for a device key."""

ALL_PORTS = "all"
"""The port of a write to every port: a port key's write names its port or this."""

Progress = Callable[[str, int], Union[bool, None]]
"""progress(phase, percent): phase "sending", "receiving" or "processing"; return False to abort."""

PathLike = Union[str, "os.PathLike[str]"]

# The library's defaults (dsc_LibSetTimeout, dsc_LibSetUpgTimeout, dsc_SetSearchOpt), set explicitly on
# every attach and search: a handle number keeps the options of its previous attachment. The search's
# quiet time and passes are those of a query's wait and attempts.
DEFAULT_TIMEOUT_MS = g.DSC_DEFAULT_TIMEOUT_MS
DEFAULT_RETRIES = g.DSC_DEFAULT_RETRIES
DEFAULT_UPGRADE_TIMEOUT_MS = g.DSC_DEFAULT_UPGRADE_TIMEOUT_MS
DEFAULT_QUIET_MS = g.DSC_DEFAULT_TIMEOUT_MS
DEFAULT_PASSES = g.DSC_DEFAULT_RETRIES

# A search sets the library-wide search options and runs under them: one at a time. Attach and detach are
# serialised with each other; a detach is told to whoever waits for a free handle (darv.aio).
_search_lock = threading.Lock()
_attach_lock = threading.Lock()
_detach_listeners: list[Callable[[], None]] = []


def on_detach(listener: Callable[[], None]) -> None:
    """Calls ``listener()`` after every detach, on the detaching thread, with the attach lock held."""
    with _attach_lock:
        _detach_listeners.append(listener)


def _detach(lib: ctypes.CDLL, handle: int) -> None:
    with _attach_lock:
        lib.dsc_Detach(handle)
        for listener in _detach_listeners:
            listener()

# Transfer phases of the ProgressProc.
_PHASE_DATA = g.DSC_PHASE_DATA
_PHASE_PROCESSING = g.DSC_PHASE_PROCESS


class _Interrupt:
    # Ctrl-C while the main thread waits in the library. Python runs its SIGINT handler at the start of the
    # next Python frame, which is one of our callbacks inside the C call, where a raised KeyboardInterrupt
    # cannot get out (ctypes prints it and returns an undefined value). So during a waiting call the
    # handler only notes the signal; the callbacks see the note and abort, and the KeyboardInterrupt is
    # raised once the library has returned.
    active = False
    noted = False


def _note_interrupt(signum: int, frame: object) -> None:
    _Interrupt.noted = True


def _interrupted() -> bool:
    return _Interrupt.noted and threading.current_thread() is threading.main_thread()


@contextlib.contextmanager
def _interruptible() -> Iterator[None]:
    """Around library calls that wait: Ctrl-C aborts the call and comes out as KeyboardInterrupt after it."""
    if (_Interrupt.active or threading.current_thread() is not threading.main_thread()
            or signal.getsignal(signal.SIGINT) is not signal.default_int_handler):
        yield  # nested, another thread (signals reach only the main one), or the program's own handler
        return
    _Interrupt.noted = False
    _Interrupt.active = True
    signal.signal(signal.SIGINT, _note_interrupt)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, signal.default_int_handler)
        _Interrupt.active = False
        if _Interrupt.noted:
            _Interrupt.noted = False
            raise KeyboardInterrupt  # in place of the call's Aborted


def _port_number(port: Port) -> int:
    if isinstance(port, bool) or not isinstance(port, int):
        raise BadArgument(g.DSC_EINVAL, f"a port is a number 1 to {g.DSC_MAX_PORTS} or {ALL_PORTS!r}: {port!r}")
    return port


def _port_entry(port: Port) -> dict[str, Any]:
    if port is None:
        return {}  # a port key without its port: the model refuses it
    return {"port": ALL_PORTS if port == ALL_PORTS else _port_number(port)}


def _per_port(key: str) -> bool:
    try:
        return bool(_model.describe(key).get("per_port"))
    except DarvError:
        return False  # no such key: the model's check says so


def _request(writes: list[dict[str, Any]], selector: int | None) -> dict[str, Any]:
    request: dict[str, Any] = {"writes": writes}
    if selector is not None:
        request["selector"] = selector
    return request


def _address_value(address: str) -> int:
    """An IPv4 address as the library takes it: the four octets as they lie in memory.

    Read by the model's one address parser: dotted decimal only, so that
    "127.0.1.010" is refused rather than read as octal.
    """
    if not isinstance(address, str):
        raise BadArgument(g.DSC_EINVAL, f"not an IPv4 address: {address!r}")
    packed = socket.inet_aton(_model.parse_address(address))
    return int.from_bytes(packed, sys.byteorder)


def _address_text(value: int) -> str:
    return socket.inet_ntoa((value & 0xFFFFFFFF).to_bytes(4, sys.byteorder))


def _mac_text(octets: Sequence[int]) -> str:
    return ":".join(f"{b:02x}" for b in octets)


@dataclass(frozen=True)
class DeviceRecord:
    """A device as a search found it (the library's DSINFO).

    ``address`` is the address the device reports for itself, ``target`` the
    one every exchange is aimed at, ``host`` the host's own address the reply
    came in on; ``direct`` is set for records of a directed search (no
    temporary route is needed to reach them).
    """

    mac: str
    address: str
    target: str
    host: str
    product: int
    model: int
    direct: bool

    @classmethod
    def from_dsinfo(cls, info: Any) -> DeviceRecord:
        return cls(mac=_mac_text(info.macAddress), address=_address_text(info.deviceAddress),
                   target=_address_text(info.targetAddress), host=_address_text(info.localAddress),
                   product=int(info.productCode), model=int(info.modelCode),
                   direct=bool(info.flags & g.DSC_FLAG_DIRECT))

    def to_dsinfo(self) -> Any:
        info = g.DSINFO()
        info.productCode = self.product
        info.modelCode = self.model
        info.flags = g.DSC_FLAG_DIRECT if self.direct else 0
        info.deviceAddress = _address_value(self.address)
        info.targetAddress = _address_value(self.target)
        info.localAddress = _address_value(self.host)
        octets = bytes.fromhex(self.mac.replace(":", ""))
        if len(octets) != 6:
            raise BadArgument(g.DSC_EINVAL, f"not an Ethernet address: {self.mac!r}")
        info.macAddress[:] = list(octets)
        return info

    def __repr__(self) -> str:  # product and model in their one written form, hexadecimal
        return (f"DeviceRecord(mac={self.mac!r}, address={self.address!r}, target={self.target!r}, "
                f"host={self.host!r}, product={_hex(self.product, 8)}, model={_hex(self.model, 4)}, "
                f"direct={self.direct!r})")

    def as_dict(self) -> dict[str, Any]:
        """The record in the model's JSON form, that of every front end (darvctl's search and info): "address"
        the device's own, "target_address", "host_address", product and model as hexadecimal texts."""
        shown: dict[str, Any] = _model.record_json(self.to_dsinfo())
        return shown


def _hex(value: int, digits: int) -> str:
    return f"0x{value:0{digits}x}"


class SearchLimitWarning(UserWarning):
    """A search stopped at the most devices one search finds: other devices may have been missed."""


class Found(list):  # type: ignore[type-arg]
    """The records of a search (a list of :class:`DeviceRecord`); ``complete`` is False when the search
    stopped at the most devices one search finds (``LIMIT``), so that others may have been missed."""

    LIMIT = g.DARV_MODEL_SEARCH_LIMIT

    def __init__(self, records: Sequence[DeviceRecord], complete: bool) -> None:
        super().__init__(records)
        self.complete = complete


def search(to: Sequence[str] | str | None = None, passes: int = DEFAULT_PASSES,
           quiet_ms: int = DEFAULT_QUIET_MS) -> Found:
    """Finds devices: a broadcast search when ``to`` is None, else one directed search per address.

    A broadcast search ends after ``passes`` passes in a row without a new
    device, each pass after ``quiet_ms`` without a reply. The addresses of
    ``to`` are asked at once (``passes`` attempts of ``quiet_ms`` each), so a
    silent one delays only itself; one where no device answers is left out
    of the result. A broadcast
    search that found as many devices as one search can (512) says so:
    ``complete`` of the result is False and a :class:`SearchLimitWarning` is
    given.
    """
    lib = _loader.library()
    targets: list[int] = [0] if to is None else [_address_value(a) for a in ([to] if isinstance(to, str) else to)]
    if len(targets) > 1:
        return Found(_ask_each([_address_text(t) for t in targets], quiet_ms, passes), True)
    found: list[DeviceRecord] = []
    error: list[BaseException] = []

    def on_record(record: Any) -> int:
        try:
            if _interrupted():
                return 0
            if record:  # else the end of a quiet pass
                found.append(DeviceRecord.from_dsinfo(record.contents))
            return 1
        except BaseException as e:  # an exception must not cross the C frames
            error.append(e)
            return 0

    proc = g.SearchProc(on_record)
    with _search_lock, _interruptible():
        lib.dsc_SetSearchOpt(quiet_ms, passes)
        for address in targets:
            rc = lib.dsc_EnumSearch(ctypes.c_int(address).value, proc)
            if error:
                raise error[0]
            if _interrupted():  # stopped by on_record: _interruptible raises the KeyboardInterrupt
                raise Aborted(g.DSC_EABORT, "search interrupted")
            if rc == g.DSC_ETIMEOUT and to is not None:
                continue  # nothing at this address
            check(rc)
    complete = to is not None or len(found) < Found.LIMIT
    if not complete:
        warnings.warn(f"the search stopped at {Found.LIMIT} devices: others may have been missed",
                      SearchLimitWarning, stacklevel=2)
    return Found(found, complete)


QUERIES_AT_ONCE = 32
"""Queries at once, a bound for throughput only: the library never fails a query for want of a local port."""


def _abort_when_interrupted(code: int, phase: int, percent: int, user: int) -> int:
    return 0 if _Interrupt.noted else 1


_ABORT_WHEN_INTERRUPTED = g.ProgressProc(_abort_when_interrupted)
_NO_PROC = g.ProgressProc()


def _ask(address: str, timeout_ms: int, retries: int) -> DeviceRecord | None:
    """The record of the device at ``address``, asked of it (dsc_GetDSINFO) on a handle of its own; None when
    nothing answers. Searches take the library's search lock; this takes none, so asks run side by side."""
    lib = _loader.library()
    info = _unconfirmed(address).to_dsinfo()
    handle = ctypes.c_int(-1)
    with _attach_lock:
        check(lib.dsc_Attach(ctypes.byref(info), ctypes.byref(handle)), device=address)
    try:
        check(lib.dsc_LibSetTimeout(handle.value, max(timeout_ms, 1), max(retries, 1)), device=address)
        # Ctrl-C aborts a search the main thread waits for; a handle number keeps the procedure of its last
        # owner, so it is always set.
        check(lib.dsc_LibSetProc(handle.value, _ABORT_WHEN_INTERRUPTED if _Interrupt.active else _NO_PROC, 0),
              device=address)
        rc = lib.dsc_GetDSINFO(handle.value, ctypes.byref(info))
        if rc == g.DSC_ETIMEOUT:
            return None
        check(rc, device=address)
        return DeviceRecord.from_dsinfo(info)
    finally:
        # The options stay with the handle number: leave them as the library's defaults.
        lib.dsc_LibSetProc(handle.value, _NO_PROC, 0)
        lib.dsc_LibSetTimeout(handle.value, DEFAULT_TIMEOUT_MS, DEFAULT_RETRIES)
        _detach(lib, handle.value)


def _ask_each(addresses: list[str], timeout_ms: int, retries: int) -> list[DeviceRecord]:
    from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait

    with _interruptible():
        with ThreadPoolExecutor(max_workers=min(QUERIES_AT_ONCE, len(addresses)), thread_name_prefix="darv-ask") as pool:
            asks = [pool.submit(_ask, a, timeout_ms, retries) for a in addresses]
            pending = set(asks)
            while pending:
                # In slices: a signal handler runs only between them (a lock's wait holds it off).
                pending = wait(pending, timeout=0.1, return_when=FIRST_COMPLETED).not_done
            records = [a.result() for a in asks]
        if _Interrupt.noted:  # the asks were aborted: _interruptible raises the KeyboardInterrupt
            raise Aborted(g.DSC_EABORT, "search interrupted")
    return [r for r in records if r is not None]


def _is_mac(text: str) -> bool:
    parts = text.replace("-", ":").split(":")
    return len(parts) == 6 and all(len(p) == 2 and all(c in "0123456789abcdefABCDEF" for c in p) for p in parts)


def _mac_key(text: str) -> str:
    return text.replace("-", ":").lower()


def _find_by_mac(mac: str, timeout_ms: int, retries: int) -> DeviceRecord:
    """The device of an Ethernet address: a broadcast search that ends as soon as that device answers."""
    lib = _loader.library()
    wanted = _mac_key(mac)
    found: list[DeviceRecord] = []
    error: list[BaseException] = []

    def on_record(record: Any) -> int:
        try:
            if _interrupted():
                return 0
            if record:
                r = DeviceRecord.from_dsinfo(record.contents)
                if r.mac == wanted:
                    found.append(r)
                    return 0  # the record is copied: the search may end
            return 1
        except BaseException as e:  # an exception must not cross the C frames
            error.append(e)
            return 0

    proc = g.SearchProc(on_record)
    with _search_lock, _interruptible():
        lib.dsc_SetSearchOpt(max(timeout_ms, 1), max(retries, 1))
        rc = lib.dsc_EnumSearch(0, proc)
        if error:
            raise error[0]
        if _interrupted():
            raise Aborted(g.DSC_EABORT, "search interrupted")
        check(rc)
    if not found:
        raise DeviceTimeout(g.DSC_ETIMEOUT, "no device of this Ethernet address answers the search", device=wanted)
    return found[0]


def _unconfirmed(address: str) -> DeviceRecord:
    """A record that names only where the device is; its identity comes from the device (dsc_GetDSINFO)."""
    value = _address_value(address)  # refused here, before a handle is taken
    host = "0.0.0.0"
    with contextlib.suppress(OSError), socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.connect((_address_text(value), _QUERY_PORT))
        host = s.getsockname()[0]  # the host address the system would send from: no datagram is sent
    return DeviceRecord(mac="00:00:00:00:00:00", address="0.0.0.0", target=_address_text(value), host=host,
                        product=0, model=0, direct=True)


# The devices' query port (UDP).
_QUERY_PORT = 4800

_PLAIN_LOGIN_MASK = 0xFFFFFF00
_PLAIN_LOGIN_PRODUCTS = 0x80004000


class PlainPasswordWarning(UserWarning):
    """A login to this device sends the password itself over the network, unprotected."""


def sends_password_in_clear(product: int) -> bool:
    """Whether a login to a device of this product code sends the password itself rather than a digest."""
    return product & _PLAIN_LOGIN_MASK == _PLAIN_LOGIN_PRODUCTS


class Device:
    """One device: attached on creation, logged in when given a password, closed by ``close()`` or ``with``.

    ``address_or_record`` is an IPv4 address in dotted decimal (the device
    there is asked who it is), an Ethernet address ("02:00:7f:00:00:02": a
    broadcast search that ends once that device answers) or a
    :class:`DeviceRecord` from :func:`search`. Before the first login the
    device is asked again who it is, so that a login never goes to another
    device than the record names. ``timeout_ms`` and ``retries`` are the
    library's wait per attempt and attempts. Calls on one Device are
    serialised, so a Device may be shared between threads.

    Leaving a ``with`` block logs out and detaches, also after an exception.
    """

    def __init__(self, address_or_record: str | DeviceRecord, password: str | None = None,
                 timeout_ms: int = DEFAULT_TIMEOUT_MS, retries: int = DEFAULT_RETRIES,
                 upgrade_timeout_ms: int = DEFAULT_UPGRADE_TIMEOUT_MS) -> None:
        self._lib = _loader.library()
        self._lock = threading.RLock()
        self._handle = -1
        self._logged_in = False
        # During a transfer with a progress callback: (callback, name of its data phase, last figure told).
        self._progress: tuple[Progress, str, int] | None = None
        self._pending: list[BaseException] = []
        self._proc = g.ProgressProc(self._on_progress)
        self._proc_set: bool | None = None  # not yet set: the handle number may hold another's
        self._confirmed = False
        if isinstance(address_or_record, DeviceRecord):
            self.record = address_or_record
        elif isinstance(address_or_record, str) and _is_mac(address_or_record):
            self.record = _find_by_mac(address_or_record, timeout_ms, retries)
        elif isinstance(address_or_record, str):
            self.record = _unconfirmed(address_or_record)
        else:
            raise BadArgument(g.DSC_EINVAL, f"not an address or a DeviceRecord: {address_or_record!r}")
        self.name = self.record.target
        self._info = self.record.to_dsinfo()
        handle = ctypes.c_int(-1)
        with _attach_lock:
            check(self._lib.dsc_Attach(ctypes.byref(self._info), ctypes.byref(handle)), device=self.name)
        self._handle = handle.value
        try:
            self._check(self._lib.dsc_LibSetTimeout(self._handle, timeout_ms, retries))
            self._check(self._lib.dsc_LibSetUpgTimeout(self._handle, upgrade_timeout_ms))
            self._listen(threading.current_thread() is threading.main_thread())
            if not isinstance(address_or_record, DeviceRecord):
                self._confirm()
            if password is not None:
                self.login(password)
        except BaseException:
            self.close()
            raise

    # -- life cycle

    def __enter__(self) -> Device:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self._handle < 0 else ("logged in" if self._logged_in else "attached")
        return f"<darv.Device {self.name} {self.record.mac} {state}>"

    @property
    def handle(self) -> int:
        """The library's device handle (for darv.lib calls); -1 once closed."""
        return self._handle

    @property
    def logged_in(self) -> bool:
        return self._logged_in

    @property
    def plain_login(self) -> bool:
        """Whether a login to this device sends the password itself, in the clear (product codes 0x800040xx)."""
        return sends_password_in_clear(self.record.product)

    def login(self, password: str) -> None:
        """Logs in (needed by every write and transfer). A refused password raises LoginRefused.

        The device is asked who it is first (once per Device), and a login to
        a device that takes the password in the clear gives a
        :class:`PlainPasswordWarning`.
        """
        with self._calling():
            self._require()
            self._confirm()
            self._warn_plain_login()
            rc = self._lib.dsc_Login(self._handle, password.encode("utf-8"))
            if rc != 1 and self._logged_in:
                self._set_logged_in(False)  # a login closes the earlier connection first, and failed
            if rc in (g.DSC_EFAIL, g.DSC_EDEV254, g.DSC_EDEV252):
                raise LoginRefused(rc, "login refused: wrong password?", device=self.name)
            self._check(rc)
            self._set_logged_in(True)

    def logout(self) -> None:
        """Closes the login connection; the device sees it closed."""
        with self._calling():
            if self._handle >= 0 and self._logged_in:
                self._set_logged_in(False)
                rc = self._lib.dsc_Logout(self._handle)
                if rc != g.DSC_ENOLOGIN:  # a failed transfer may have closed it already
                    self._check(rc)

    def close(self) -> None:
        """Logs out and detaches. Safe to call more than once."""
        with self._calling():
            if self._handle < 0:
                return
            try:
                self.logout()
            finally:
                # The handle number keeps its options: no later owner may call this Device's procedure.
                self._lib.dsc_LibSetProc(self._handle, _NO_PROC, 0)
                _detach(self._lib, self._handle)
                self._handle = -1

    # -- settings through the model

    def keys(self) -> list[dict[str, Any]]:
        """Every settings key's description, as the model gives it."""
        keys: list[dict[str, Any]] = _model.describe()
        return keys

    def get(self, key: str, port: Port = None, selector: int | None = None) -> Any:
        """One setting's value; a port key without ``port`` (or with "all") reads every port (a list, port 1 first).

        Secret fields are never read: a record that holds one comes without it.
        """
        with self._calling():
            self._require()
            return _model.get(self._handle, key, 0 if port in (None, ALL_PORTS) else _port_number(port), selector,
                              device=self.name)

    def set(self, key: str, value: Any, port: Port = None, selector: int | None = None) -> Any:
        """Writes one setting (a dict may name only the fields to change); returns the value the device now holds.

        A port key needs ``port``: a number 1 to 16, or "all" (``darv.ALL_PORTS``)
        for every port; without one it is refused. The write is checked whole
        and planned against the device before anything is sent; a value the
        device holds already is not written again. A failed write raises its
        DarvError with the report (``e.report``). Secrets are changed only by
        :meth:`set_secret` and :meth:`set_password`.
        """
        return self._set_one(key, {"value": value}, port, selector)

    def set_text(self, key: str, text: str, port: Port = None, selector: int | None = None) -> Any:
        """As :meth:`set`, with the value in darvctl's text form ("value1=4001,value2=3"; ``\\,`` a comma in a
        text; a text starting with "{" is JSON)."""
        return self._set_one(key, {"text": text}, port, selector)

    def write(self, values: Mapping[str, Any] | Sequence[Mapping[str, Any]], port: Port = None,
              selector: int | None = None, dry_run: bool = False) -> dict[str, Any]:
        """Writes several settings as one operation; returns the plan with ``dry_run``, else the report.

        ``values`` maps keys to values (``port`` applies to each port key), or
        is a list of writes {"key", "port", "value" or "text"}. Everything is
        checked and planned, the device read, before anything is written; the
        same checks refuse the same values with ``dry_run``. The plan is
        {"changes": [{"key", "port", "from", "to"}], "unchanged", "not_writable",
        "skipped"}; the report {"written", "unconfirmed", "not_written",
        "unchanged", "not_writable", "skipped", "complete"} (with the plan's
        "changes"). A failed write raises its DarvError with the report so far
        as ``e.report``.
        """
        if isinstance(values, Mapping):
            writes = [dict({"key": k, "value": v}, **(_port_entry(port) if _per_port(k) else {}))
                      for k, v in values.items()]
        else:
            writes = [dict(w) for w in values]
        with self._calling():
            self._require()
            plan: dict[str, Any] = _model.plan_writes(self._handle, _request(writes, selector), device=self.name)
            return self._plan_or_apply(plan, dry_run)

    def set_secret(self, key: str, value: str, port: int | None = None, allow_empty: bool = False) -> None:
        """Changes a secret: "password", "private-key", "mail.account" (its password) or "ppp.config" (the
        port's secret, ``port`` 1 to 16). An empty secret is refused unless ``allow_empty``. The secret is
        never returned, shown or kept."""
        with self._calling():
            self._require()
            _model.set_secret(self._handle, key, value, port or 0, allow_empty, device=self.name)

    def set_password(self, new_password: str, allow_empty: bool = False) -> None:
        """Changes the device's login password (the login of this Device goes on); empty only with
        ``allow_empty``."""
        self.set_secret("password", new_password, allow_empty=allow_empty)

    def export(self) -> dict[str, Any]:
        """Every exported setting as a settings document (the JSON of ``darvctl export``).

        The document's "left_out" names the writable keys no export holds (the
        secrets among them) and why; "unavailable" those the device refused.
        """
        with self._calling():
            self._require()
            document: dict[str, Any] = _model.export(self._handle, self._info, device=self.name)
            return document

    def import_settings(self, settings: Mapping[str, Any] | str | bytes | os.PathLike[str], dry_run: bool = False,
                        with_address: bool = False) -> dict[str, Any]:
        """Makes the device match a settings document; returns the plan with ``dry_run``, else the report.

        ``settings`` is a document (a dict, as :meth:`export` gives), its JSON
        text or a path to a file of it. The document is checked whole and the
        device read before anything is written, then the model's plan is
        applied in its order: values the device holds already are not written,
        values no write can carry (a ``serial.ioctl`` value1 above 255, say)
        are reported as "not_writable" and the rest is written. The report
        (with the plan's "changes") says what was written; a failed write
        raises its DarvError with the report so far as ``e.report``. The
        device's own ``ip`` is written only to the device the document came
        from, or with ``with_address``.
        """
        # A document's text goes to the model as it is: its parser has the bounds of depth and size.
        document: Any
        if isinstance(settings, bytes):
            document = settings
        elif isinstance(settings, str) and not os.path.isfile(settings):
            document = settings.encode("utf-8")
        elif isinstance(settings, (str, os.PathLike)):
            with open(settings, "rb") as f:
                document = f.read()
        else:
            document = dict(settings)
        with self._calling():
            self._require()
            plan: dict[str, Any] = _model.plan(self._handle, document, with_address, self._info, device=self.name)
            return self._plan_or_apply(plan, dry_run)

    def _apply(self, plan: dict[str, Any]) -> dict[str, Any]:
        report: dict[str, Any] = _model.apply(self._handle, plan, device=self.name)
        return {**report, "changes": plan.get("changes", [])}

    def _plan_or_apply(self, plan: dict[str, Any], dry_run: bool) -> dict[str, Any]:
        return plan if dry_run else self._apply(plan)

    def _set_one(self, key: str, entry: dict[str, Any], port: Port, selector: int | None) -> Any:
        with self._calling():
            self._require()
            request = _request([{"key": key, **entry, **_port_entry(port)}], selector)
            plan = _model.plan_writes(self._handle, request, device=self.name)
            for refused in plan.get("not_writable", []):
                where = f"{key} port {refused['port']}" if "port" in refused else key
                raise BadArgument(g.DARV_MODEL_EVALUE, f"{where}: {refused.get('reason')}", key=key, device=self.name)
            self._apply(plan)
            changes = plan.get("changes", [])
            if len(changes) == 1 and port != ALL_PORTS:
                return changes[0]["to"]
            return self.get(key, port, selector)  # unchanged, or every port

    def info(self) -> dict[str, Any]:
        """Identity, status and every other readable setting: {"device", "settings", "ports", "unavailable"}.

        Keys the device refuses (or that need a login this Device lacks) are
        named in "unavailable" with the reason; a device that does not answer
        raises DeviceTimeout.
        """
        with self._calling():
            self._require()
            out: dict[str, Any] = {"device": self.record.as_dict(), "settings": {}, "ports": [], "unavailable": []}
            ports: dict[int, dict[str, Any]] = {}
            for k in _model.describe():
                if not k.get("read", False) or (k.get("login_to_read") and not self._logged_in):
                    continue
                try:
                    value = _model.get(self._handle, k["key"], 0, None, device=self.name)
                except (Refused, BadArgument) as e:
                    out["unavailable"].append({"key": k["key"], "reason": e.message})
                    continue
                if k.get("per_port") and isinstance(value, list):
                    for entry in value:  # the model's form: {"port": N, "value": ...}
                        ports.setdefault(entry["port"], {"port": entry["port"]})[k["key"]] = entry["value"]
                else:
                    out["settings"][k["key"]] = value
            out["ports"] = [ports[p] for p in sorted(ports)]
            return out

    # -- transfers and commands

    _UPGRADES = {
        "firmware": "dsc_Upgrade",
        "image": "dsc_UpgradeAPKernel",
        "application": "dsc_UpgradeAP",
        "file": "dsc_UpgradeFile",
    }

    def upgrade(self, path: PathLike, kind: str = "firmware", progress: Progress | None = None) -> None:
        """Sends a file: ``kind`` "firmware", "image" (a two-section ``*FRM`` image), "application" or "file".

        ``progress(phase, percent)`` is called as the transfer runs (phase
        "sending", then "processing" while the device takes it in) and may
        return False to abort (Aborted is raised). A transfer that fails
        midway leaves the device logged out.

        The file is checked before the device is touched: one that is not a
        regular file, cannot be read, is empty or is not of the form its kind
        needs raises FileError (DARV_MODEL_EFILE) and nothing is sent.
        """
        if kind not in self._UPGRADES:
            raise BadArgument(g.DSC_EINVAL, f"upgrade kind {kind!r}: one of {', '.join(self._UPGRADES)}")
        fn = getattr(self._lib, self._UPGRADES[kind])
        _model.check_upgrade(os.fsencode(path), kind)
        with self._calling():
            self._require()
            self._transfer(lambda: int(fn(self._handle, os.fsencode(path))), progress, "sending")

    def recv_log(self, progress: Progress | None = None, clear: bool = False) -> bytes:
        """The device's log, whole; with ``clear`` the device's log is cleared afterwards."""
        with self._calling():
            self._require()
            capacity = 64 * 1024
            while True:
                buffer = ctypes.create_string_buffer(capacity)
                total = ctypes.c_uint32(0)
                self._transfer(lambda: int(self._lib.dsc_RecvLog(self._handle, buffer, capacity, ctypes.byref(total))),
                               progress, "receiving")
                if total.value <= capacity or capacity >= 16 * 1024 * 1024:
                    data = buffer.raw[:min(total.value, capacity)]
                    break
                capacity = total.value  # the log grew past the buffer: once more, with room for it all
            if clear:
                self._check(self._lib.dsc_ClearLog(self._handle))
            return data

    def restart(self, save: bool = False) -> None:
        """Restarts the device, saving its configuration first with ``save``. Needs a login."""
        with self._calling():
            self._require()
            fn = self._lib.dsc_SaveAndRestart if save else self._lib.dsc_Restart
            self._check(fn(self._handle))

    def locate(self, value: int = 1) -> None:
        """Asks the device to show where it is (query 2). No login."""
        with self._calling():
            self._require()
            self._check(self._lib.dsc_Locate(self._handle, value))

    # -- internals

    def _confirm(self) -> None:
        """Asks the device who it is (dsc_GetDSINFO): completes a record of an address, checks a searched one."""
        if self._confirmed:
            return
        info = self.record.to_dsinfo()
        if info.deviceAddress:
            # Asked where the device says it is: a search's reply came from whoever sent it.
            info.targetAddress = info.deviceAddress
        rc = self._lib.dsc_GetDSINFO(self._handle, ctypes.byref(info))
        if rc == g.DSC_EFAIL:
            raise Refused(rc, f"the device at {self.name} is not the one of the record ({self.record.mac})",
                          device=self.name)
        if rc == g.DSC_ETIMEOUT:
            raise DeviceTimeout(rc, "no device answers", device=self.name)
        self._check(rc)
        self.record = DeviceRecord.from_dsinfo(info)
        self._info = info
        self._confirmed = True

    def _warn_plain_login(self) -> None:
        if self.plain_login:
            warnings.warn(f"{self.name}: this device takes the login password in the clear (product "
                          f"0x{self.record.product:08x}); anyone on the network can read it",
                          PlainPasswordWarning, stacklevel=4)

    def _listen(self, on: bool) -> None:
        # The library calls the progress procedure at every wait of every call, and each call takes the GIL:
        # with many devices on many threads that is most of the time spent. It is set only while something
        # listens: the main thread (Ctrl-C, and a program's own signal handlers) or a transfer's progress.
        if on != self._proc_set and self._handle >= 0:
            rc = self._lib.dsc_LibSetProc(self._handle, self._proc if on else _NO_PROC, 0)
            if rc != 1:
                raise error_for(rc, device=self.name)
            self._proc_set = on

    @contextlib.contextmanager
    def _calling(self) -> Iterator[None]:
        with self._lock, _interruptible():
            self._listen(threading.current_thread() is threading.main_thread())
            try:
                yield
            except NetworkError as e:
                # A login connection the device closed or reset is the library's network failure, never a refusal.
                # It cannot carry another command: the login ends here, and a later write says NotLoggedIn.
                if not self._logged_in or self._handle < 0:
                    raise
                with contextlib.suppress(Exception):
                    self._lib.dsc_Logout(self._handle)
                self._set_logged_in(False)
                lost = NetworkError(e.code, f"{e.message}; the login connection is lost (log in again)", key=e.key,
                                    device=self.name)
                lost.report = getattr(e, "report", None)
                raise lost from e

    def _set_logged_in(self, logged_in: bool) -> None:
        self._logged_in = logged_in

    def _still_logged_in(self) -> bool:
        # dsc_UpdateDSINFO is refused (and changes nothing) while logged in, and costs no traffic;
        # given the handle's own record it changes nothing either when not.
        return bool(self._lib.dsc_UpdateDSINFO(self._handle, ctypes.byref(self._info)) == g.DSC_EFAIL)

    def _require(self) -> None:
        if self._handle < 0:
            raise BadArgument(g.DSC_EINVAL, "the device is closed", device=self.name)

    def _check(self, rc: int) -> None:
        if self._pending:
            e = self._pending.pop()
            self._pending.clear()
            raise e
        if rc != 1:
            raise error_for(rc, device=self.name)

    def _on_progress(self, code: int, phase: int, percent: int, user: int) -> int:
        # Runs inside every waiting call of the handle while it is set (_listen). An exception must not cross
        # the C frames: it is kept, the call aborted, and _check raises it.
        try:
            if self._pending or _interrupted():
                return 0
            listener = self._progress
            if listener is None:
                return 1
            callback, data_phase, last = listener
            if phase == _PHASE_DATA:
                # The library calls once per 256-byte chunk, most of them with the figure of the one before:
                # a figure is told once, each a return to Python less on a busy transfer thread.
                if percent == last:
                    return 1
                self._progress = (callback, data_phase, percent)
                name = data_phase
            elif phase == _PHASE_PROCESSING:
                name = "processing"
            else:
                return 1
            return 0 if callback(name, percent) is False else 1
        except BaseException as e:
            self._pending.append(e)
            return 0

    def _transfer(self, call: Callable[[], int], progress: Progress | None, data_phase: str) -> None:
        if progress is not None:
            self._progress = (progress, data_phase, -1)
            self._listen(True)
        try:
            rc = call()
        finally:
            self._progress = None
        if rc != 1 and self._logged_in and self._still_logged_in() is False:
            self._set_logged_in(False)  # the library closed the login connection midway
        self._check(rc)


@dataclass(frozen=True)
class LocationReport:
    """One IP location report, decoded as ``darvctl watch`` shows it.

    ``text`` is the report's text decoded as UTF-8 (undecodable bytes
    replaced); ``raw_text`` its bytes as received. Items a report lacks show
    as zeros.
    """

    mac: str
    address: str
    netmask: str
    product: int
    model: int
    value: int
    text: str
    raw_text: bytes

    def __repr__(self) -> str:
        return (f"LocationReport(mac={self.mac!r}, address={self.address!r}, netmask={self.netmask!r}, "
                f"product={_hex(self.product, 8)}, model={_hex(self.model, 4)}, value={self.value!r}, "
                f"text={self.text!r}, raw_text={self.raw_text!r})")

    def as_dict(self) -> dict[str, Any]:
        """The report in the model's JSON form (that of ``darvctl watch --json``): product and model as
        hexadecimal texts, the text a string when it is UTF-8, else {"hex": ...} (its bytes, losslessly)."""
        r = g.IPLocationReport()
        r.item1Text = self.raw_text[:g.DSC_TEXT_FIELD - 1]
        r.item9[:] = list(self.product.to_bytes(4, "little"))
        r.item2[:] = list(self.model.to_bytes(2, "little"))
        r.item3[:] = list(bytes.fromhex(self.mac.replace(":", "")))
        r.item4[:] = list(socket.inet_aton(self.address))
        r.item5[:] = list(socket.inet_aton(self.netmask))
        r.item6[:] = list(self.value.to_bytes(2, "little"))
        shown: dict[str, Any] = _model.location_json(r)
        return shown


class IPLocationListener:
    """A UDP listener for the reports in which devices announce their address.

    Iterating yields :class:`LocationReport` objects as they arrive (until
    :meth:`close`); :meth:`receive` waits for one with a time-out. A context
    manager: the socket is closed on exit.
    """

    def __init__(self, address: str = "0.0.0.0", *, port: int) -> None:
        self._lib = _loader.library()
        fd = ctypes.c_int(-1)
        check(self._lib.dsc_IPLocationStart(ctypes.byref(fd), _address_value(address), port))
        self._fd = fd.value
        self.address = address
        self.port = port
        if port == 0 and os.name == "posix":  # the socket is a descriptor there
            with socket.socket(fileno=os.dup(self._fd)) as s:
                self.port = s.getsockname()[1]

    def __enter__(self) -> IPLocationListener:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def fileno(self) -> int:
        """The listening socket (for select or an event loop); -1 once closed."""
        return self._fd

    def close(self) -> None:
        if self._fd != -1:
            self._lib.dsc_IPLocationEnd(self._fd)
            self._fd = -1

    def receive(self, timeout: float | None = None) -> LocationReport | None:
        """The next report, or None when none came within ``timeout`` seconds (None: wait for ever)."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while self._fd != -1:
            left = None if deadline is None else max(0.0, deadline - time.monotonic())
            ready, _, _ = select.select([self._fd], [], [], 0.5 if left is None else min(left, 0.5))
            if ready:
                record = g.IPLocationReport()  # zeroed: an absent item must not show the last report's
                rc = self._lib.dsc_IPLocationPoll(self._fd, ctypes.byref(record))
                if rc == 1:
                    return self._decode(record)
                if rc != g.DSC_EFAIL:  # EFAIL: nothing waiting, or not a report (dropped)
                    check(rc)
            elif deadline is not None and time.monotonic() >= deadline:
                return None
        raise BadArgument(g.DSC_EINVAL, "the listener is closed")

    def __iter__(self) -> Iterator[LocationReport]:
        while self._fd != -1:
            report = self.receive(timeout=0.5)
            if report is not None:
                yield report

    @staticmethod
    def _decode(r: Any) -> LocationReport:
        raw = bytes(r.item1Text).split(b"\0", 1)[0]
        return LocationReport(mac=_mac_text(r.item3), address=socket.inet_ntoa(bytes(r.item4)),
                              netmask=socket.inet_ntoa(bytes(r.item5)),
                              product=int.from_bytes(bytes(r.item9), "little"),
                              model=int.from_bytes(bytes(r.item2), "little"),
                              value=int.from_bytes(bytes(r.item6), "little"),
                              text=raw.decode("utf-8", "replace"), raw_text=raw)


__all__ = ["DeviceRecord", "Device", "IPLocationListener", "LocationReport", "search", "DarvError"]
