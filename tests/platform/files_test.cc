// Capped reads and private writes against real files, FIFOs and devices.
#include "platform/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/process.h"

namespace kelvra::platform {
namespace {

namespace fs = std::filesystem;

unsigned Mode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Files : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  std::string Write(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  }
  testing::TempDir dir_;
};

TEST_F(Files, ReadsUpToOneByteOverTheLimit) {
  struct Case {
    std::string content;
    size_t limit;
    std::string want;
  } cases[] = {
      {"", 4, ""},
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abcde"},     // one over: the caller sees it is too long
      {"abcdefgh", 4, "abcde"},  // never more than that
      {std::string(200'000, 'x'), 150'000, std::string(150'001, 'x')},
  };
  for (const auto& c : cases) {
    std::string path = Write("f", c.content);
    for (FileKinds kinds : {FileKinds::RegularOnly, FileKinds::Any}) {
      auto r = ReadFileCapped(path, c.limit, kinds);
      ASSERT_TRUE(r) << r.error().Text();
      EXPECT_EQ(*r, c.want);
    }
  }
}

// Nothing but a regular file is read for RegularOnly, and a FIFO without a
// writer does not hold the open up.
TEST_F(Files, RegularOnlyRefusesEverythingElse) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", Path("zero"));
  fs::create_directory(Path("dir"));
  for (const std::string name : {"fifo", "zero", "dir"}) {
    auto r = ReadFileCapped(Path(name), 100, FileKinds::RegularOnly);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().Text(), "open " + Path(name) + ": not a regular file");
  }
  EXPECT_EQ(ReadFileCapped(Path("missing"), 100, FileKinds::RegularOnly).error().Text(),
            "open " + Path("missing") + ": no such file or directory");
}

TEST_F(Files, AnyReadsDevicesUpToTheCap) {
  auto zero = ReadFileCapped("/dev/zero", 70'000, FileKinds::Any);
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero, std::string(70'001, '\0'));
  fs::create_directory(Path("dir"));
  EXPECT_EQ(ReadFileCapped(Path("dir"), 100, FileKinds::Any).error().Text(),
            "read " + Path("dir") + ": is a directory");
  EXPECT_EQ(ReadFileCapped(std::string("a\0b", 3), 100, FileKinds::Any).error().Text(),
            std::string("open a\0b: invalid argument", 26));
}

// A terminal named as a file (/dev/stdin in a chat) would read the user's
// keys: it is refused, here with a typed line and an end of input waiting.
TEST_F(Files, AnyRefusesATerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  ASSERT_EQ(write(master, "typed\n\x04", 7), 7);
  auto r = ReadFileCapped(terminal, 100, FileKinds::Any);
  close(master);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "open " + terminal + ": is a terminal");
}

TEST_F(Files, PrivateFilesAreOwnerOnlyWhateverCameBefore) {
  const mode_t saved = umask(0);  // the loosest a user can leave it
  const std::string path = Path("a/b/file");
  ASSERT_TRUE(WritePrivateFile(path, "one"));
  EXPECT_EQ(Slurp(path), "one");
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Mode(Path("a")), 0700u);
  EXPECT_EQ(Mode(Path("a/b")), 0700u);

  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(WritePrivateFile(path, "two"));
  EXPECT_EQ(Slurp(path), "two");
  EXPECT_EQ(Mode(path), 0600u);

  // A FIFO in the file's place is replaced, not written into.
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  ASSERT_TRUE(WritePrivateFile(path, "three"));
  EXPECT_EQ(Slurp(path), "three");
  EXPECT_EQ(Mode(path), 0600u);
  umask(saved);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("a/b")), fs::directory_iterator()), 1);
}

TEST_F(Files, FailedWritesKeepTheOldFileAndNoLeftovers) {
  fs::create_directories(Path("taken"));
  auto r = WritePrivateFile(Path("taken"), "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "write " + Path("taken") + ": is a directory");
  Write("plain", "x");
  EXPECT_EQ(WritePrivateFile(Path("plain/inside"), "x").error().Text(),
            "open " + Path("plain/inside") + ": not a directory");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

TEST_F(Files, RemoveFile) {
  std::string path = Write("f", "x");
  ASSERT_TRUE(RemoveFile(path));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(RemoveFile(path));  // already gone
  fs::create_directory(Path("dir"));
  EXPECT_EQ(RemoveFile(Path("dir")).error().Text(), "remove " + Path("dir") + ": is a directory");
}

}  // namespace
}  // namespace kelvra::platform
