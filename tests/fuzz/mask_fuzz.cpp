// Masked secrets: the mask over the login password and a nonce, a secret
// masked with it, and the mail account reply whose password comes masked.
// Caller texts arrive without a terminator where they fill their field, so
// a read past the characters a field allows is seen.
#include "core/codes.h"
#include "core/mask.h"
#include "fuzz/fuzz.h"
#include "settings/alerts.h"

namespace {

using darvfuzz::Require;

// A caller's text in a block of exactly 16 bytes: terminated only when it
// has fewer characters.
constexpr std::size_t kTextBlock = 16;

char* Text(darvfuzz::Input& in) {
  char* text = static_cast<char*>(std::malloc(kTextBlock));
  in.Bytes(text, kTextBlock);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  darvfuzz::Input in(data, size);
  const int which = in.Pick(2);
  // The login password: at most 15 characters, so a block of 16 holds it.
  char* password = Text(in);
  password[in.Between(0, 15)] = 0;
  if (which == 0) {
    std::uint8_t nonce[4] = {in.Byte(), in.Byte(), in.Byte(), in.Byte()};
    // A secret of 16 characters or more fills the block with no terminator.
    char* secret = Text(in);
    darvfuzz::Out<std::uint8_t> masked(darv::kMaskSize);
    darvfuzz::Out<std::uint8_t> mask(darv::kMaskSize);
    Require(darv::MaskSecret(password, nonce, secret, masked.get()));
    Require(darv::PasswordMask(password, nonce, mask.get()));
    // Unmasking gives the secret back, cut to 16 and padded with zeros.
    std::size_t n = 0;
    while (n < 16 && secret[n] != 0) ++n;
    for (std::size_t i = 0; i < darv::kMaskSize; ++i) {
      const std::uint8_t plain = static_cast<std::uint8_t>(masked[i] ^ mask[i]);
      Require(plain == (i < n ? static_cast<std::uint8_t>(secret[i]) : 0));
    }
    std::free(secret);
  } else {
    std::size_t length = 0;
    const std::uint8_t* reply = in.Rest(&length);
    darvfuzz::Out<char> user(16), plain(16);
    const int status = darv::DecodeMailAccountReply(reply, length, password, user.get(), plain.get());
    if (status == darv::kStatusOk) {
      Require(darvfuzz::CleanText(user.get(), 16) && darvfuzz::CleanText(plain.get(), 16));
    } else {
      Require(status == darv::kStatusRejected && user.Untouched() && plain.Untouched());
    }
  }
  std::free(password);
  return 0;
}
