// The port operating modes of the simulated device: the mode of each port
// and the settings of each mode.
#include "sim/opmode.h"

#include <cstring>

#include "sim/state.h"
#include "sim/wire.h"

namespace darvsim {
namespace {

// The index counts from 0 and is not checked here, so it must stay below kMaxSerialPorts.
const OpModePort& Port(const QueryRequest& r, int index) {
  return r.state.opmode.ports[static_cast<std::size_t>(index)];
}
OpModePort& Port(ConfigRequest& r, int index) { return r.state.opmode.ports[static_cast<std::size_t>(index)]; }

template <std::size_t N>
void Put(std::uint8_t* out, const std::array<std::uint8_t, N>& entry) {
  std::memcpy(out, entry.data(), N);
}

}  // namespace

OpModeState::OpModeState() {
  for (std::size_t i = 0; i < ports.size(); ++i) {
    OpModePort& p = ports[i];
    const std::uint32_t tcpPort = 4001 + static_cast<std::uint32_t>(i);
    PutLe16(p.tcpServer.data(), tcpPort);
    const char* host = "192.0.2.10";
    std::memcpy(p.tcpClient.data(), host, std::strlen(host));
    PutLe16(p.tcpClient.data() + 160, tcpPort);
    p.tcpClient[169] = 0x61;
    p.tcpClient[170] = 0x62;
    p.tcpClient[171] = 0x63;
    p.udp[0] = 198;
    p.udp[1] = 51;
    p.udp[2] = 100;
    p.udp[3] = static_cast<std::uint8_t>(i + 1);
    PutLe16(p.udp.data() + 48, tcpPort);
    p.udp[50] = 0x71;
    p.udp[51] = 0x72;
  }
}

void RegisterOpMode(Registry& registry) {
  registry.query[65] = [](const QueryRequest& r, Bytes& reply) {
    return PortTableReply(
        r, 1, [&](int i, std::uint8_t* e) { *e = Port(r, i).mode; }, reply);
  };
  registry.query[66] = [](const QueryRequest& r, Bytes& reply) {
    return PortTableReply(
        r, 8, [&](int i, std::uint8_t* e) { Put(e, Port(r, i).packing); }, reply);
  };
  registry.query[68] = [](const QueryRequest& r, Bytes& reply) {
    return PortTableReply(
        r, 4, [&](int i, std::uint8_t* e) { PutLe32(e, Port(r, i).inactivity); }, reply);
  };
  registry.query[69] = [](const QueryRequest& r, Bytes& reply) {
    return PortTableReply(
        r, 4, [&](int i, std::uint8_t* e) { PutLe32(e, Port(r, i).alive); }, reply);
  };
  registry.query[70] = [](const QueryRequest& r, Bytes& reply) {
    return PortTableReply(
        r, 1, [&](int i, std::uint8_t* e) { *e = Port(r, i).driver; }, reply);
  };
  registry.query[71] = [](const QueryRequest& r, Bytes& reply) {
    return PortTableReply(
        r, 8, [&](int i, std::uint8_t* e) { Put(e, Port(r, i).tcpServer); }, reply);
  };
  // One port's record; for port 0 the header alone.
  registry.query[72] = [](const QueryRequest& r, Bytes& reply) {
    if (r.bytes.size() > kQueryHeaderBytes && r.bytes[kQueryHeaderBytes] == 0) {
      reply = QueryReplyTo(r.identity, r.bytes, kQueryHeaderBytes);
      return true;
    }
    return PortTableReply(
        r, 172, [&](int i, std::uint8_t* e) { Put(e, Port(r, i).tcpClient); }, reply);
  };
  registry.query[73] = [](const QueryRequest& r, Bytes& reply) {
    return PortTableReply(
        r, 52, [&](int i, std::uint8_t* e) { Put(e, Port(r, i).udp); }, reply);
  };

  registry.config[65] = [](ConfigRequest& r, Bytes& reply) {
    PortCommandReply(
        r, 4, [&](int i, const std::uint8_t* p) { Port(r, i).mode = p[1]; }, reply);
  };
  registry.config[66] = [](ConfigRequest& r, Bytes& reply) {
    PortCommandReply(
        r, 8,
        [&](int i, const std::uint8_t* p) {
          auto& e = Port(r, i).packing;
          std::memcpy(e.data(), p + 1, 3);
          std::memcpy(e.data() + 4, p + 4, 4);
        },
        reply);
  };
  registry.config[68] = [](ConfigRequest& r, Bytes& reply) {
    PortCommandReply(
        r, 8, [&](int i, const std::uint8_t* p) { Port(r, i).inactivity = GetLe32(p + 4); }, reply);
  };
  registry.config[69] = [](ConfigRequest& r, Bytes& reply) {
    PortCommandReply(
        r, 8, [&](int i, const std::uint8_t* p) { Port(r, i).alive = GetLe32(p + 4); }, reply);
  };
  registry.config[70] = [](ConfigRequest& r, Bytes& reply) {
    PortCommandReply(
        r, 2, [&](int i, const std::uint8_t* p) { Port(r, i).driver = p[1]; }, reply);
  };
  registry.config[71] = [](ConfigRequest& r, Bytes& reply) {
    PortCommandReply(
        r, 9, [&](int i, const std::uint8_t* p) { std::memcpy(Port(r, i).tcpServer.data(), p + 4, 5); }, reply);
  };
  // The command carries the byte value first, the texts, then the values;
  // the record keeps them texts first.
  registry.config[72] = [](ConfigRequest& r, Bytes& reply) {
    PortCommandReply(
        r, 172,
        [&](int i, const std::uint8_t* p) {
          auto& e = Port(r, i).tcpClient;
          std::memcpy(e.data(), p + 4, 160);
          std::memcpy(e.data() + 160, p + 164, 8);
          e[168] = p[1];
        },
        reply);
  };
  registry.config[73] = [](ConfigRequest& r, Bytes& reply) {
    PortCommandReply(
        r, 54, [&](int i, const std::uint8_t* p) { std::memcpy(Port(r, i).udp.data(), p + 4, 50); }, reply);
  };
}

}  // namespace darvsim
