// Shared append-only files: one line per call whatever the caller typed,
// the last lines read back, paths that cannot be used, another node's
// lock, and many nodes appending at once.
#include "door/session/shared_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "door/core/program_end.h"
#include "door/testing/nodes_at_once.h"
#include "lowio/hw/fake/fake_platform.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace door {
namespace {

using Lines = std::vector<std::string>;

std::string readBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

int errorCode(const std::function<void()>& body) {
  try {
    body();
  } catch (const DoorError& e) {
    return e.code();
  }
  return 0;
}

class SharedFileTest : public ::testing::Test {
 protected:
  SharedFileTest() { fake.dos.retry = {5, 2}; }  // as openDoor sets it

  lowio::hw::fake::FakePlatform fake;
  testsupport::ScratchDir scratch{"shared-file"};
  const fs::path& dir = scratch.path();
  const std::string file = (dir / "guests.txt").string();
};

TEST_F(SharedFileTest, EachAppendIsOneWholeLineReadBackInOrder) {
  EXPECT_EQ(readSharedLines(file, 10), Lines{});  // created empty by the first use
  EXPECT_TRUE(fs::exists(file));
  appendSharedLine(file, "first");
  appendSharedLine(file, "");
  // A line end or escape sequence typed by a caller must not make two
  // lines, or act on the next reader's terminal.
  appendSharedLine(file, "two\r\nlines\x1b[2J\tand\x7f a bell\a");
  EXPECT_EQ(readBytes(file), "first\n\ntwo??lines?[2J?and? a bell?\n");
  EXPECT_EQ(readSharedLines(file, 10), (Lines{"first", "", "two??lines?[2J?and? a bell?"}));
  EXPECT_EQ(readSharedLines(file, 2), (Lines{"", "two??lines?[2J?and? a bell?"}));
  EXPECT_EQ(readSharedLines(file, 0), Lines{});

  // A file another program wrote, CR LF ends and none after the last
  // line: the next line is not glued to it.
  writeBytes(file, "dos\r\nlast");
  EXPECT_EQ(readSharedLines(file, 5), (Lines{"dos", "last"}));
  appendSharedLine(file, "next");
  EXPECT_EQ(readSharedLines(file, 5), (Lines{"dos", "last", "next"}));
}

TEST_F(SharedFileTest, OnlyWholeLinesComeFromTheEndOfALongFile) {
  // 64 KiB are read: a line cut by that start is left out, a line that
  // starts right at it is kept.
  const std::string cut(100, 'c');
  const std::string whole = std::string(64 * 1024 - 10, 'w');
  writeBytes(file, cut + "\n" + whole.substr(0, 5) + "\n" + whole + "\n" + "tail\n");
  EXPECT_EQ(readSharedLines(file, 10), (Lines{whole, "tail"}));

  const std::string exact(64 * 1024 - 6, 'x');  // with its "\n" and "tail\n": exactly 64 KiB
  writeBytes(file, "before\n" + exact + "\ntail\n");
  EXPECT_EQ(readSharedLines(file, 10), (Lines{exact, "tail"}));
}

TEST_F(SharedFileTest, UnusablePathsGiveTheirErrorCodes) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);  // would block a read
  writeBytes(dir / "plain", "x");
  const struct {
    std::string path;
    int code;
  } cases[] = {
      {(dir / "missing-dir" / "guests.txt").string(), errc::PathNotFound},
      {dir.string(), errc::PathFileAccess},  // a directory
      {(dir / "fifo").string(), errc::PathFileAccess},
      {(dir / "plain" / "guests.txt").string(), errc::PathNotFound},  // a file as directory
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorCode([&] { appendSharedLine(c.path, "x"); }), c.code) << c.path;
    EXPECT_EQ(errorCode([&] { readSharedLines(c.path, 1); }), c.code) << c.path;
  }
  try {
    appendSharedLine((dir / "missing-dir" / "guests.txt").string(), "x");
  } catch (const DoorError& e) {
    EXPECT_EQ(std::string(e.what()),
              "open " + (dir / "missing-dir" / "guests.txt").string() + ": No such file or directory");
  }
}

TEST_F(SharedFileTest, HeldFileIsWaitedForWithinTheRetryBudget) {
  EXPECT_EQ(sharedFileLockBudget(), std::chrono::seconds(4));
  fake.dos.retry = {3, 1};  // the system default, outside a door in network mode
  EXPECT_EQ(sharedFileLockBudget(), std::chrono::milliseconds(1200));
  fake.dos.retry = {5, 2};

  // Another node's lock, on its own open file description.
  const int other = ::open(file.c_str(), O_RDWR | O_CREAT, 0666);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(other, F_OFD_SETLK, &fl), 0);
  const auto start = fake.clock.monotonic();
  EXPECT_EQ(errorCode([&] { appendSharedLine(file, "too soon"); }), errc::PermissionDenied);
  EXPECT_EQ(fake.clock.monotonic() - start, std::chrono::seconds(4));
  EXPECT_EQ(readBytes(file), "");  // nothing written without the lock

  // Released after 1.5 s: the append goes through then.
  fake.wait.after(std::chrono::milliseconds(1500), [other] { ::close(other); });
  const auto second = fake.clock.monotonic();
  EXPECT_EQ(errorCode([&] { appendSharedLine(file, "in turn"); }), 0);
  EXPECT_EQ(fake.clock.monotonic() - second, std::chrono::milliseconds(1500));
  EXPECT_EQ(readBytes(file), "in turn\n");
}

TEST_F(SharedFileTest, NodesAppendingAtOnceEachLandWholeAndOnce) {
  constexpr int kNodes = 8, kLinesPerNode = 25;
  // Long lines (over a page for some) so that a torn or interleaved write
  // would show.
  const auto lineOf = [](int node, int i) {
    return "node " + std::to_string(node) + " line " + std::to_string(i) + " " +
           std::string(static_cast<std::size_t>(100 + 400 * (i % 11)), static_cast<char>('a' + node));
  };
  const std::map<int, int> statuses = testing::runNodesAtOnce(kNodes, [&](int node) {
    return errorCode([&] {
      for (int i = 0; i < kLinesPerNode; ++i) appendSharedLine(file, lineOf(node, i));
    });
  });
  ASSERT_EQ(statuses.size(), static_cast<std::size_t>(kNodes));
  for (const auto& [node, status] : statuses) EXPECT_EQ(status, 0) << "node " << node << " ended with an error code";
  Lines lines;  // the whole file: more than the 64 KiB readSharedLines reads
  const std::string bytes = readBytes(file);
  for (std::size_t pos = 0, end; pos < bytes.size(); pos = end + 1) {
    end = bytes.find('\n', pos);
    ASSERT_NE(end, std::string::npos) << "the last line has no end";
    lines.push_back(bytes.substr(pos, end - pos));
  }
  std::set<std::string> expected;
  for (int node = 1; node <= kNodes; ++node)
    for (int i = 0; i < kLinesPerNode; ++i) expected.insert(lineOf(node, i));
  EXPECT_EQ(lines.size(), expected.size());
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
}

}  // namespace
}  // namespace door
