// The process runner the process tests rely on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

// Tests use this port as one where nothing listens; were it released, a
// server started meanwhile (ctest runs two at once) could take it.
TEST(UnusedLoopbackPort, StaysTakenAndRefusesConnections) {
  const int port = UnusedLoopbackPort();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  EXPECT_NE(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << "the port was free";
  close(fd);
  fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  close(fd);
}

}  // namespace
}  // namespace kelvra::testing
