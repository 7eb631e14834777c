// Only a regular file is uploaded: a FIFO (which would hold open() until a
// writer comes, then give no length to announce), a directory or a device
// file is refused at once, before anything is sent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/session.h"

namespace {

TEST(Upload, FilesThatAreNotRegularAreRefusedAtOnce) {
  const std::string fifo = "/tmp/darv-fifo-" + std::to_string(getpid());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {{"a FIFO without a writer", fifo}, {"a directory", "/tmp"}, {"a device file", "/dev/zero"}};
  darvtest::Session s = darvtest::OpenSession();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int (*upload)(int, const char*) : {&dsc_Upgrade, &dsc_UpgradeFile, &dsc_UpgradeAPKernel}) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(upload(s, c.path.c_str()), DSC_EFILE);
      EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
                1000);
    }
  }
  EXPECT_TRUE(s.Commands().empty());
  EXPECT_EQ(dsc_ClearUserAP(s), DSC_OK);  // still logged in
  unlink(fifo.c_str());
}

}  // namespace
