"""The package against a host that poses as the device, and devices whose login sends the password in the clear."""
from __future__ import annotations

import socket
import struct
import threading
import time
from typing import Callable

import pytest

import darv
from conftest import PASSWORD, Sim

CANDIDATE_PORTS = [13316 + 4096 * k for k in range(13)]


class Poser:
    """Sprays search replies that name `victim` (claiming `claimed` as its address) at every port a query may bind
    on 127.0.0.1, from an address of its own, and counts the logins offered to it."""

    def __init__(self, address: str, victim: darv.DeviceRecord, claimed: str) -> None:
        self.address = address
        self.reply = (bytes([0x81, 0, 0, 24]) + bytes(4) + struct.pack("<IH", victim.product, victim.model)
                      + bytes.fromhex(victim.mac.replace(":", "")) + socket.inet_aton(claimed))
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((address, 4800))
        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.bind((address, 4900))
        self.tcp.listen(8)
        self.tcp.settimeout(0.05)
        self.logins = 0
        self._stop = threading.Event()
        self._threads = [threading.Thread(target=self._spray, daemon=True),
                         threading.Thread(target=self._accept, daemon=True)]
        for t in self._threads:
            t.start()

    def _spray(self) -> None:
        deadline = time.monotonic() + 60
        while not self._stop.is_set() and time.monotonic() < deadline:
            for port in CANDIDATE_PORTS:
                self.udp.sendto(self.reply, ("127.0.0.1", port))
            time.sleep(0.0005)

    def _accept(self) -> None:
        while not self._stop.is_set():
            try:
                conn, _ = self.tcp.accept()
            except OSError:
                continue
            self.logins += 1
            conn.close()

    def close(self) -> None:
        self._stop.set()
        for t in self._threads:
            t.join()
        self.udp.close()
        self.tcp.close()


@pytest.mark.parametrize("claims_own_address", [True, False])
def test_device_by_address_never_logs_into_a_poser(sim: Sim, claims_own_address: bool) -> None:
    address = sim.addresses[0]
    victim = darv.Device(address).record
    poser_address = "127.0.250.9"
    poser = Poser(poser_address, victim, poser_address if claims_own_address else address)
    try:
        for _ in range(6):
            with darv.Device(address, password=PASSWORD, timeout_ms=300, retries=3) as dev:
                assert dev.record.address == address and dev.record.target == address
                assert dev.record.mac == victim.mac
        assert poser.logins == 0
    finally:
        poser.close()


def test_a_searched_record_is_confirmed_by_the_device_before_the_login(sim: Sim) -> None:
    address = sim.addresses[0]
    victim = darv.Device(address).record
    # A record as a poser's reply to a search would make it: the device's identity, the poser as the target.
    forged = darv.DeviceRecord(mac=victim.mac, address=address, target="127.0.250.10", host="127.0.0.1",
                               product=victim.product, model=victim.model, direct=True)
    with darv.Device(forged, password=PASSWORD, timeout_ms=300, retries=2) as dev:
        assert dev.logged_in and dev.record.target == address
    other = darv.DeviceRecord(mac="02:00:00:00:99:99", address=address, target=address, host="127.0.0.1",
                              product=victim.product, model=victim.model, direct=True)
    with pytest.raises(darv.Refused):  # the device at that address is another one
        darv.Device(other, password=PASSWORD, timeout_ms=300, retries=2)


@pytest.mark.parametrize("product,in_clear", [("80004012", True), ("80014000", False)])
def test_a_login_that_sends_the_password_in_the_clear_warns_first(make_sim: Callable[..., Sim], product: str,
                                                                  in_clear: bool) -> None:
    s = make_sim("--product", product)
    with darv.Device(s.addresses[0]) as dev:
        assert dev.plain_login is in_clear
        assert darv.sends_password_in_clear(dev.record.product) is in_clear
        with pytest.warns(darv.PlainPasswordWarning) if in_clear else _no_plain_login_warning():
            dev.login(PASSWORD)
        assert dev.logged_in


class _no_plain_login_warning:
    def __enter__(self) -> None:
        import warnings
        self._catch = warnings.catch_warnings(record=True)
        self._seen = self._catch.__enter__()
        warnings.simplefilter("always")

    def __exit__(self, *exc: object) -> None:
        self._catch.__exit__(*exc)
        assert not [w for w in self._seen if issubclass(w.category, darv.PlainPasswordWarning)]
