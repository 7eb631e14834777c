// The login password mask: how secrets travel hidden with the password of
// the handle's current login and a 4-byte nonce.
#pragma once

#include <cstddef>
#include <cstdint>

namespace darv {

constexpr std::size_t kMaskSize = 16;

// A fresh nonce from the platform's random generator (never the tick
// count, whose coarse steps repeat nonces and so masks). False when the
// platform has none; callers then fail with a socket status.
bool NewNonce(std::uint32_t* nonce);

// MD5 over the login password's characters followed by the nonce bytes.
bool PasswordMask(const char* loginPassword, const std::uint8_t nonce[4], std::uint8_t mask[kMaskSize]);

// `secret`'s characters padded with zeros to 16 bytes (cut at 16), XOR the
// mask. False when MD5 is not available.
bool MaskSecret(const char* loginPassword, const std::uint8_t nonce[4], const char* secret,
                std::uint8_t out[kMaskSize]);

}  // namespace darv
