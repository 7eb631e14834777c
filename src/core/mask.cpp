/*
 * Hides a short secret by XOR with an MD5 digest made from the login password and a nonce.
 * MaskSecret gets the digest from PasswordMask and lays the padded secret under it, so the same
 * password and nonce give the text back.
 */
#include "core/mask.h"

#include <cstring>

#include "core/fields.h"
#include "core/state.h"
#include "platform/platform.h"

namespace darv {

bool NewNonce(std::uint32_t* nonce) { return plat::Random32(nonce); }

bool PasswordMask(const char* loginPassword, const std::uint8_t nonce[4], std::uint8_t mask[kMaskSize]) {
  // A login password has at most 15 characters.
  std::uint8_t text[15 + 4];
  std::size_t n = BoundedLength(loginPassword, 15);
  // Keeps the copy and the nonce inside the 19 bytes of `text`.
  if (n > 15) n = 15;
  std::memcpy(text, loginPassword, n);
  // The nonce follows the last character directly: a 5-character password hashes 9 bytes.
  std::memcpy(text + n, nonce, 4);
  bool ok = plat::Md5(text, n + 4, mask);
  WipeBytes(text, sizeof text);
  return ok;
}

bool MaskSecret(const char* loginPassword, const std::uint8_t nonce[4], const char* secret,
                std::uint8_t out[kMaskSize]) {
  std::uint8_t mask[kMaskSize];
  if (!PasswordMask(loginPassword, nonce, mask)) return false;
  PutText(out, kMaskSize, secret);
  for (std::size_t i = 0; i < kMaskSize; ++i) out[i] ^= mask[i];
  WipeBytes(mask, sizeof mask);
  return true;
}

}  // namespace darv
