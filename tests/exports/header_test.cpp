// The public header against the export list: every entry of
// src/core/exports.inc is declared in darv.h with one 32-bit argument per 4
// listed bytes (the byte count is what the Windows decoration carries), and
// the C view of the header matches the C++ one.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <type_traits>

#include "darv.h"
#include "exports/header_c.h"

namespace {

// An argument a 32-bit caller passes in one stack word.
template <typename T>
constexpr bool kWord = (std::is_integral_v<T> && sizeof(T) <= 4) || std::is_enum_v<T> || std::is_pointer_v<T>;

struct Declared {
  int arguments;
  bool wordArguments;
  bool intOrVoidResult;
};

template <typename R, typename... A>
constexpr Declared Describe(R(DARV_CALL*)(A...)) {
  return {static_cast<int>(sizeof...(A)), (kWord<A> && ... && true), std::is_same_v<R, int> || std::is_same_v<R, void>};
}

struct Entry {
  const char* name;
  int listedBytes;
  Declared declared;
};

// decltype only: the header is checked without linking the library.
const Entry kEntries[] = {
#define DARV_EXPORT(name, bytes) {#name, bytes, Describe(decltype(&name){})},
#define DARV_EXPORT_CXX(name, bytes, mangled, gccname) {#name, bytes, Describe(decltype(&name){})},
#include "src/core/exports.inc"
#undef DARV_EXPORT
#undef DARV_EXPORT_CXX
};

TEST(Header, DeclaresEveryExportWithTheListedArgumentBytes) {
  for (const Entry& e : kEntries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.declared.arguments * 4, e.listedBytes)
        << e.name << " declares " << e.declared.arguments << " arguments";
    EXPECT_TRUE(e.declared.wordArguments) << e.name << " takes an argument wider than 32 bits";
    EXPECT_TRUE(e.declared.intOrVoidResult) << e.name << " returns something other than int";
  }
}

TEST(Header, ListNamesEachExportOnce) {
  std::set<std::string> seen;
  for (const Entry& e : kEntries) EXPECT_TRUE(seen.insert(e.name).second) << e.name << " is listed twice";
}

TEST(Header, CSeesTheRecordLayoutOfCxx) {
  const std::size_t cxx[DARVTEST_LAYOUT_FIELDS] = {
      sizeof(DSINFO),
      offsetof(DSINFO, productCode),
      offsetof(DSINFO, modelCode),
      offsetof(DSINFO, flags),
      offsetof(DSINFO, deviceAddress),
      offsetof(DSINFO, targetAddress),
      offsetof(DSINFO, localAddress),
      offsetof(DSINFO, macAddress),
  };
  std::size_t c[DARVTEST_LAYOUT_FIELDS] = {};
  darvtest_CRecordLayout(c);
  for (int i = 0; i < DARVTEST_LAYOUT_FIELDS; ++i) EXPECT_EQ(c[i], cxx[i]) << "layout field " << i;
}

// Callbacks compiled as C and called through the header's types from C++:
// on 32-bit Windows a calling-convention mismatch between the two languages
// corrupts the stack or the arguments here.
TEST(Header, CallbacksBuiltInCRunThroughTheHeaderTypes) {
  SearchProc search = darvtest_CSearchProc();
  ProgressProc progress = darvtest_CProgressProc();
  DSINFO record{};
  record.flags = DSC_FLAG_DIRECT;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(search(nullptr), 2);
    ASSERT_EQ(search(&record), 1);
    ASSERT_EQ(progress(1, 20, 30, i), 1 + 20 + 30 + i);
  }
}

// darv.h brings the version header, and its at-least test compares every
// part in order: a later patch, minor or major is not yet reached.
TEST(Header, AtLeastVersionComparesEveryPart) {
  constexpr int M = DARV_VERSION_MAJOR, m = DARV_VERSION_MINOR, p = DARV_VERSION_PATCH;
  static_assert(DARV_AT_LEAST_VERSION(M, m, p), "the headers' own version");
  static_assert(DARV_AT_LEAST_VERSION(0, 0, 0), "any version is at least 0.0.0");
  static_assert(!DARV_AT_LEAST_VERSION(M, m, p + 1), "a later patch");
  static_assert(!DARV_AT_LEAST_VERSION(M, m + 1, 0), "a later minor version");
  static_assert(!DARV_AT_LEAST_VERSION(M + 1, 0, 0), "a later major version");
  if (p > 0) {
    EXPECT_TRUE(DARV_AT_LEAST_VERSION(M, m, p - 1));
  }
  if (m > 0) {
    EXPECT_TRUE(DARV_AT_LEAST_VERSION(M, m - 1, 255));
  }
  if (M > 0) {
    EXPECT_TRUE(DARV_AT_LEAST_VERSION(M - 1, 255, 255));
  }
  EXPECT_STREQ(DARV_VERSION_STRING, (std::to_string(M) + "." + std::to_string(m) + "." + std::to_string(p)).c_str());
}

}  // namespace
