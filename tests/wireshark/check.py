#!/usr/bin/env python3
"""Checks the darv dissector with tshark.

  check.py capture CAPTURE DARV_LUA
      the session's capture: every command the test's session sends, with
      its named fields; nothing malformed, no dissector fault, no secret in
      the clear
  check.py docs README DARV_LUA
      the README's tables name every field, expert info and command name
      the dissector registers, and nothing else
  check.py split CAPTURE DARV_LUA WORK_DIR [--seed N]
      the capture with every configuration segment split in two at a random
      place: the same commands and transfers, reassembled, in one pass and
      in two (-2)
  check.py fuzz CAPTURE DARV_LUA WORK_DIR [--seed N] [--variants N]
      variants of the capture with packets cut, bytes flipped and packets
      left out: tshark exits 0, no Lua error, no dissector fault, and every
      query datagram or report cut short is marked malformed
"""
import json
import random
import re
import struct
import subprocess
import sys
from pathlib import Path

LOG_SIZE = 700  # the log the test gives the simulated device
MALFORMED_GROUP = str(0x07000000)
QUERY_PORT, CONFIG_PORT, REPORT_PORT = 4800, 4900, 4806
# Secrets the session sends; none may show in the clear.
SECRETS = ["capture-pw-77", "mail-secret", "ppp-secret", "secret-1", "secret-2"]


def tshark(capture, lua, *extra):
    return subprocess.run(
        ["tshark", "-r", str(capture), "-X", "lua_script:" + str(lua), "-T", "json", "--no-duplicate-keys", *extra],
        capture_output=True)


def walk(node, out):
    """Collects every (key, value) pair below node, lists flattened."""
    if isinstance(node, dict):
        for k, v in node.items():
            if isinstance(v, list):
                for item in v:
                    out.append((k, item))
                    walk(item, out)
            else:
                out.append((k, v))
                walk(v, out)
    elif isinstance(node, list):
        for item in node:
            walk(item, out)


def frames(result):
    text = result.stdout.decode("utf-8", errors="replace")
    packets = json.loads(text) if text.strip() else []
    out = []
    for p in packets:
        layers = p["_source"]["layers"]
        number = int(layers["frame"]["frame.number"])
        pairs = []
        walk(layers, pairs)
        out.append((number, layers, pairs))
    return out, text


def pdus(layers):
    """The darv PDUs of one frame, each a list of (key, value) pairs."""
    darv = layers.get("darv")
    if darv is None:
        return []
    items = darv if isinstance(darv, list) else [darv]
    result = []
    for item in items:
        pairs = []
        walk(item, pairs)
        result.append(pairs)
    return result


def values(pairs, key):
    return [v for k, v in pairs if k == key]


def problems_in(pairs):
    keys = {k for k, _ in pairs}
    found = []
    if "darv.bug" in keys:
        found.append("dissector fault")
    if "_ws.malformed" in keys:
        found.append("Wireshark's malformed exception")
    if any(k == "_ws.expert.group" and v == MALFORMED_GROUP for k, v in pairs):
        found.append("malformed expert info")
    return found


# What the session sends: (command, reply, {field: value or None for present}).
EXPECTED = [
    ("search", False, {}),
    ("search", True, {"darv.device_ip": "127.0.0.2", "darv.product": None, "darv.mac": None}),
    ("get-name", True, {"darv.name": None}),
    ("get-ip", True, {"darv.ip": None}),
    ("get-time-zone", True, {"darv.time_zone.offset": None, "darv.time_zone.index": None}),
    ("get-serial-port-name", True, {"darv.serial.name": None}),
    ("get-netstat", False, {"darv.netstat.max": "8"}),
    ("get-netstat-ex", True, {"darv.netstat.cursor": None}),
    ("get-routing", True, {"darv.routing.count": None}),
    ("get-ip-filter", True, {"darv.ip_filter.flag": None}),
    ("get-tcp-client-mode", True, {"darv.port.tcp_client.text": None}),
    ("get-dio-state", False, {"darv.dio.first": "0", "darv.dio.count": "4"}),
    ("get-cmd-state", True, {"darv.cmd_state.value": None}),
    ("challenge", True, {"darv.challenge": None}),
    ("credential", False, {"darv.credential": None}),
    ("credential", True, {"darv.status.meaning": "accepted"}),
    ("set-name", False, {"darv.name": "capture test"}),
    ("set-name", True, {"darv.status.meaning": "accepted"}),
    ("upgrade-file", False, {"darv.count": "1000", "darv.phase": "start"}),
    ("upgrade-file", True, {"darv.phase": "start reply"}),
    ("upgrade-file", True, {"darv.phase": "verdict", "darv.status.meaning": "accepted"}),
    ("recv-log", True, {"darv.count": str(LOG_SIZE), "darv.phase": "start reply"}),
    ("set-password", False, {"darv.nonce": None, "darv.masked": None, "darv.digest_nonce": None, "darv.digest": None}),
    ("set-mail-account", False, {"darv.nonce": None, "darv.mail.user": "alerts", "darv.masked": None}),
    ("get-mail-account", True, {"darv.nonce": None, "darv.mail.user": "alerts", "darv.masked": None}),
    ("set-ppp-config", False, {"darv.port": "1", "darv.nonce": None, "darv.masked": None, "darv.ppp.value": "57600"}),
    ("get-ppp-config", True, {"darv.nonce": None, "darv.masked": None, "darv.ppp.ports": None}),
    ("set-ppp-auth-table", False, {"darv.ppp.auth.count": "2", "darv.ppp.auth.name": "user1", "darv.masked": None}),
    ("get-ppp-auth-table", True, {"darv.ppp.auth.count": "2", "darv.ppp.auth.name": "user2"}),
    ("set-dio-state", False, {"darv.dio.bits": "0x05"}),
    ("set-time-zone", False, {"darv.time_zone.offset": "-12600", "darv.time_zone.index": "17"}),
    ("upload-bank", False, {"darv.bank": "3", "darv.count": "300", "darv.phase": "start"}),
    ("upload-bank", True, {"darv.phase": "verdict", "darv.status.meaning": "accepted"}),
    ("download-bank", False, {"darv.bank": "3", "darv.bank.offset": "0", "darv.bank.length": "300"}),
    ("download-bank", True, {"darv.count": "300"}),
    ("erase-ap-config-bank", False, {"darv.bank": "3"}),
    ("upgrade-ap-config", False, {"darv.count": "200", "darv.phase": "start"}),
    ("upgrade-ap-config", True, {"darv.phase": "verdict"}),
    ("recv-ap-config", True, {"darv.count": "200"}),
    ("ip-location-report", None, {"darv.report.magic": "KIVO", "darv.report.text": "capture device",
                                  "darv.report.ip": "127.0.0.2", "darv.report.mac": None,
                                  "darv.report.product": None}),
]
# Raw bytes of each transfer, as the session sends them.
TRANSFERS = {"upgrade-file": 1000, "recv-log": LOG_SIZE, "upload-bank": 300, "download-bank": 300, "upgrade-ap-config": 200,
             "recv-ap-config": 200}


def matches(pdu, cmd, reply, want):
    if cmd not in values(pdu, "darv.cmd"):
        return False
    if reply is not None and values(pdu, "darv.reply") != [("1" if reply else "0")]:
        return False
    for key, value in want.items():
        got = values(pdu, key)
        if not got or (value is not None and value not in got):
            return False
    return True


def check_capture(capture, lua):
    result = tshark(capture, lua)
    errors = []
    if result.returncode != 0:
        errors.append(f"tshark exited with {result.returncode}")
    stderr = result.stderr.decode("utf-8", errors="replace")
    if "Lua" in stderr:
        errors.append("Lua error on stderr: " + stderr.strip())
    all_frames, text = frames(result)
    for secret in SECRETS:
        if secret in text:
            errors.append(f"the secret {secret!r} shows in the clear")
    all_pdus = []
    data = {}
    for number, layers, pairs in all_frames:
        udp = layers.get("udp", {})
        tcp = layers.get("tcp", {})
        # The test's start and end markers are no darv traffic; what other
        # dissectors make of them (by their random source port) is not ours.
        marker = udp.get("udp.dstport") == "9"
        if marker:
            continue
        for p in problems_in(pairs):
            errors.append(f"frame {number}: {p}")
        if "darv.unknown" in {k for k, _ in pairs}:
            errors.append(f"frame {number}: unknown command")
        names = {k for k, _ in pairs}
        held = "tcp.reassembled_in" in names  # a PDU's first segments
        # A segment sent again (a loaded machine's loopback retransmits too)
        # carries bytes already dissected in the first one.
        again = any(k.startswith("tcp.analysis.") and "retransmission" in k for k in names)
        has_payload = bool(udp) or (int(tcp.get("tcp.len", "0")) > 0 and not held and not again)
        found = pdus(layers)
        if has_payload and not found:
            errors.append(f"frame {number}: payload without a darv PDU")
        for pdu in found:
            all_pdus.append((number, pdu))
            for name in values(pdu, "darv.transfer"):
                data[name] = data.get(name, 0) + sum(int(n) for n in values(pdu, "darv.data.length"))
    for cmd, reply, want in EXPECTED:
        if not any(matches(pdu, cmd, reply, want) for _, pdu in all_pdus):
            side = {None: "", True: " reply", False: " request"}[reply]
            errors.append(f"no {cmd}{side} with {want}")
    for name, size in TRANSFERS.items():
        if data.get(name) != size:
            errors.append(f"{name}: {data.get(name, 0)} data bytes, expected {size}")
    commands = sorted({c for _, pdu in all_pdus for c in values(pdu, "darv.cmd")})
    print(f"{capture}: {len(all_frames)} frames, {len(all_pdus)} darv PDUs, {len(commands)} commands")
    for e in errors:
        print("  " + e)
    return not errors


def check_docs(readme, lua):
    result = subprocess.run(["tshark", "-G", "fields", "-X", "lua_script:" + str(lua)], capture_output=True)
    registered = set()
    for line in result.stdout.decode("utf-8", errors="replace").splitlines():
        cols = line.split("\t")
        if len(cols) > 2 and cols[0] == "F" and cols[2].startswith("darv."):
            registered.add(cols[2])
    source = Path(lua).read_text()
    names = set()
    for table in ("QUERY_NAMES", "CONFIG_NAMES"):
        block = source[source.index(f"local {table} = {{"):]
        names |= set(re.findall(r'\[\d+\] = "([a-z0-9-]+)"', block[:block.index("\n}\n")]))
    names.add(re.search(r'local REPORT_NAME = "([a-z-]+)"', source).group(1))
    text = Path(readme).read_text()
    documented = set(re.findall(r"^\| `(darv\.[a-z0-9_.]+)` \|", text, re.M))
    documented_names = set(re.findall(r"`([a-z][a-z0-9-]*)`", "\n".join(
        line for line in text.splitlines() if re.match(r"^\| \d+ \|", line))))
    documented_names.add("ip-location-report")
    errors = []
    if not registered:
        errors.append("tshark lists no darv field")
    for key in sorted(registered - documented):
        errors.append(f"{key} is not in the README's tables")
    for key in sorted(documented - registered):
        errors.append(f"{key} is in the README but not registered")
    for name in sorted(names ^ documented_names):
        errors.append(f"command name {name}: in {'the dissector' if name in names else 'the README'} only")
    print(f"{readme}: {len(registered)} fields and expert infos, {len(names)} command names")
    for e in errors:
        print("  " + e)
    return not errors


# Fuzz ---------------------------------------------------------------------

def read_pcap(path):
    raw = Path(path).read_bytes()
    magic = raw[:4]
    endian = "<" if magic in (b"\xd4\xc3\xb2\xa1", b"\x4d\x3c\xb2\xa1") else ">"
    header, records, at = raw[:24], [], 24
    while at + 16 <= len(raw):
        ts_s, ts_u, incl, orig = struct.unpack(endian + "IIII", raw[at:at + 16])
        records.append([ts_s, ts_u, bytearray(raw[at + 16:at + 16 + incl])])
        at += 16 + incl
    return endian, header, records


def write_pcap(path, endian, header, records):
    out = bytearray(header)
    for ts_s, ts_u, data in records:
        out += struct.pack(endian + "IIII", ts_s, ts_u, len(data), len(data)) + data
    Path(path).write_bytes(out)


def locate(data):
    """(protocol, payload offset, source port, destination port) of an
    Ethernet/IPv4 frame, or None."""
    if len(data) < 34 or data[12:14] != b"\x08\x00":
        return None
    ihl = (data[14] & 15) * 4
    proto = data[23]
    l4 = 14 + ihl
    if proto == 17 and len(data) >= l4 + 8:
        sport, dport = struct.unpack(">HH", data[l4:l4 + 4])
        return ("udp", l4 + 8, sport, dport)
    if proto == 6 and len(data) >= l4 + 20:
        sport, dport = struct.unpack(">HH", data[l4:l4 + 4])
        return ("tcp", l4 + (data[l4 + 12] >> 4) * 4, sport, dport)
    return None


def set_lengths(data, kind):
    ihl = (data[14] & 15) * 4
    struct.pack_into(">H", data, 16, len(data) - 14)
    struct.pack_into(">H", data, 24, 0)
    s = sum(struct.unpack(">%dH" % (ihl // 2), bytes(data[14:14 + ihl])))
    while s > 0xFFFF:
        s = (s & 0xFFFF) + (s >> 16)
    struct.pack_into(">H", data, 24, ~s & 0xFFFF)
    if kind == "udp":
        struct.pack_into(">H", data, 14 + ihl + 4, len(data) - 14 - ihl)
        struct.pack_into(">H", data, 14 + ihl + 6, 0)  # no checksum


def report_cut_inside(payload, cut):
    """Whether a report cut to `cut` bytes ends inside an item."""
    at = 4
    while at < cut:
        if at + 2 > cut or at + 2 + payload[at + 1] > cut:
            return True
        at += 2 + payload[at + 1]
    return False


def mutate(records, rng):
    """One variant: returns the records and the frame numbers that must be
    marked malformed."""
    records = [[a, b, bytearray(d)] for a, b, d in records]
    must = set()
    flipped = set()
    if rng.random() < 0.3:  # leave out a run of packets: streams start mid-way
        start = rng.randrange(len(records))
        del records[start:start + rng.randint(1, 20)]
    candidates = [i for i, r in enumerate(records) if (loc := locate(r[2])) and loc[1] < len(r[2])]
    for i in rng.sample(candidates, min(len(candidates), rng.randint(1, 6))):
        data = records[i][2]
        kind, off, sport, dport = locate(data)
        payload_len = len(data) - off
        if rng.random() < 0.5:
            for _ in range(rng.randint(1, 3)):
                data[off + rng.randrange(payload_len)] ^= 1 << rng.randrange(8)
            flipped.add(i)
        elif payload_len > 1:
            # An empty datagram reaches no dissector, so at least one byte stays.
            cut = rng.randrange(1, payload_len)
            payload = bytes(data[off:])
            del data[off + cut:]
            set_lengths(data, kind)
            if kind != "udp" or i in flipped:
                continue
            if QUERY_PORT in (sport, dport) and payload[:4] != b"KIVO":
                must.add(i + 1)  # the length field says more, or no header at all
            elif dport == REPORT_PORT and (cut < 4 or report_cut_inside(payload, cut)):
                must.add(i + 1)
    return records, must


def summary(result):
    """What a dissection shows, independent of how TCP cut the bytes: the
    commands in order and the data bytes of each transfer."""
    all_frames, _ = frames(result)
    commands, data, problems = [], {}, []
    for number, layers, pairs in all_frames:
        if layers.get("udp", {}).get("udp.dstport") == "9":
            continue  # a marker of the test
        problems += [f"frame {number}: {p}" for p in problems_in(pairs)]
        for pdu in pdus(layers):
            for name in values(pdu, "darv.transfer"):
                data[name] = data.get(name, 0) + sum(int(n) for n in values(pdu, "darv.data.length"))
            if values(pdu, "darv.cmd"):
                commands.append((values(pdu, "darv.cmd")[0], tuple(values(pdu, "darv.reply")),
                                 tuple(values(pdu, "darv.phase")), tuple(values(pdu, "darv.count"))))
    return commands, data, problems


def check_split(capture, lua, work, seed=20261225):
    work = Path(work)
    work.mkdir(parents=True, exist_ok=True)
    endian, header, records = read_pcap(capture)
    rng = random.Random(seed)
    split, pieces = [], 0
    for ts_s, ts_u, data in records:
        loc = locate(data)
        if loc and loc[0] == "tcp" and CONFIG_PORT in loc[2:] and len(data) - loc[1] >= 2:
            _, off, _, _ = loc
            cut = rng.randrange(1, len(data) - off)
            first, second = bytearray(data[:off + cut]), bytearray(data[:off]) + data[off + cut:]
            seq = struct.unpack_from(">I", data, 14 + (data[14] & 15) * 4 + 4)[0]
            struct.pack_into(">I", second, 14 + (data[14] & 15) * 4 + 4, (seq + cut) & 0xFFFFFFFF)
            set_lengths(first, "tcp")
            set_lengths(second, "tcp")
            split += [[ts_s, ts_u, first], [ts_s, ts_u, second]]
            pieces += 1
        else:
            split.append([ts_s, ts_u, data])
    path = work / "split.pcap"
    write_pcap(path, endian, header, split)
    want = summary(tshark(capture, lua))
    errors = []
    for extra in ([], ["-2"]):
        got = summary(tshark(path, lua, *extra))
        label = "two passes" if extra else "one pass"
        errors += [f"{label}: {p}" for p in got[2]]
        if got[0] != want[0]:
            diff = next(i for i, (a, b) in enumerate(zip(got[0] + [None], want[0] + [None])) if a != b)
            errors.append(f"{label}: command {diff} is {got[0][diff:diff + 1]}, unsplit {want[0][diff:diff + 1]}")
        if got[1] != want[1]:
            errors.append(f"{label}: transfer data {got[1]}, unsplit {want[1]}")
    print(f"{pieces} configuration segments split: {len(want[0])} commands, transfers {want[1]}")
    for e in errors:
        print("  " + e)
    if not errors:
        path.unlink()
    return not errors


def check_fuzz(capture, lua, work, seed, variants):
    work = Path(work)
    work.mkdir(parents=True, exist_ok=True)
    endian, header, records = read_pcap(capture)
    ok = True
    marked_total = 0
    for v in range(variants):
        rng = random.Random(seed * 1000 + v)
        mutated, must = mutate(records, rng)
        path = work / f"variant-{v}.pcap"
        write_pcap(path, endian, header, mutated)
        result = tshark(path, lua)
        errors = []
        if result.returncode != 0:
            errors.append(f"tshark exited with {result.returncode}")
        stderr = result.stderr.decode("utf-8", errors="replace")
        if "Lua" in stderr or "Lua Error" in result.stdout.decode("utf-8", errors="replace"):
            errors.append("Lua error: " + stderr.strip()[:500])
        try:
            all_frames, _ = frames(result)
        except ValueError as e:
            errors.append(f"tshark's JSON does not parse: {e}")
            all_frames = []
        marked = set()
        for number, layers, pairs in all_frames:
            if "darv.bug" in {k for k, _ in pairs}:
                errors.append(f"frame {number}: dissector fault: {values(pairs, '_ws.expert.message')}")
            if "darv.malformed" in {k for k, _ in pairs}:
                marked.add(number)
        for number in sorted(must - marked):
            errors.append(f"frame {number} was cut short but is not marked malformed")
        marked_total += len(marked)
        if errors:
            ok = False
            print(f"variant {v} ({path}):")
            for e in errors:
                print("  " + e)
        else:
            path.unlink()
    print(f"{variants} variants, seed {seed}: {marked_total} frames marked malformed, "
          f"{'all checks passed' if ok else 'FAILED'}")
    return ok


def main(argv):
    if len(argv) >= 3 and argv[0] == "capture":
        return 0 if check_capture(argv[1], argv[2]) else 1
    if len(argv) >= 3 and argv[0] == "docs":
        return 0 if check_docs(argv[1], argv[2]) else 1
    if len(argv) >= 4 and argv[0] == "split":
        seed = int(argv[5]) if len(argv) >= 6 and argv[4] == "--seed" else 20261225
        return 0 if check_split(argv[1], argv[2], argv[3], seed) else 1
    if len(argv) >= 4 and argv[0] == "fuzz":
        seed, variants = 20261225, 30
        rest = argv[4:]
        while rest:
            if rest[0] == "--seed":
                seed = int(rest[1])
            elif rest[0] == "--variants":
                variants = int(rest[1])
            else:
                break
            rest = rest[2:]
        return 0 if check_fuzz(argv[1], argv[2], argv[3], seed, variants) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
