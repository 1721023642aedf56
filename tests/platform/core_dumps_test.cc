#include "platform/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kelvra::platform {
namespace {

// Checked in a child, so the test process keeps its own settings.
TEST(CoreDumps, OffForTheProcessAfterwards) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    DisableCoreDumps();
    rlimit limit{};
    bool off = getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur == 0 && limit.rlim_max == 0 &&
               prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
    _exit(off ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kelvra::platform
