// The IP location listener: a caller-owned UDP socket on which devices
// report their whereabouts, and the decoder of those reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "darv.h"

namespace darv {

// The longest report taken; a longer datagram is dropped.
constexpr std::size_t kLocationDatagramMax = 128;

// Decodes one datagram of `length` bytes into `report`. False when it is no
// report (shorter than 4 bytes or without the magic "KIVO"); `report` is
// then untouched. Writes only the fields of the items it finds, never
// outside the record, reads only the bytes given, and moves forward by at
// least two bytes per item.
bool DecodeLocationReport(const std::uint8_t* datagram, std::size_t length, IPLocationReport* report);

}  // namespace darv
