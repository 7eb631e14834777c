// The serial port settings of the simulated device: I/O control, FIFO,
// interface, line status, data count and port name, per port.
#include "sim/serial.h"

#include <cstdio>
#include <cstring>

#include "sim/state.h"
#include "sim/wire.h"

namespace darvsim {
namespace {

// Serves the per-port queries and commands from the port table in State::serial. The registered
// handlers know only how one port's entry or payload is laid out; PortTableReply and
// PortCommandReply check the port number, expand port 0 to the whole device and build the reply.
// Commands 49, 50, 52 and 55 write what the queries of the same numbers report, while queries 53
// and 54 report values that no command here changes.
constexpr std::size_t kReplyEntries = 24;  // datagram offset of the first entry
constexpr std::uint8_t kFrameRefused = 0;  // a frame of the wrong form

SerialPort& Port(ConfigRequest& r, int index) { return r.state.serial.ports[static_cast<std::size_t>(index)]; }

}  // namespace

SerialState::SerialState() {
  // Names and counts differ from port to port, so an entry taken from the wrong port shows: port 3
  // is "Port 3" with counts 3000, 6000, 0 and 2. The longest name, "Port 16", has 7 characters,
  // and the rest of its 16 bytes stay zero.
  for (std::size_t i = 0; i < ports.size(); ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "Port %u", static_cast<unsigned>(i + 1));
    std::memcpy(ports[i].name.data(), text, std::strlen(text));
    ports[i].dataCount = {static_cast<std::uint32_t>(1000 * (i + 1)), static_cast<std::uint32_t>(2000 * (i + 1)), 0,
                          static_cast<std::uint32_t>(i)};
  }
}

namespace {

// Clamped to 0..kMaxSerialPorts because callers index the port table with it: an identity with 20
// ports is served as 16, one with -1 as none.
int PortCount(const Identity& identity) {
  if (identity.ports < 0) return 0;
  return identity.ports < kMaxSerialPorts ? identity.ports : kMaxSerialPorts;
}

}  // namespace

bool PortTableReply(const QueryRequest& request, std::size_t entrySize,
                    const std::function<void(int index, std::uint8_t* entry)>& fill, Bytes& reply) {
  // An int, so that -1 can mark a missing number while 0 to 255 stay port numbers.
  int port = request.bytes.size() > kQueryHeaderBytes ? request.bytes[kQueryHeaderBytes] : -1;
  if (port < 0 || port > PortCount(request.identity)) {
    reply = QueryReplyTo(request.identity, request.bytes, kQueryHeaderBytes);
    return true;
  }
  // Wire numbers start at 1, table indexes at 0. On a device with 4 ports, port 3 gives first 2
  // and count 1; port 0 gives first 0 and count 4.
  int first = port == 0 ? 0 : port - 1;
  int count = port == 0 ? PortCount(request.identity) : 1;
  // Sized before `fill` runs, since the callbacks write straight into the reply. Four entries of 8
  // bytes make 24 + 32 = 56 bytes.
  reply = QueryReplyTo(request.identity, request.bytes, kReplyEntries + entrySize * static_cast<std::size_t>(count));
  reply[20] = static_cast<std::uint8_t>(port);
  reply[21] = static_cast<std::uint8_t>(count);
  for (int i = 0; i < count; ++i) {
    fill(first + i, reply.data() + kReplyEntries + entrySize * static_cast<std::size_t>(i));
  }
  return true;
}

void PortCommandReply(ConfigRequest& request, std::size_t payloadLength,
                      const std::function<void(int index, const std::uint8_t* payload)>& apply, Bytes& reply) {
  const Bytes& f = request.frame;
  // Read before the length check, as a refusal also carries the command code; the frame must hold
  // at least one byte.
  std::uint8_t code = f[0];
  int port = f.size() > kFrameHeaderBytes ? f[kFrameHeaderBytes] : -1;
  // The length must match exactly, so `apply` can read `payloadLength` bytes without checks of its
  // own.
  if (f.size() != kFrameHeaderBytes + payloadLength || port < 0 || port > PortCount(request.identity)) {
    reply = ConfigFrame(code, kFrameRefused);
    return;
  }
  const std::uint8_t* payload = f.data() + kFrameHeaderBytes;
  if (port != 0) {
    apply(port - 1, payload);
  } else {
    for (int i = 0; i < PortCount(request.identity); ++i) apply(i, payload);
  }
  reply = ConfigFrame(code, kConfigOk);
}

void RegisterSerial(Registry& registry) {
  registry.query[49] = [](const QueryRequest& r, Bytes& reply) {
    return PortTableReply(
        r, 8,
        [&](int i, std::uint8_t* e) {
          const SerialPort& p = r.state.serial.ports[static_cast<std::size_t>(i)];
          PutLe32(e, p.ioctlValue);
          e[4] = p.ioctlFirst;
          e[5] = p.ioctlSecond;
          e[6] = 0xEE;  // not for the caller: the library must clear them
          e[7] = 0xEE;
        },
        reply);
  };
  registry.query[50] = [](const QueryRequest& r, Bytes& reply) {
    return PortTableReply(
        r, 1, [&](int i, std::uint8_t* e) { *e = r.state.serial.ports[static_cast<std::size_t>(i)].fifo; }, reply);
  };
  registry.query[52] = [](const QueryRequest& r, Bytes& reply) {
    return PortTableReply(
        r, 1, [&](int i, std::uint8_t* e) { *e = r.state.serial.ports[static_cast<std::size_t>(i)].interface; }, reply);
  };
  registry.query[53] = [](const QueryRequest& r, Bytes& reply) {
    return PortTableReply(
        r, 1, [&](int i, std::uint8_t* e) { *e = r.state.serial.ports[static_cast<std::size_t>(i)].lineStatus; },
        reply);
  };
  registry.query[54] = [](const QueryRequest& r, Bytes& reply) {
    return PortTableReply(
        r, 16,
        [&](int i, std::uint8_t* e) {
          const SerialPort& p = r.state.serial.ports[static_cast<std::size_t>(i)];
          for (int k = 0; k < 4; ++k) PutLe32(e + 4 * k, p.dataCount[static_cast<std::size_t>(k)]);
        },
        reply);
  };
  registry.query[55] = [](const QueryRequest& r, Bytes& reply) {
    return PortTableReply(
        r, 16,
        [&](int i, std::uint8_t* e) {
          const SerialPort& p = r.state.serial.ports[static_cast<std::size_t>(i)];
          std::memcpy(e, p.name.data(), p.name.size());
        },
        reply);
  };

  registry.config[49] = [](ConfigRequest& r, Bytes& reply) {
    PortCommandReply(
        r, 4,
        [&](int i, const std::uint8_t* p) {
          SerialPort& port = Port(r, i);
          port.ioctlValue = p[1];
          port.ioctlFirst = p[2];
          port.ioctlSecond = p[3];
        },
        reply);
  };
  registry.config[50] = [](ConfigRequest& r, Bytes& reply) {
    PortCommandReply(
        r, 2, [&](int i, const std::uint8_t* p) { Port(r, i).fifo = p[1]; }, reply);
  };
  registry.config[52] = [](ConfigRequest& r, Bytes& reply) {
    PortCommandReply(
        r, 2, [&](int i, const std::uint8_t* p) { Port(r, i).interface = p[1]; }, reply);
  };
  registry.config[55] = [](ConfigRequest& r, Bytes& reply) {
    PortCommandReply(
        r, 20, [&](int i, const std::uint8_t* p) { std::memcpy(Port(r, i).name.data(), p + 4, 16); }, reply);
  };
}

}  // namespace darvsim
