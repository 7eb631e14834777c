// Rows and handlers of the alerts, IP filter, mail and log clearing commands, in the two command tables.
#pragma once

#include "config/transport.h"
#include "query/transport.h"
#include "settings/rows.h"

namespace darv {

int QueryIPFilter(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options);
int ConfigIPFilter(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigMailAcount(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigRetriveMailAcount(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

constexpr int kIpFilterEntries = 16;
constexpr std::size_t kMailAccountField = 16;

// Outputs of dsc_GetIPFilter, passed as one.
struct IpFilterOut {
  int* flag;
  IpFilterEntry* entries;
};

// Arguments of the two mail account commands. `loginPassword` is the
// handle's login password, which masks the account's password.
struct MailAccountIn {
  const char* user;
  const char* password;
  const char* loginPassword;
};
struct MailAccountOut {
  char* user;      // kMailAccountField bytes
  char* password;  // kMailAccountField bytes
  const char* loginPassword;
};

// Reply decoders, over a whole reply of `length` bytes (header included).
// Each writes its outputs only when it returns kStatusOk; a reply too short
// for what it reads is kStatusRejected.
int DecodeMailAlertReply(const std::uint8_t* reply, std::size_t length, MailAlertRecord* record);
int DecodeAlertReply(const std::uint8_t* reply, std::size_t length, AlertRecord* record);
int DecodePortAlertReply(const std::uint8_t* reply, std::size_t length, int port, PortAlertEntry* entries);
int DecodeIPFilterReply(const std::uint8_t* reply, std::size_t length, int which, int* flag, IpFilterEntry* entries);
// Command 97's reply frame: the user name and the unmasked password, each
// at most 15 characters, terminated, zeros after. kStatusSocket when MD5 is
// not available.
int DecodeMailAccountReply(const std::uint8_t* reply, std::size_t length, const char* loginPassword, char* user,
                           char* password);

// Payload layers of the commands, from `a` (the port) and `b`.
void LayMailAlert(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
void LayAlert(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
void LayPortAlert(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);

constexpr std::size_t kMailAlertReply = kQueryHeaderSize + sizeof(MailAlertRecord);
constexpr std::size_t kAlertReply = kQueryHeaderSize + 8;

inline constexpr QueryRow<MailAlertRecord> kMailAlertQuery{Request::kNone, kMailAlertReply, DecodeMailAlertReply};
inline constexpr QueryRow<AlertRecord> kAlertQuery{Request::kNone, kAlertReply, DecodeAlertReply};
// The port as 32 bits little-endian: the port byte and three zeros. Its
// reply's byte 20 is its own, not the port.
inline constexpr PortTableRow<PortAlertEntry> kPortAlertQuery{PortRequest::kPortZeros, sizeof(PortAlertEntry),
                                                              CopyEntries<PortAlertEntry>, false};
inline constexpr CommandRow kMailAlertCommand{sizeof(MailAlertRecord), LayMailAlert};
inline constexpr CommandRow kAlertCommand{8, LayAlert};
inline constexpr CommandRow kPortAlertCommand{8, LayPortAlert};

}  // namespace darv
