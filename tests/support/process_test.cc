// The process runner the process tests rely on.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/process.h"

namespace kelvra::testing {
namespace {

TEST(RunProcess, CollectsOutputsStatusAndInput) {
  ProcessOptions options;
  options.args = {"-c", "cat; echo oops >&2; exit 3"};
  options.stdinText = "fed\n";
  auto r = RunProcess("/bin/sh", options);
  EXPECT_EQ(r.out, "fed\n");
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_EQ(r.status, 3);
}

TEST(RunProcess, AChildPastTheDeadlineIsKilledAndWhatItPrintedReported) {
  ProcessOptions options;
  options.args = {"-c", "echo started; echo warming >&2; exec sleep 600"};
  options.deadline = std::chrono::milliseconds(300);
  try {
    RunProcess("/bin/sh", options);
    FAIL() << "no deadline";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "/bin/sh still ran after 300 ms and was killed; it printed:\n--- stdout\nstarted\n"
              "\n--- stderr\nwarming\n");
  }
}

}  // namespace
}  // namespace kelvra::testing
