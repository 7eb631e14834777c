// The header's list of result codes, DARV_RESULT_CODES, read by a C11 and a
// C++ compiler: every code once, each value its macro's, in value order,
// every text non-empty; and an expansion into a switch names every code.
#include "result_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(ResultCodes, TheListHoldsEveryCodeOnceAsC) {
  const char* what = nullptr;
  EXPECT_EQ(darvtest_CResultCodeProblems(&what), 0) << what;
}

TEST(ResultCodes, TheListHoldsEveryCodeOnceAsCxx) {
  const char* what = nullptr;
  EXPECT_EQ(darvtest_ResultCodeProblems(&what), 0) << what;
}

const char* NameOf(int code) {
#define NAME_CASE(value, name, text) \
  case name:                         \
    return #name;
  switch (code) {
    DARV_RESULT_CODES(NAME_CASE)
    default:
      return nullptr;
  }
#undef NAME_CASE
}

TEST(ResultCodes, ASwitchOverTheListNamesEveryCode) {
  std::set<std::string> names;
  for (int code : darvtest_namedCodes) {
    const char* name = NameOf(code);
    ASSERT_NE(name, nullptr) << code;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), sizeof darvtest_namedCodes / sizeof darvtest_namedCodes[0]);
  EXPECT_STREQ(NameOf(DSC_ENOLOGIN), "DSC_ENOLOGIN");
  EXPECT_EQ(NameOf(-8), nullptr);  // returned by no export
  EXPECT_EQ(NameOf(0), nullptr);
}

}  // namespace
