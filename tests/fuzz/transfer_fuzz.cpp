// Transfers: the start replies that announce a count (log and application
// configuration retrieval, bank download), the verdict's status byte, the
// firmware image header and its name, and the progress arithmetic.
#include "core/codes.h"
#include "core/fields.h"
#include "fuzz/fuzz.h"
#include "transfer/transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace darvfuzz;
  Input in(data, size);
  const int which = in.Pick(5);
  const std::uint8_t header[4] = {in.Byte(), in.Byte(), in.Byte(), in.Byte()};
  std::uint32_t number = 0;
  for (int i = 0; i < 4; ++i) number = number << 8 | in.Byte();
  std::size_t length = 0;
  const std::uint8_t* rest = in.Rest(&length);
  switch (which) {
    case 0: {
      // A start reply of retrieval command 12 or 13.
      const int command = 12 + (header[0] & 1);
      Out<std::uint32_t> count;
      const int status = darv::DecodeReceiveStart(command, header, rest, length, count.get());
      Require(status == darv::ConfigStatusOf(command, header[1]) || status == darv::kStatusRejected);
      if (status == darv::kStatusOk) {
        Require(length >= 4 && count[0] == darv::GetBigEndian32(rest));
      } else {
        Require(count.Untouched());
      }
      break;
    }
    case 1: {
      Out<std::uint32_t> count;
      if (darv::DecodeBankReply(header, rest, length, count.get())) {
        Require(header[1] == 0 && length >= 4 && count[0] == darv::GetBigEndian32(rest));
      } else {
        Require(count.Untouched());
      }
      break;
    }
    case 2: {
      // The image header as read from a file of `number` bytes.
      darv::ImageSection sections[2];
      if (darv::DecodeFirmwareImage(rest, length, number, sections)) {
        Require(length >= darv::kImageHeaderSize && std::memcmp(rest, "*FRM", 4) == 0);
        for (const darv::ImageSection& s : sections) {
          Require(s.command == 5 || s.command == 6 || s.command == 8);
          Require(static_cast<std::uint64_t>(s.offset) + s.size <= number);
        }
      }
      break;
    }
    case 3: {
      // The name area against a caller's expected name in a block of
      // exactly its size with its terminator.
      const std::size_t n = number % 48;
      char* expected = static_cast<char*>(std::malloc(n + 1));
      // Often the name itself, sometimes with one character changed.
      for (std::size_t i = 0; i < n; ++i) expected[i] = i < length && rest[i] != 0 ? static_cast<char>(rest[i]) : 'A';
      if (n > 0 && (header[2] & 1)) expected[n / 2] = static_cast<char>(expected[n / 2] ^ 0x20);
      expected[n] = 0;
      const std::size_t area = length < darv::kImageNameSize ? length : darv::kImageNameSize;
      const bool match = darv::ImageNameMatches(rest, area, expected);
      std::size_t name = 0;
      while (name < area && rest[name] != 0) ++name;
      Require(match == (name <= n && std::memcmp(rest, expected, name) == 0));
      std::free(expected);
      break;
    }
    default: {
      const std::uint64_t done = number, total = length > 0 ? rest[0] * 1000u + length : 0;
      const int percent = darv::TransferPercent(done, total, header[0] & 1);
      Require(percent >= 0 && percent <= 100);
      if (header[0] & 1) Require(percent % 10 == 0 || percent == 100);
      std::uint32_t a = 0, b = 0;
      const std::uint32_t sizeA = header[1] * 65536u + header[2], sizeB = header[3] * 65536u + (number & 0xFFFF);
      darv::SplitUpgradeTimeout(number, sizeA, sizeB, &a, &b);
      if (sizeA + static_cast<std::uint64_t>(sizeB) == 0) {
        Require(a == number && b == number);
      } else {
        Require(static_cast<std::uint64_t>(a) + b <= number);
      }
    }
  }
  return 0;
}
