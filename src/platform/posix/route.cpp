// Host neighbour and routing tables through rtnetlink. Each operation opens
// its own netlink socket and closes it before it returns, so nothing is kept
// between calls; every request asks for an ACK and is checked, but the
// callers are told nothing: what the kernel refuses is left as it is.
#include <libmnl/libmnl.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace darv::plat {
namespace {

// One read of a reply. The kernel sizes dump batches to the reader's
// buffer but never below a page capped at 8 KiB, so this always holds a
// whole batch.
constexpr std::size_t kReadSize = 8192;
// Requests carry a fixed header and a handful of attributes.
constexpr std::size_t kRequestSize = 256;
// Routes to one address removed per dump; more are taken by another dump.
constexpr int kRoutesPerDump = 32;
constexpr int kMaxDumps = 8;
// The kernel answers synchronously; the limit only guards against a reply
// that never comes.
constexpr int kReplyLimitSeconds = 2;
// Reads of one reply: ends at its ACK or NLMSG_DONE long before this.
constexpr int kMaxReads = 1 << 16;

class Netlink {
 public:
  // A plain socket rather than libmnl's, which takes its state from the
  // heap: the library allocates nothing around an exchange.
  Netlink() {
    socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (socket_ < 0) return;
    timeval limit{kReplyLimitSeconds, 0};
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    socklen_t size = sizeof local;
    if (setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
        bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size) != 0 || size != sizeof local) {
      close(socket_);
      socket_ = -1;
      return;
    }
    portId_ = local.nl_pid;
  }
  ~Netlink() {
    if (socket_ >= 0) close(socket_);
  }
  Netlink(const Netlink&) = delete;
  Netlink& operator=(const Netlink&) = delete;

  enum class Reply { kOk, kFailed, kInterrupted };

  // Sends `request` and reads until its ACK or the end of its dump, handing
  // every data message to `cb`. kOk only when the kernel reported success;
  // kInterrupted when a dump ran while the table changed, so it may have
  // missed or repeated entries.
  Reply Exchange(nlmsghdr* request, mnl_cb_t cb, void* data) {
    if (socket_ < 0) return Reply::kFailed;
    request->nlmsg_seq = ++seq_;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(socket_, request, request->nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) <
        0) {
      return Reply::kFailed;
    }
    bool interrupted = false;
    alignas(8) char buffer[kReadSize];
    for (int reads = 0; reads < kMaxReads; ++reads) {
      sockaddr_nl from{};
      iovec part{buffer, sizeof buffer};
      msghdr message{};
      message.msg_name = &from;
      message.msg_namelen = sizeof from;
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      ssize_t n = recvmsg(socket_, &message, 0);
      // A batch cut short would lose messages: fail rather than read on.
      if (n > 0 && (message.msg_flags & MSG_TRUNC) != 0) return Reply::kFailed;
      // Only the kernel's answers count.
      if (n > 0 && from.nl_pid != 0) continue;
      // A caller's signal handler may interrupt the wait; the reply stays.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Reply::kFailed;
      int left = static_cast<int>(n);
      for (auto* nlh = reinterpret_cast<const nlmsghdr*>(buffer); mnl_nlmsg_ok(nlh, left);
           nlh = mnl_nlmsg_next(nlh, &left)) {
        if (!mnl_nlmsg_portid_ok(nlh, portId_) || !mnl_nlmsg_seq_ok(nlh, seq_)) continue;
        if (nlh->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
        if (nlh->nlmsg_type == NLMSG_ERROR || nlh->nlmsg_type == NLMSG_DONE) {
          // Both carry an error code first: 0 is the ACK or a complete dump.
          int error = -1;
          if (mnl_nlmsg_get_payload_len(nlh) >= sizeof error) {
            std::memcpy(&error, mnl_nlmsg_get_payload(nlh), sizeof error);
          }
          if (error != 0) return Reply::kFailed;
          return interrupted ? Reply::kInterrupted : Reply::kOk;
        }
        if (nlh->nlmsg_type >= NLMSG_MIN_TYPE && cb != nullptr) cb(nlh, data);
      }
    }
    return Reply::kFailed;
  }

 private:
  int socket_ = -1;
  unsigned portId_ = 0;
  // Per socket; any start value would do.
  unsigned seq_ = static_cast<unsigned>(time(nullptr));
};

template <typename Body>
nlmsghdr* Header(char* buffer, std::uint16_t type, std::uint16_t flags, Body** body) {
  nlmsghdr* nlh = mnl_nlmsg_put_header(buffer);
  nlh->nlmsg_type = type;
  nlh->nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
  *body = static_cast<Body*>(mnl_nlmsg_put_extra_header(nlh, sizeof(Body)));
  return nlh;
}

// Collects the attributes of one message by type, up to `Max`.
template <int Max>
struct Attributes {
  const nlattr* at[Max + 1] = {};

  static int Take(const nlattr* attr, void* data) {
    auto* self = static_cast<Attributes*>(data);
    std::uint16_t type = mnl_attr_get_type(attr);
    if (type <= Max) self->at[type] = attr;
    return MNL_CB_OK;
  }
  bool Parse(const nlmsghdr* nlh, std::size_t offset) {
    return mnl_attr_parse(nlh, static_cast<unsigned>(offset), &Take, this) >= MNL_CB_STOP;
  }
  // The attribute as a 32-bit value, if present and long enough.
  bool U32(int type, std::uint32_t* out) const {
    if (at[type] == nullptr || mnl_attr_validate(at[type], MNL_TYPE_U32) < 0) return false;
    std::memcpy(out, mnl_attr_get_payload(at[type]), 4);
    return true;
  }
};

std::uint32_t MaskOf(unsigned prefix) { return prefix == 0 ? 0 : htonl(0xffffffffu << (32 - prefix)); }

// Prefix length of a contiguous netmask, -1 for any other mask.
int PrefixOf(std::uint32_t mask) {
  for (unsigned prefix = 0; prefix <= 32; ++prefix) {
    if (MaskOf(prefix) == mask) return static_cast<int>(prefix);
  }
  return -1;
}

struct InterfaceSearch {
  explicit InterfaceSearch(std::uint32_t address) : host(address) {}
  std::uint32_t host;
  bool found = false;
  std::uint32_t ifIndex = 0;
  std::uint32_t netmask = 0;
};

int OnAddress(const nlmsghdr* nlh, void* data) {
  auto* search = static_cast<InterfaceSearch*>(data);
  if (search->found || nlh->nlmsg_type != RTM_NEWADDR || mnl_nlmsg_get_payload_len(nlh) < sizeof(ifaddrmsg)) {
    return MNL_CB_OK;
  }
  const auto* ifa = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(nlh));
  if (ifa->ifa_family != AF_INET || ifa->ifa_prefixlen > 32) return MNL_CB_OK;
  Attributes<IFA_MAX> attrs;
  if (!attrs.Parse(nlh, sizeof *ifa)) return MNL_CB_OK;
  // IFA_ADDRESS is the peer on a point-to-point link; IFA_LOCAL is ours.
  std::uint32_t address = 0;
  if (!attrs.U32(IFA_LOCAL, &address) && !attrs.U32(IFA_ADDRESS, &address)) return MNL_CB_OK;
  if (address != search->host) return MNL_CB_OK;
  search->found = true;
  search->ifIndex = ifa->ifa_index;
  search->netmask = MaskOf(ifa->ifa_prefixlen);
  return MNL_CB_OK;
}

bool FindInterface(std::uint32_t host, std::uint32_t* ifIndex, std::uint32_t* netmask) {
  alignas(8) char request[kRequestSize];
  ifaddrmsg* ifa;
  nlmsghdr* nlh = Header(request, RTM_GETADDR, NLM_F_DUMP, &ifa);
  ifa->ifa_family = AF_INET;
  Netlink netlink;
  for (int dump = 0; dump < kMaxDumps; ++dump) {
    InterfaceSearch search{host};
    Netlink::Reply reply = netlink.Exchange(nlh, &OnAddress, &search);
    if (reply == Netlink::Reply::kFailed) return false;
    // A row seen in an interrupted dump was there; a missing one may not be.
    if (search.found) {
      *ifIndex = search.ifIndex;
      *netmask = search.netmask;
      return true;
    }
    if (reply == Netlink::Reply::kOk) return false;
  }
  return false;
}

// A loopback interface has no link layer: a neighbour entry there gives
// its frames a foreign destination address and the kernel drops them, and
// a host route there is of no use. Nothing is written on one.
bool IsLoopback(std::uint32_t ifIndex) {
  char name[IF_NAMESIZE];
  if (if_indextoname(ifIndex, name) == nullptr) return false;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request;
  std::memset(&request, 0, sizeof request);
  std::memcpy(request.ifr_name, name, sizeof request.ifr_name);
  bool loopback = ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_LOOPBACK) != 0;
  close(fd);
  return loopback;
}

void Neighbour(std::uint16_t type, std::uint16_t flags, std::uint32_t ifIndex, std::uint32_t address,
               const std::uint8_t* mac) {
  alignas(8) char request[kRequestSize];
  ndmsg* nd;
  nlmsghdr* nlh = Header(request, type, static_cast<std::uint16_t>(NLM_F_ACK | flags), &nd);
  nd->ndm_family = AF_INET;
  nd->ndm_ifindex = static_cast<int>(ifIndex);
  nd->ndm_state = NUD_PERMANENT;
  mnl_attr_put(nlh, NDA_DST, 4, &address);
  if (mac != nullptr) mnl_attr_put(nlh, NDA_LLADDR, 6, mac);
  Netlink netlink;
  netlink.Exchange(nlh, nullptr, nullptr);
}

void SetNeighbour(std::uint32_t ifIndex, std::uint32_t address, const std::uint8_t* mac) {
  if (IsLoopback(ifIndex)) return;
  Neighbour(RTM_NEWNEIGH, NLM_F_CREATE | NLM_F_REPLACE, ifIndex, address, mac);
}

void DeleteNeighbour(std::uint32_t ifIndex, std::uint32_t address, const std::uint8_t*) {
  // An entry is named by interface and address; its link address is not.
  Neighbour(RTM_DELNEIGH, 0, ifIndex, address, nullptr);
}

void AddHostRoute(std::uint32_t destination, std::uint32_t mask, std::uint32_t nextHop, std::uint32_t ifIndex) {
  int prefix = PrefixOf(mask);
  if (prefix < 0 || IsLoopback(ifIndex)) return;
  alignas(8) char request[kRequestSize];
  rtmsg* rt;
  nlmsghdr* nlh = Header(request, RTM_NEWROUTE, NLM_F_ACK | NLM_F_CREATE | NLM_F_REPLACE, &rt);
  rt->rtm_family = AF_INET;
  rt->rtm_dst_len = static_cast<unsigned char>(prefix);
  rt->rtm_table = RT_TABLE_MAIN;
  rt->rtm_protocol = RTPROT_STATIC;
  rt->rtm_scope = RT_SCOPE_LINK;
  rt->rtm_type = RTN_UNICAST;
  mnl_attr_put(nlh, RTA_DST, 4, &destination);
  mnl_attr_put_u32(nlh, RTA_OIF, ifIndex);
  mnl_attr_put(nlh, RTA_PREFSRC, 4, &nextHop);
  mnl_attr_put_u32(nlh, RTA_PRIORITY, 20);
  Netlink netlink;
  netlink.Exchange(nlh, nullptr, nullptr);
}

// What names one route of the main table to the kernel's delete: its
// header fields and, where present, metric, interface, gateway and source.
struct RouteKey {
  rtmsg header;
  std::uint32_t priority, oif, gateway, prefsrc;
  bool hasPriority, hasOif, hasGateway, hasPrefsrc;
};

struct RouteSearch {
  explicit RouteSearch(std::uint32_t to) : destination(to) {}
  std::uint32_t destination;
  RouteKey found[kRoutesPerDump] = {};
  int count = 0;
  bool more = false;  // matches beyond the array, left for the next dump
};

int OnRoute(const nlmsghdr* nlh, void* data) {
  auto* search = static_cast<RouteSearch*>(data);
  if (nlh->nlmsg_type != RTM_NEWROUTE || mnl_nlmsg_get_payload_len(nlh) < sizeof(rtmsg)) return MNL_CB_OK;
  const auto* rt = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(nlh));
  if (rt->rtm_family != AF_INET || rt->rtm_dst_len != 32) return MNL_CB_OK;
  Attributes<RTA_MAX> attrs;
  if (!attrs.Parse(nlh, sizeof *rt)) return MNL_CB_OK;
  std::uint32_t table = rt->rtm_table, destination = 0;
  attrs.U32(RTA_TABLE, &table);
  // Only the main table: the local table holds the host's own addresses.
  if (table != RT_TABLE_MAIN || !attrs.U32(RTA_DST, &destination) || destination != search->destination) {
    return MNL_CB_OK;
  }
  if (search->count == kRoutesPerDump) {
    search->more = true;
    return MNL_CB_OK;
  }
  RouteKey& key = search->found[search->count++];
  key.header = *rt;
  key.hasPriority = attrs.U32(RTA_PRIORITY, &key.priority);
  key.hasOif = attrs.U32(RTA_OIF, &key.oif);
  key.hasGateway = attrs.U32(RTA_GATEWAY, &key.gateway);
  key.hasPrefsrc = attrs.U32(RTA_PREFSRC, &key.prefsrc);
  return MNL_CB_OK;
}

bool DeleteRoute(Netlink& netlink, std::uint32_t destination, const RouteKey& key) {
  alignas(8) char request[kRequestSize];
  rtmsg* rt;
  nlmsghdr* nlh = Header(request, RTM_DELROUTE, NLM_F_ACK, &rt);
  *rt = key.header;
  rt->rtm_table = RT_TABLE_MAIN;
  rt->rtm_flags = 0;
  mnl_attr_put_u32(nlh, RTA_TABLE, RT_TABLE_MAIN);
  mnl_attr_put(nlh, RTA_DST, 4, &destination);
  if (key.hasPriority) mnl_attr_put_u32(nlh, RTA_PRIORITY, key.priority);
  if (key.hasOif) mnl_attr_put_u32(nlh, RTA_OIF, key.oif);
  if (key.hasGateway) mnl_attr_put(nlh, RTA_GATEWAY, 4, &key.gateway);
  if (key.hasPrefsrc) mnl_attr_put(nlh, RTA_PREFSRC, 4, &key.prefsrc);
  return netlink.Exchange(nlh, nullptr, nullptr) == Netlink::Reply::kOk;
}

void DeleteRoutesTo(std::uint32_t destination) {
  Netlink netlink;
  for (int dump = 0; dump < kMaxDumps; ++dump) {
    alignas(8) char request[kRequestSize];
    rtmsg* rt;
    nlmsghdr* nlh = Header(request, RTM_GETROUTE, NLM_F_DUMP, &rt);
    rt->rtm_family = AF_INET;
    RouteSearch search{destination};
    // Deleting while the dump runs would change the table under it:
    // collect first, then delete in dump order.
    Netlink::Reply reply = netlink.Exchange(nlh, &OnRoute, &search);
    if (reply == Netlink::Reply::kFailed) return;
    for (int i = 0; i < search.count; ++i) {
      if (!DeleteRoute(netlink, destination, search.found[i])) return;
    }
    // Another dump for what did not fit, or what an interrupted dump missed.
    if (!search.more && reply == Netlink::Reply::kOk) return;
  }
}

const RouteOps kOps{FindInterface, SetNeighbour, DeleteNeighbour, AddHostRoute, DeleteRoutesTo};

}  // namespace

const RouteOps& SystemRouteOps() { return kOps; }

}  // namespace darv::plat
