// The ordinary test run's share of the fuzzing, for every fuzz target and
// on both platforms: replays the target's seed corpus, then a fixed number
// of mutations of it from a seeded generator (bytes changed, cut, grown,
// inserted or dropped). Usage: NAME_replay CORPUS_DIR [MUTATIONS]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Mutate(const Bytes& seed, std::mt19937& rng) {
  Bytes b = seed;
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 5), steps(1, 4);
  for (int n = steps(rng); n > 0; --n) {
    std::size_t at = b.empty() ? 0 : static_cast<std::size_t>(rng() % b.size());
    switch (kind(rng)) {
      case 0:
        if (!b.empty()) b[at] = static_cast<std::uint8_t>(byte(rng));
        break;
      case 1:
        if (!b.empty()) b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 2:
        b.resize(at);  // cut
        break;
      case 3:
        b.resize(b.size() + 1 + rng() % 64, static_cast<std::uint8_t>(byte(rng)));
        break;
      case 4:
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(byte(rng)));
        break;
      default:
        if (!b.empty()) b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [MUTATIONS]\n", argv[0]);
    return 2;
  }
  const long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20000;
  std::vector<Bytes> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "no corpus in %s\n", argv[1]);
    return 1;
  }
  for (const Bytes& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
  std::mt19937 rng(1321);
  for (long i = 0; i < mutations; ++i) {
    Bytes b = Mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], rng);
    LLVMFuzzerTestOneInput(b.data(), b.size());
  }
  std::printf("%zu corpus files and %ld mutations: every decoder held\n", seeds.size(), mutations);
  return 0;
}
