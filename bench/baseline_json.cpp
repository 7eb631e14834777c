// The fleet-file check's baseline: the JSON library's own parse of the
// file (the same nlohmann::ordered_json type darvctl reads it into), read
// in one piece, in a process of its own.
//
//   darv_bench_json FILE
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: darv_bench_json FILE\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, false);
  if (j.is_discarded()) return 1;
  std::printf("%zu\n", j.size());
  return 0;
}
