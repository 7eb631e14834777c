// Replays the fuzz corpus, then a fixed number of inputs from a seeded
// generator, through the fuzz entry: the ordinary test run's share of the
// fuzzing. Usage: decoders_replay CORPUS_DIR
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++files;
  }
  if (files == 0) {
    std::fprintf(stderr, "no corpus in %s\n", argv[1]);
    return 1;
  }
  // Mutations of well-formed replies reach the deeper checks more often
  // than noise does.
  std::mt19937 rng(1321);
  std::uniform_int_distribution<int> byte(0, 255), small(0, 40);
  for (int i = 0; i < 20000; ++i) {
    std::vector<std::uint8_t> input(2 + static_cast<std::size_t>(small(rng)));
    for (auto& b : input) b = static_cast<std::uint8_t>(byte(rng));
    std::size_t payload = input.size() - 2;
    if (i % 3 != 0 && payload > 0) input[2] = static_cast<std::uint8_t>(i % 2 == 0 ? (input[1] | 0x80) : input[1]);
    if (i % 3 != 0 && payload > 1) input[3] = static_cast<std::uint8_t>(byte(rng) % 3);
    if (i % 2 != 0 && payload > 3) {
      input[4] = static_cast<std::uint8_t>((payload - 4) >> 8);
      input[5] = static_cast<std::uint8_t>(payload - 4);
    }
    if (i % 2 == 0 && payload > 7) input[6] = input[7] = input[8] = input[9] = 0;
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  // IP location reports and settings replies of about the sizes their
  // decoders read; small byte values make plausible item types, lengths and
  // counts.
  std::uniform_int_distribution<int> large(0, 420);
  for (int i = 0; i < 6000; ++i) {
    const bool report = i % 2 == 0;
    std::vector<std::uint8_t> input(2 + static_cast<std::size_t>(report ? 4 + small(rng) * 3 : large(rng)));
    for (auto& b : input) b = static_cast<std::uint8_t>(byte(rng) % (i % 3 == 0 ? 256 : 12));
    input[0] = report ? 2 : 3;
    input[1] = static_cast<std::uint8_t>(byte(rng));
    if (report) std::memcpy(input.data() + 2, "KIVO", 4);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%d corpus files and 26000 generated inputs: every decoder held\n", files);
  return 0;
}
