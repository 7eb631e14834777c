// DARV.dll as a 32-bit Windows caller meets it: loaded by name at run time,
// every export of src/core/exports.inc found under its exact decorated name,
// and calls through those pointers that must leave the stack as they found
// it (the callee pops its arguments).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "darv.h"

namespace {

struct Export {
  const char* symbol;  // the name in the DLL's export table
  int bytes;
};

constexpr Export kExports[] = {
#define DARV_EXPORT(name, bytes) {"_" #name "@" #bytes, bytes},
#define DARV_EXPORT_CXX(name, bytes, mangled, gccname) {mangled, bytes},
#include "src/core/exports.inc"
#undef DARV_EXPORT
#undef DARV_EXPORT_CXX
};

}  // namespace

// Pushes `count` arguments right to left, calls `fn` and writes to
// `leftBytes` how many bytes of them are still on the stack afterwards: 0
// for a standard-call function that pops exactly what it was given.
extern "C" int darvtest_CallCounted(FARPROC fn, const int* args, int count, int* leftBytes);
asm(R"(
    .text
    .globl _darvtest_CallCounted
_darvtest_CallCounted:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    movl %esp, %edi
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  call *8(%ebp)
    movl %edi, %ecx
    subl %esp, %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    movl %edi, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {

class Dll : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = LoadLibraryA("DARV.dll");
    loadError_ = module_ == nullptr ? GetLastError() : 0;
  }
  static void TearDownTestSuite() {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(module_, nullptr) << "LoadLibraryA(\"DARV.dll\") failed, error " << loadError_; }

  static int BytesOf(const char* symbol) {
    for (const Export& e : kExports)
      if (std::string(e.symbol) == symbol) return e.bytes;
    return -1;
  }

  static HMODULE module_;
  static DWORD loadError_;
};

HMODULE Dll::module_ = nullptr;
DWORD Dll::loadError_ = 0;

TEST_F(Dll, ExportsEveryListedNameDecorated) {
  std::string missing;
  for (const Export& e : kExports)
    if (GetProcAddress(module_, e.symbol) == nullptr) missing += std::string(" ") + e.symbol;
  EXPECT_EQ(missing, "") << "not found by GetProcAddress";
}

TEST_F(Dll, ExportsNoUndecoratedAlias) {
  for (const char* plain : {"dsc_Attach", "dsc_LibSetTimeout", "dsc_Attach@8"})
    EXPECT_EQ(GetProcAddress(module_, plain), nullptr) << plain;
}

TEST_F(Dll, TypedPointerFromTheHeader) {
  FARPROC p = GetProcAddress(module_, "_dsc_LibSetTimeout@12");
  ASSERT_NE(p, nullptr);
  auto setTimeout = reinterpret_cast<decltype(&dsc_LibSetTimeout)>(reinterpret_cast<void (*)()>(p));
  EXPECT_EQ(setTimeout(512, 1, 1), DSC_EINVAL);
}

// Calls that touch no device and no socket, with the argument count taken
// from the list: a result off the table or bytes left on the stack mean the
// DLL and the list disagree on the calling convention or the arguments.
TEST_F(Dll, CalleePopsTheListedArgumentBytes) {
  struct Call {
    const char* symbol;
    int args[3];
    bool hasResult;
    int result;
  };
  const Call calls[] = {
      {"_dsc_LibSetTimeout@12", {512, 1, 1}, true, DSC_EINVAL},
      {"_dsc_LibSetTimeout@12", {-1, 1000, 5}, true, DSC_EINVAL},
      {"_dsc_Attach@8", {0, 0}, true, DSC_EINVAL},
      {"_dsc_Detach@4", {512}, true, DSC_EINVAL},
      {"_dsc_UpdateDSINFO@8", {512, 0}, true, DSC_EINVAL},
      {"_dsc_LibSetProc@12", {512, 0, 0}, true, DSC_EINVAL},
      {"_dsc_LibSetUpgTimeout@8", {512, 0}, true, DSC_EINVAL},
      {"_dsc_SetSearchOpt@8", {-1, -1}, false, 0},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.symbol);
    FARPROC fn = GetProcAddress(module_, c.symbol);
    int bytes = BytesOf(c.symbol);
    if (fn == nullptr || bytes < 0) {
      ADD_FAILURE() << "no such export";
      continue;
    }
    ASSERT_LE(bytes / 4, 3);
    int left = -1;
    int result = darvtest_CallCounted(fn, c.args, bytes / 4, &left);
    EXPECT_EQ(left, 0) << "bytes of arguments left on the stack";
    if (c.hasResult) {
      EXPECT_EQ(result, c.result);
    }
  }
}

}  // namespace
