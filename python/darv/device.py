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
from dataclasses import asdict, dataclass
from typing import Any, Callable, Iterator, Mapping, Sequence, Union

from . import _generated as g
from . import _loader
from . import model as _model
from .errors import (Aborted, BadArgument, DarvError, DeviceTimeout, LoginRefused, NetworkError, NoHandles, Refused,
                     check, error_for)

Progress = Callable[[str, int], Union[bool, None]]
"""progress(phase, percent): phase "sending", "receiving" or "processing"; return False to abort."""

PathLike = Union[str, "os.PathLike[str]"]

# The library's defaults (dsc_LibSetTimeout, dsc_LibSetUpgTimeout, dsc_SetSearchOpt), set explicitly on
# every attach and search: a handle number keeps the options of its previous attachment.
DEFAULT_TIMEOUT_MS = 1000
DEFAULT_RETRIES = 5
DEFAULT_UPGRADE_TIMEOUT_MS = 60000
DEFAULT_QUIET_MS = 1000
DEFAULT_PASSES = 5

# A search sets the library-wide search options and runs under them: one at a time. Attach and detach are
# serialised with each other; every detach is counted, so that a caller waiting for a free handle sees one.
_search_lock = threading.Lock()
_attach_lock = threading.Lock()
_detaches = 0
_detach_listeners: list[Callable[[], None]] = []


def detach_count() -> int:
    """How many handles this process has detached so far (read before an attach that may find none free)."""
    with _attach_lock:
        return _detaches


def on_detach(listener: Callable[[], None]) -> None:
    """Calls ``listener()`` after every detach, on the detaching thread, with the attach lock held."""
    with _attach_lock:
        _detach_listeners.append(listener)


def _detach(lib: ctypes.CDLL, handle: int) -> None:
    global _detaches
    with _attach_lock:
        lib.dsc_Detach(handle)
        _detaches += 1
        for listener in _detach_listeners:
            listener()

# Transfer phases of the ProgressProc.
_PHASE_DATA = 20
_PHASE_PROCESSING = 40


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


def _address_value(address: str) -> int:
    """An IPv4 address as the library takes it: the four octets as they lie in memory."""
    try:
        packed = socket.inet_aton(address)
    except OSError:
        raise BadArgument(g.DSC_EINVAL, f"not an IPv4 address: {address!r}") from None
    if address.count(".") != 3:
        raise BadArgument(g.DSC_EINVAL, f"not a dotted IPv4 address: {address!r}")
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

    def as_dict(self) -> dict[str, Any]:
        return asdict(self)


def search(to: Sequence[str] | str | None = None, passes: int = DEFAULT_PASSES,
           quiet_ms: int = DEFAULT_QUIET_MS) -> list[DeviceRecord]:
    """Finds devices: a broadcast search when ``to`` is None, else one directed search per address.

    A broadcast search ends after ``passes`` passes in a row without a new
    device, each pass after ``quiet_ms`` without a reply. An address of
    ``to`` where no device answers is left out of the result.
    """
    lib = _loader.library()
    targets: list[int] = [0] if to is None else [_address_value(a) for a in ([to] if isinstance(to, str) else to)]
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
    return found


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


# The library keeps its login connections to itself and reports one that the device closed or reset as a
# refusal (DSC_EFAIL). On Linux the package finds a login's connection among the process's descriptors right
# after the login, and after a refusal looks at it without taking a byte: closed by the peer is a lost
# connection. Elsewhere a refusal stays a refusal.
_claimed: set[int] = set()  # inodes of the login connections that a Device has found as its own


def _socket_of(fd: int) -> socket.socket:
    """A socket object over a copy of descriptor ``fd``; OSError when it is no socket (the copy closed)."""
    copy = os.dup(fd)
    try:
        return socket.socket(fileno=copy)
    except BaseException:
        os.close(copy)
        raise


def _find_login_socket(address: str, port: int) -> tuple[int, int] | None:
    """(descriptor, inode) of an unclaimed TCP connection to (address, port), claimed; None when not found."""
    if not sys.platform.startswith("linux"):
        return None
    try:
        descriptors = sorted(int(n) for n in os.listdir("/proc/self/fd"))
    except OSError:
        return None
    for fd in reversed(descriptors):  # the newest connection has, as a rule, the highest descriptor
        try:
            inode = os.fstat(fd).st_ino
            if inode in _claimed:
                continue
            with _socket_of(fd) as s:
                if s.type != socket.SOCK_STREAM or s.getpeername() != (address, port):
                    continue
        except OSError:
            continue  # not a socket, not connected, not IPv4, or gone
        with _attach_lock:
            if inode in _claimed:
                continue
            _claimed.add(inode)
        return fd, inode
    return None


def _unclaim(found: tuple[int, int] | None) -> None:
    if found is not None:
        with _attach_lock:
            _claimed.discard(found[1])


def _closed_by_peer(found: tuple[int, int] | None) -> bool:
    if found is None:
        return False
    fd, inode = found
    try:
        if os.fstat(fd).st_ino != inode:
            return False  # no longer the same connection
        with _socket_of(fd) as s:
            return s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False  # open, nothing waiting
    except OSError:
        return True  # reset, or no longer connected


# The devices' ports: queries (UDP) and the login connection (TCP).
_QUERY_PORT = 4800
_CONFIG_PORT = 4900

_PLAIN_LOGIN_MASK = 0xFFFFFF00
_PLAIN_LOGIN_PRODUCTS = 0x80004000


class PlainPasswordWarning(UserWarning):
    """A login to this device sends the password itself over the network, unprotected."""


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
        self._login_socket: tuple[int, int] | None = None
        self._progress: Callable[[int, int], bool] | None = None
        self._pending: list[BaseException] = []
        self._proc = g.ProgressProc(self._on_progress)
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
            self._check(self._lib.dsc_LibSetProc(self._handle, self._proc, 0))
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
                _detach(self._lib, self._handle)
                self._handle = -1

    # -- settings through the model

    def keys(self) -> list[dict[str, Any]]:
        """Every settings key's description, as the model gives it."""
        keys: list[dict[str, Any]] = _model.describe()
        return keys

    def get(self, key: str, port: int | None = None, selector: int | None = None) -> Any:
        """One setting's value; a port key without ``port`` reads every port (a list, port 1 first)."""
        with self._calling():
            self._require()
            return _model.get(self._handle, key, port or 0, selector, device=self.name)

    def set(self, key: str, value: Any, port: int | None = None, selector: int | None = None) -> Any:
        """Writes one setting (a dict may name only the fields to change); ``port`` 0 or None writes every port.

        Everything is checked before anything is sent. Returns the value written, whole.
        """
        with self._calling():
            self._require()
            return _model.set(self._handle, key, value, port or 0, selector, device=self.name)

    def set_text(self, key: str, text: str, port: int | None = None, selector: int | None = None) -> Any:
        """As :meth:`set`, with the value in darvctl's text form ("port=4001,value2=3")."""
        with self._calling():
            self._require()
            return _model.set_text(self._handle, key, text, port or 0, selector, device=self.name)

    def export(self) -> dict[str, Any]:
        """Every exported setting as a settings document (the JSON of ``darvctl export``)."""
        with self._calling():
            self._require()
            document: dict[str, Any] = _model.export(self._handle, self._info, device=self.name)
            return document

    def import_settings(self, settings: Mapping[str, Any] | str | bytes | os.PathLike[str], dry_run: bool = False,
                        with_address: bool = False) -> dict[str, Any]:
        """Makes the device match a settings document; returns the plan ({"changes": [...], "skipped": [...]}).

        ``settings`` is a document (a dict, as :meth:`export` gives), its JSON
        text or a path to a file of it. The document is checked whole and the
        device read before anything is written; then each change is written
        in the model's order (not with ``dry_run``). The device's own ``ip``
        is written only to the device the document came from, or with
        ``with_address``.
        """
        document: Any
        if isinstance(settings, (str, bytes)) and not (isinstance(settings, str) and os.path.isfile(settings)):
            document = json.loads(settings)
        elif isinstance(settings, (str, os.PathLike)):
            with open(settings, "rb") as f:
                document = json.load(f)
        else:
            document = dict(settings)
        with self._calling():
            self._require()
            plan: dict[str, Any] = _model.plan(self._handle, document, with_address, self._info, device=self.name)
            if not dry_run:
                for change in plan.get("changes", []):
                    _model.set(self._handle, change["key"], change["to"], int(change.get("port", 0)),
                               change.get("selector"), device=self.name)
            return plan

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
                    for i, v in enumerate(value):
                        ports.setdefault(i + 1, {"port": i + 1})[k["key"]] = v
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
        """
        if kind not in self._UPGRADES:
            raise BadArgument(g.DSC_EINVAL, f"upgrade kind {kind!r}: one of {', '.join(self._UPGRADES)}")
        fn = getattr(self._lib, self._UPGRADES[kind])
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
        if self.record.product & _PLAIN_LOGIN_MASK == _PLAIN_LOGIN_PRODUCTS:
            warnings.warn(f"{self.name}: this device takes the login password in the clear (product "
                          f"0x{self.record.product:08x}); anyone on the network can read it",
                          PlainPasswordWarning, stacklevel=4)

    @contextlib.contextmanager
    def _calling(self) -> Iterator[None]:
        with self._lock, _interruptible():
            try:
                yield
            except Refused as e:
                if isinstance(e, LoginRefused) or not self._logged_in or not self._connection_lost():
                    raise
                # The library reports a login connection the device closed as a refusal.
                self._set_logged_in(False)
                with contextlib.suppress(Exception):
                    self._lib.dsc_Logout(self._handle)
                raise NetworkError(g.DSC_ENET, "the device closed the login connection", key=e.key,
                                   device=self.name) from e

    def _connection_lost(self) -> bool:
        """Whether the login connection was closed or reset by the device (Linux only; else False)."""
        return self._handle >= 0 and self._still_logged_in() and _closed_by_peer(self._login_socket)

    def _set_logged_in(self, logged_in: bool) -> None:
        self._logged_in = logged_in
        _unclaim(self._login_socket)
        self._login_socket = _find_login_socket(self.record.target, _CONFIG_PORT) if logged_in else None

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
        # Runs inside every waiting call of the handle. An exception must not cross the C frames: it is
        # kept, the call aborted, and _check raises it.
        try:
            if self._pending or _interrupted():
                return 0
            callback = self._progress
            if callback is None or phase not in (_PHASE_DATA, _PHASE_PROCESSING):
                return 1
            return 1 if callback(phase, percent) else 0
        except BaseException as e:
            self._pending.append(e)
            return 0

    def _transfer(self, call: Callable[[], int], progress: Progress | None, data_phase: str) -> None:
        if progress is not None:
            user = progress

            def forward(phase: int, percent: int) -> bool:
                name = data_phase if phase == _PHASE_DATA else "processing"
                return user(name, percent) is not False

            self._progress = forward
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

    def as_dict(self) -> dict[str, Any]:
        return asdict(self)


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
