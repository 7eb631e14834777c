"""The operations of darv as coroutines, for asyncio programs.

Every library call runs on one bounded pool of worker threads, shared by the
whole process, so the event loop never blocks and the library's limits hold:

- at most 32 calls at once (``WORKERS``), a bound for throughput only (the
  library never fails a query for want of a local port);
- the calls on one device run one after another, never at once;
- one login per device: a second :class:`Device` with a password for the same
  device waits until the first has logged out;
- opens run at once, each asking its own device (a device that does not
  answer delays only its own open); when all 512 handles are taken, an open
  waits for one to be freed instead of failing;
- a cancelled :meth:`Device.close` still logs out and detaches;
- broadcast searches run one at a time (the library's rule); the addresses of
  a directed search are asked at once, on the pool.

Use this module's calls, not those of :mod:`darv` from other threads, in the
same process at the same time, or the bounds no longer hold::

    import asyncio, darv.aio

    async def main() -> None:
        records = await darv.aio.search(to=["127.0.0.2", "127.0.0.3"])
        async def rename(record: darv.DeviceRecord) -> None:
            async with darv.aio.Device(record, password="secret") as dev:
                await dev.set("name", "lab-" + record.address)
        await asyncio.gather(*(rename(r) for r in records))

    asyncio.run(main())
"""
from __future__ import annotations

import asyncio
import collections
import functools
import os
import select
import threading
import weakref
from concurrent.futures import Future, ThreadPoolExecutor
from typing import Any, AsyncIterator, Callable, Mapping, Sequence, TypeVar

from . import _generated as g
from . import device as _sync
from .device import DeviceRecord, Found, LocationReport, PathLike, Port, Progress
from .errors import NoHandles

WORKERS = _sync.QUERIES_AT_ONCE
"""Calls at once: enough to keep many devices busy, few enough threads to stay light."""

T = TypeVar("T")

_executor = ThreadPoolExecutor(max_workers=WORKERS, thread_name_prefix="darv")
# One login per device: an asyncio lock per target address (per event loop), held from login to logout.
# Waiting for it happens on the loop, never on a worker, so waiting logins cannot starve the pool.
_logins: weakref.WeakKeyDictionary[asyncio.AbstractEventLoop, dict[str, asyncio.Lock]] = weakref.WeakKeyDictionary()


class _Completions:
    """Results of pool calls handed to one event loop in batches.

    Each hand-over to a loop writes to its wake-up socket and wakes it; with
    many devices the workers finish faster than the loop wakes, so a worker
    wakes the loop only when no batch is waiting already, and the loop takes
    the whole batch at once.
    """

    def __init__(self, loop: asyncio.AbstractEventLoop) -> None:
        self._loop = weakref.ref(loop)  # held by _completions under that loop: no cycle keeping it alive
        self._lock = threading.Lock()
        self._done: list[tuple[asyncio.Future[Any], Any, BaseException | None]] = []

    def add(self, waiter: asyncio.Future[Any], result: Any, error: BaseException | None) -> None:
        """On a worker: one call's outcome."""
        with self._lock:
            self._done.append((waiter, result, error))
            wake = len(self._done) == 1
        loop = self._loop()
        if wake and loop is not None:
            try:
                loop.call_soon_threadsafe(self._settle)
            except RuntimeError:
                pass  # the loop has ended, and whoever waited with it

    def _settle(self) -> None:
        with self._lock:
            done, self._done = self._done, []
        for waiter, result, error in done:
            if waiter.cancelled():
                continue
            if error is None:
                waiter.set_result(result)
            else:
                waiter.set_exception(error)


_completions: weakref.WeakKeyDictionary[asyncio.AbstractEventLoop, _Completions] = weakref.WeakKeyDictionary()


def _call_into(completions: _Completions, waiter: asyncio.Future[Any], fn: Callable[[], Any]) -> None:
    try:
        result = fn()
    except BaseException as e:
        completions.add(waiter, None, e)
    else:
        completions.add(waiter, result, None)


async def _run(fn: Callable[..., T], *args: Any, **kwargs: Any) -> T:
    loop = asyncio.get_running_loop()
    completions = _completions.get(loop)
    if completions is None:
        completions = _completions.setdefault(loop, _Completions(loop))
    waiter: asyncio.Future[T] = loop.create_future()
    call = _executor.submit(_call_into, completions, waiter, functools.partial(fn, *args, **kwargs))
    try:
        return await waiter
    except asyncio.CancelledError:
        call.cancel()  # not started yet: it never runs
        raise


def _made(future: Future[T] | None) -> bool:
    return future is not None and not future.cancelled() and future.exception() is None


async def _run_undone(fn: Callable[[], T], undo: Callable[[Future[T] | None], None]) -> T:
    """As _run; when the awaiting task is cancelled, ``undo`` is called: with None when the call never started.

    A started call cannot be stopped in its worker, and what it makes (a
    handle, a login) would be lost with the task: undo then gets its future
    on that worker once the call has ended.
    """
    future = _executor.submit(fn)
    try:
        return await asyncio.wrap_future(future)
    except asyncio.CancelledError:
        if future.cancel():
            undo(None)
        else:
            future.add_done_callback(undo)
        raise


class _HandleQueue:
    """Opens waiting for a free device handle, woken one per detach in the order they came.

    Detaches happen on any thread (every darv.Device's close counts), so the
    queue is guarded by a thread lock and wakes a waiter on its own loop.
    """

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._waiting: collections.deque[tuple[asyncio.AbstractEventLoop, asyncio.Future[None]]] = collections.deque()
        self._freed = 0
        _sync.on_detach(self._detached)

    def mark(self) -> int:
        """The count of detaches so far: read before an attach that may find no free handle."""
        with self._lock:
            return self._freed

    async def wait(self, mark: int, first: bool) -> None:
        """Returns once a handle was freed after ``mark`` (at once when one already was)."""
        loop = asyncio.get_running_loop()
        with self._lock:
            if self._freed != mark:
                return
            waiter: asyncio.Future[None] = loop.create_future()
            entry = (loop, waiter)
            if first:
                self._waiting.appendleft(entry)  # woken once already and beaten to the handle: next in line
            else:
                self._waiting.append(entry)
        try:
            await waiter
        except asyncio.CancelledError:
            with self._lock:
                if entry in self._waiting:
                    self._waiting.remove(entry)
                    raise
            self._pass_on()  # woken as it was cancelled: the freed handle goes to the next one
            raise

    def _detached(self) -> None:
        with self._lock:
            self._freed += 1
        self._pass_on()

    def _pass_on(self) -> None:
        while True:
            with self._lock:
                if not self._waiting:
                    return
                loop, waiter = self._waiting.popleft()
            try:
                loop.call_soon_threadsafe(self._wake, waiter)
                return
            except RuntimeError:
                continue  # its loop has ended

    def _wake(self, waiter: asyncio.Future[None]) -> None:
        if waiter.done():
            self._pass_on()
        else:
            waiter.set_result(None)


_handles = _HandleQueue()


def _release_on(loop: asyncio.AbstractEventLoop, lock: asyncio.Lock) -> None:
    try:
        loop.call_soon_threadsafe(lock.release)
    except RuntimeError:
        pass  # the loop has ended, and its locks with it


def _login_lock(target: str) -> asyncio.Lock:
    locks = _logins.setdefault(asyncio.get_running_loop(), {})
    return locks.setdefault(target, asyncio.Lock())


async def search(to: Sequence[str] | str | None = None, passes: int = _sync.DEFAULT_PASSES,
                 quiet_ms: int = _sync.DEFAULT_QUIET_MS) -> Found:
    """As :func:`darv.search`; the addresses of ``to`` are asked at once, on the pool."""
    if to is not None and not isinstance(to, str) and len(to) > 1:
        addresses = [_sync._address_text(_sync._address_value(a)) for a in to]  # all checked before any is asked
        asked = await asyncio.gather(*(_run(_sync._ask, a, quiet_ms, passes) for a in addresses))
        return _sync.Found([r for r in asked if r is not None], True)
    return await _run(_sync.search, to, passes, quiet_ms)


class Device:
    """As :class:`darv.Device`, with coroutines; opened by ``async with`` or ``await Device(...).open()``."""

    def __init__(self, address_or_record: str | DeviceRecord, password: str | None = None,
                 timeout_ms: int = _sync.DEFAULT_TIMEOUT_MS, retries: int = _sync.DEFAULT_RETRIES,
                 upgrade_timeout_ms: int = _sync.DEFAULT_UPGRADE_TIMEOUT_MS) -> None:
        self._target = address_or_record if isinstance(address_or_record, str) else address_or_record.target
        self._args = (address_or_record, timeout_ms, retries, upgrade_timeout_ms)
        self._password = password
        self._device: _sync.Device | None = None
        self._lock = asyncio.Lock()
        self._login: asyncio.Lock | None = None

    async def open(self) -> Device:
        """Attaches (and logs in, when given a password). Returns self."""
        address_or_record, timeout_ms, retries, upgrade_timeout_ms = self._args
        async with self._lock:
            if self._device is None:
                def undo(attach: Future[_sync.Device] | None) -> None:
                    if attach is not None and _made(attach):
                        attach.result().close()  # cancelled while attaching: the handle is not lost

                first = False
                while True:
                    mark = _handles.mark()
                    try:
                        device: _sync.Device = await _run_undone(
                            functools.partial(_sync.Device, address_or_record, None, timeout_ms, retries,
                                              upgrade_timeout_ms), undo)
                        break
                    except NoHandles as e:
                        if e.code != g.DSC_ESLOTS:
                            raise
                    await _handles.wait(mark, first)
                    first = True
                self._device = device
                if isinstance(address_or_record, str):
                    self._target = device.record.target
                if self._password is not None:
                    try:
                        await self._login_now(self._password)
                    except BaseException:
                        await _run(device.close)
                        self._device = None
                        raise
        return self

    async def __aenter__(self) -> Device:
        return await self.open()

    def __repr__(self) -> str:  # never the password
        return f"<darv.aio.Device {self._target} {'open' if self._device is not None else 'not open'}>"

    async def __aexit__(self, *exc: object) -> None:
        await self.close()

    @property
    def sync(self) -> _sync.Device:
        """The :class:`darv.Device` underneath (for its attributes: ``record``, ``handle``)."""
        if self._device is None:
            raise RuntimeError("the device is not open: use 'async with' or 'await dev.open()'")
        return self._device

    @property
    def record(self) -> DeviceRecord:
        return self.sync.record

    async def _login_now(self, password: str) -> None:
        lock = _login_lock(self._target)
        await lock.acquire()
        device = self.sync
        loop = asyncio.get_running_loop()

        def undo(login: Future[None] | None) -> None:
            # Cancelled: the login lock is held until a login that went on has ended.
            try:
                if _made(login):
                    device.logout()
            finally:
                _release_on(loop, lock)

        try:
            await _run_undone(functools.partial(device.login, password), undo)
        except asyncio.CancelledError:
            raise
        except BaseException:
            lock.release()
            raise
        self._login = lock

    def _release_login(self) -> None:
        if self._login is not None and not self.sync.logged_in:
            self._login.release()
            self._login = None

    async def _call(self, fn: Callable[..., T], *args: Any, **kwargs: Any) -> T:
        async with self._lock:
            self.sync  # raises when not open
            try:
                return await _run(fn, *args, **kwargs)
            finally:
                if self._device is not None:
                    self._release_login()  # a transfer that failed midway ends the login

    async def login(self, password: str) -> None:
        async with self._lock:
            await self._login_now(password)

    async def logout(self) -> None:
        await self._call(self.sync.logout)

    async def close(self) -> None:
        """Logs out and detaches; safe to call more than once.

        Once called, the close happens even when the awaiting task is
        cancelled: it is handed to the pool at once (a call of this Device
        still running ends first) and not taken back.
        """
        device, login = self._device, self._login
        if device is None:
            return
        self._device, self._login = None, None  # later calls are refused at once
        loop = asyncio.get_running_loop()
        closing = _executor.submit(device.close)
        if login is not None:
            held = login
            closing.add_done_callback(lambda _: _release_on(loop, held))
        await asyncio.shield(asyncio.wrap_future(closing))

    async def keys(self) -> list[dict[str, Any]]:
        return await self._call(self.sync.keys)

    async def get(self, key: str, port: Port = None, selector: int | None = None) -> Any:
        return await self._call(self.sync.get, key, port, selector)

    async def set(self, key: str, value: Any, port: Port = None, selector: int | None = None) -> Any:
        return await self._call(self.sync.set, key, value, port, selector)

    async def set_text(self, key: str, text: str, port: Port = None, selector: int | None = None) -> Any:
        return await self._call(self.sync.set_text, key, text, port, selector)

    async def write(self, values: Mapping[str, Any] | Sequence[Mapping[str, Any]], port: Port = None,
                    selector: int | None = None, dry_run: bool = False) -> dict[str, Any]:
        return await self._call(self.sync.write, values, port, selector, dry_run)

    async def set_secret(self, key: str, value: str, port: int | None = None, allow_empty: bool = False) -> None:
        await self._call(self.sync.set_secret, key, value, port, allow_empty)

    async def set_password(self, new_password: str, allow_empty: bool = False) -> None:
        await self._call(self.sync.set_password, new_password, allow_empty)

    async def info(self) -> dict[str, Any]:
        return await self._call(self.sync.info)

    async def export(self) -> dict[str, Any]:
        return await self._call(self.sync.export)

    async def import_settings(self, settings: Mapping[str, Any] | str | bytes | os.PathLike[str],
                              dry_run: bool = False, with_address: bool = False) -> dict[str, Any]:
        return await self._call(self.sync.import_settings, settings, dry_run, with_address)

    async def upgrade(self, path: PathLike, kind: str = "firmware", progress: Progress | None = None) -> None:
        """As :meth:`darv.Device.upgrade`; ``progress`` is called on the worker thread that runs the transfer."""
        await self._call(self.sync.upgrade, path, kind, progress)

    async def recv_log(self, progress: Progress | None = None, clear: bool = False) -> bytes:
        return await self._call(self.sync.recv_log, progress, clear)

    async def restart(self, save: bool = False) -> None:
        await self._call(self.sync.restart, save)

    async def locate(self, value: int = 1) -> None:
        await self._call(self.sync.locate, value)


class IPLocationListener:
    """As :class:`darv.IPLocationListener`; ``async for report in listener`` yields reports as they come."""

    def __init__(self, address: str = "0.0.0.0", *, port: int) -> None:
        self._listener = _sync.IPLocationListener(address, port=port)
        self.address = address
        self.port = self._listener.port

    async def __aenter__(self) -> IPLocationListener:
        return self

    async def __aexit__(self, *exc: object) -> None:
        self.close()

    def close(self) -> None:
        self._listener.close()

    async def receive(self, timeout: float | None = None) -> LocationReport | None:
        """The next report, or None after ``timeout`` seconds without one."""
        loop = asyncio.get_running_loop()
        deadline = None if timeout is None else loop.time() + timeout
        try:
            return await self._receive_by_reader(loop, deadline)
        except NotImplementedError:  # a loop without add_reader (Windows' proactor)
            pass
        # The wait runs on the pool in short slices, so a closed listener frees its worker soon.
        while True:
            left = 0.25 if deadline is None else min(0.25, max(0.0, deadline - loop.time()))
            report = await _run(self._listener.receive, left)
            if report is not None or (deadline is not None and loop.time() >= deadline):
                return report

    async def _receive_by_reader(self, loop: asyncio.AbstractEventLoop, deadline: float | None) -> LocationReport | None:
        # The loop tells when the socket is readable; the poll itself never waits, so it runs right here.
        fd = self._listener.fileno()
        while True:
            ready, _, _ = select.select([fd], [], [], 0)
            if ready:
                report = self._listener.receive(timeout=0)
                if report is not None:
                    return report
                continue  # not a report: dropped
            readable: asyncio.Future[None] = loop.create_future()

            def wake() -> None:
                if not readable.done():
                    readable.set_result(None)

            loop.add_reader(fd, wake)
            try:
                left = None if deadline is None else max(0.0, deadline - loop.time())
                await asyncio.wait_for(readable, left)
            except asyncio.TimeoutError:
                return None
            finally:
                loop.remove_reader(fd)

    def __aiter__(self) -> AsyncIterator[LocationReport]:
        return self._reports()

    async def _reports(self) -> AsyncIterator[LocationReport]:
        while True:
            report = await self.receive(timeout=None)
            if report is not None:
                yield report


__all__ = ["WORKERS", "Device", "IPLocationListener", "search"]
