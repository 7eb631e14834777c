// The configuration transport and the login state, seen from inside.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/transport.h"
#include "core/codes.h"
#include "core/frame.h"
#include "core/state.h"
#include "support/fixture.h"

namespace {

using darvsim::Behaviour;
using darvtest::Handle;

// ConfigStatusOf depends on the command as well as the byte. Byte 0 maps to 1 for commands 4, 5,
// 6, 8 and 11 to 13, but stays 0 for 2, 7, 16 and 29. Bytes 251 to 255 become negative codes, with
// 252 and 255 sharing -17; the other values tried from 2 to 250 give 0.
TEST(ConfigStatus, StatusByteTable) {
  struct Case {
    int command, statusByte, status;
  } cases[] = {
      {16, 1, 1},     {5, 1, 1},      {16, 0, 0},     {5, 0, 1},      {4, 0, 1},     {6, 0, 1},
      {8, 0, 1},      {11, 0, 1},     {12, 0, 1},     {13, 0, 1},     {7, 0, 0},     {2, 0, 0},
      {29, 0, 0},     {16, 2, 0},     {5, 2, 0},      {16, 128, 0},   {16, 250, 0},  {16, 251, -14},
      {16, 252, -17}, {16, 253, -11}, {16, 254, -15}, {16, 255, -17}, {5, 253, -11},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(darv::ConfigStatusOf(c.command, static_cast<std::uint8_t>(c.statusByte)), c.status)
        << "command " << c.command << " status byte " << c.statusByte;
  }
}

TEST(ConfigExchange, TransferCommandsTakeStatusZeroAsSuccess) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id, darvtest::WithPassword("pw"));
  Handle h(darvtest::RecordFor(id));
  ASSERT_EQ(dsc_Login(h, "pw"), DSC_OK);
  // The exchange runs directly on the connection that dsc_Login left in the slot, so the login has
  // to succeed first.
  darv::plat::Socket s = darv::g_slots[h.get()].loginSocket;
  const darv::LibOptions& options = darv::g_slots[h.get()].options;
  for (int command : {5, 16}) {
    Behaviour zero;
    zero.status = 0;
    device->SetConfig(command, zero);
    std::uint8_t request[4];
    darv::ConfigFrameHeader(request, command, 0);
    std::uint8_t reply[16];
    // Starts at a value no 4-byte reply can produce, so the 4 checked below must have been written
    // by ConfigExchange.
    std::size_t length = 99;
    int status = darv::ConfigExchange(command, s, request, sizeof request, reply, sizeof reply, options, &length);
    EXPECT_EQ(status, command == 5 ? 1 : 0) << command;
    EXPECT_EQ(length, 4u) << command;
  }
  // An unknown code dispatches nothing and succeeds.
  std::size_t before = device->ConfigLog().size();
  EXPECT_EQ(darv::ConfigDispatch(200, darv::g_slots[h.get()], 0, 0, options), 1);
  // Gives a wrongly sent frame time to reach the device's log before the sizes are compared.
  darv::plat::SleepMs(20);
  EXPECT_EQ(device->ConfigLog().size(), before);
}

TEST(LoginState, PlainLoginFlagIsPerHandle) {
  // The two identities differ in the first argument, and that decides the login form: 0x80004077
  // leads to plainLogin 1, 0x00011234 to 0.
  auto plainId = darvtest::NewIdentity(0x80004077);
  auto digestId = darvtest::NewIdentity(0x00011234);
  auto plainDevice = darvtest::StartDevice(plainId, darvtest::WithPassword("pw"));
  auto digestDevice = darvtest::StartDevice(digestId, darvtest::WithPassword("pw"));
  Handle a(darvtest::RecordFor(plainId));
  Handle b(darvtest::RecordFor(digestId));
  ASSERT_EQ(dsc_Login(a, "pw"), DSC_OK);
  ASSERT_EQ(dsc_Login(b, "pw"), DSC_OK);
  EXPECT_EQ(darv::g_slots[a.get()].plainLogin, 1);
  EXPECT_EQ(darv::g_slots[b.get()].plainLogin, 0);
  ASSERT_EQ(dsc_Login(a, "pw"), DSC_OK);  // a later login on A changes nothing for B
  EXPECT_EQ(darv::g_slots[b.get()].plainLogin, 0);
}

TEST(LoginState, RefusedCredentialSetsTheFlagAndKeepsTheEarlierPassword) {
  auto id = darvtest::NewIdentity(0x80004001);
  auto device = darvtest::StartDevice(id, darvtest::WithPassword("first"));
  Handle h(darvtest::RecordFor(id));
  darv::DeviceSlot& slot = darv::g_slots[h.get()];
  ASSERT_EQ(dsc_Login(h, "first"), DSC_OK);
  EXPECT_STREQ(slot.password, "first");
  std::uint8_t challenge[4];
  // slot is a reference to the live entry, so the challenge is copied now to compare with what the
  // refused login leaves there.
  std::memcpy(challenge, slot.challenge, 4);
  ASSERT_EQ(dsc_Logout(h), DSC_OK);

  // Cleared by hand, so that a 1 afterwards can only come from the refused login and not from the
  // earlier one.
  slot.plainLogin = 0;
  EXPECT_EQ(dsc_Login(h, "second"), DSC_EFAIL);
  EXPECT_EQ(slot.plainLogin, 1);  // the plain form was sent
  EXPECT_EQ(slot.loginSocket, darv::plat::kNoSocket);
  EXPECT_STREQ(slot.password, "first");
  EXPECT_EQ(std::memcmp(slot.challenge, challenge, 4), 0);
}

TEST(LoginState, SuccessStoresPasswordAndChallenge) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id, darvtest::WithPassword("fifteen-chars-x"));
  Handle h(darvtest::RecordFor(id));
  ASSERT_EQ(dsc_Login(h, "fifteen-chars-x"), DSC_OK);
  darv::DeviceSlot& slot = darv::g_slots[h.get()];
  EXPECT_STREQ(slot.password, "fifteen-chars-x");
  EXPECT_EQ(slot.password[15], 0);
  // Fifteen characters end at index 14, and both bytes after them must be zero.
  EXPECT_EQ(slot.password[16], 0);
  auto log = device->ConfigLog();
  ASSERT_GE(log.size(), 2u);
  // The digest the library sent is MD5(password, challenge) with the
  // challenge it kept.
  std::uint8_t text[19];
  std::memcpy(text, "fifteen-chars-x", 15);
  // The hashed text is the 15 password bytes followed directly by the 4 challenge bytes, 19 in
  // all, with no terminator between them.
  std::memcpy(text + 15, slot.challenge, 4);
  std::uint8_t digest[16];
  darvsim::Md5(text, sizeof text, digest);
  // The digest sits in the second logged frame, after its first 4 bytes; the ASSERT_GE above keeps
  // this index in range.
  EXPECT_EQ(std::memcmp(log[1].bytes.data() + 4, digest, 16), 0);
}

// The one command call: a payload past the limit is refused before
// anything is sent; one that fits goes out framed.
TEST(ConfigExchange, ConfigCallRefusesAPayloadPastTheLimit) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id, darvtest::WithPassword("pw"));
  Handle h(darvtest::RecordFor(id));
  ASSERT_EQ(dsc_Login(h, "pw"), DSC_OK);
  darv::plat::Socket s = darv::g_slots[h.get()].loginSocket;
  const darv::LibOptions& options = darv::g_slots[h.get()].options;
  std::vector<std::uint8_t> payload(darv::kMaxConfigPayload + 1, 0x5a);
  std::size_t before = device->ConfigLog().size();
  EXPECT_EQ(darv::ConfigCall(16, s, payload, {}, options), 0);
  const std::uint8_t name[40] = {'n'};
  EXPECT_EQ(darv::ConfigCall(16, s, name, {}, options), 1);
  ASSERT_TRUE(device->WaitConfigs(before + 1, 500));
  const auto log = device->ConfigLog();
  ASSERT_EQ(log.size(), before + 1);  // only the one that fits
  std::uint8_t expected[44] = {16, 1, 0, 40, 'n'};
  EXPECT_EQ(log.back().bytes, darvsim::Bytes(expected, expected + sizeof expected));
}

}  // namespace
