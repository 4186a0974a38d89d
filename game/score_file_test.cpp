// BAKORNA.SCR on disk: short, long and missing files, paths that cannot be
// used, the whole-file lock, and twelve nodes updating at once.
#include "game/score_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "door/core/program_end.h"
#include "door/core/text.h"
#include "door/testing/nodes_at_once.h"
#include "game/game_session.h"
#include "game/score_record_printer.h"
#include "lowio/hw/fake/fake_platform.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace game {
namespace {

// Exercises the score file through readScoreFile and updateScoreFile on a real file in a scratch
// directory, while retry setting, clock and waiting are faked. The fixture puts path, player name
// and date into the global game session, where the update finds them, so a test changes the
// session to change the case. Results are mostly checked on the raw bytes, cut into 36-byte
// records, rather than through the reader under test. Failures arrive as door error codes, turned
// into plain numbers.
std::string readBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string recordBytes(const ScoreRecord& r) {
  const ScoreRecordBytes b = encodeScoreRecord(r);
  return {b.begin(), b.end()};
}

// Record numbers start at 1, so record 2 begins at byte 36. The string must hold at least number *
// 36 bytes; nothing here checks it.
ScoreRecord recordAt(const std::string& bytes, int number) {
  return decodeScoreRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()) + (number - 1) * 36);
}

// Gives 0 when the body ends without a DoorError; any other exception passes through and fails the
// test.
int errorCode(const std::function<void()>& body) {
  try {
    body();
  } catch (const door::DoorError& e) {
    return e.code();
  }
  return 0;
}

class ScoreFileTest : public ::testing::Test {
 protected:
  ScoreFileTest() {
    file = dir / "BAKORNA.SCR";
    // The reset comes first, as the fields set below would otherwise be lost to it.
    resetGameSession();
    GameSession& g = gameSession();
    g.scoreFilePath = file.string();
    g.playerName = "JOHN DOE";
    g.todayStamp = "261216";
    // 5 x 100 ms x 2 x 4 makes the 4 s wait budget that the lock test counts on.
    fake.dos.retry = {5, 2};  // as openDoor sets it
  }

  lowio::hw::fake::FakePlatform fake;
  testsupport::ScratchDir scratch{"score-file"};
  // Initialised from scratch, so it has to be declared after it.
  const fs::path& dir = scratch.path();
  fs::path file;
};

TEST_F(ScoreFileTest, MissingFileIsCreatedAndReadsAsEmptyEntries) {
  for (const ScoreRecord& r : readScoreFile(file.string())) EXPECT_EQ(r, emptyScoreRecord());
  EXPECT_EQ(fs::file_size(file), 0u);  // created empty by the open
  updateScoreFile(250);
  const std::string bytes = readBytes(file);
  ASSERT_EQ(bytes.size(), 540u);  // records 1 to 15
  // 250 beats the zeros of the empty entries, so the new player is sorted to the top.
  EXPECT_EQ(recordAt(bytes, 1), (ScoreRecord{'Y', fixedWidth("JOHN DOE", 25), "261216", 250}));
  // Still an empty entry by its date, but the update writes marker Y on whatever it stores,
  // fillers included.
  EXPECT_EQ(recordAt(bytes, 2), (ScoreRecord{'Y', fixedWidth("NO ONE", 25), "000000", 0}));
}

TEST_F(ScoreFileTest, ShortFileIsPaddedWithEmptyEntries) {
  const ScoreRecord alice{'Y', fixedWidth("ALICE", 25), "260101", 900};
  // 36 + 22 = 58 bytes: the tail is too short for a second record, so it must count as an empty
  // entry and not be decoded.
  writeBytes(file, recordBytes(alice) + "GARBAGE-PARTIAL-RECORD");  // 1 record and a torn tail
  const ScoreRecords records = readScoreFile(file.string());
  EXPECT_EQ(records[0], alice);
  for (int i = 1; i < 15; ++i) EXPECT_EQ(records[i], emptyScoreRecord()) << i;
  updateScoreFile(100);
  const std::string bytes = readBytes(file);
  ASSERT_EQ(bytes.size(), 540u);
  EXPECT_EQ(recordAt(bytes, 1), alice);
  // 100 sorts below 900 and above the empty entries, so the new record lands where the torn tail
  // was.
  EXPECT_EQ(recordAt(bytes, 2).score, 100);
  EXPECT_EQ(recordAt(bytes, 3).name, fixedWidth("NO ONE", 25));
}

TEST_F(ScoreFileTest, BytesPastRecordFifteenAreNeverTouched) {
  std::string old;
  for (int i = 0; i < 15; ++i) old += recordBytes(emptyScoreRecord());
  // 36 + 100 = 136 bytes starting at offset 540, including a part that is no whole record, to show
  // that the tail is kept byte for byte.
  const std::string tail = recordBytes({'N', fixedWidth("RECORD SIXTEEN", 25), "991231", 7}) + std::string(100, '\xAA');
  writeBytes(file, old + tail);
  updateScoreFile(10);
  const std::string bytes = readBytes(file);
  ASSERT_EQ(bytes.size(), old.size() + tail.size());
  EXPECT_EQ(bytes.substr(540), tail);
}

TEST_F(ScoreFileTest, LongNameIsStoredCutTo25) {
  gameSession().playerName = "MAXIMILIAN ALEXANDER THORNBURY-SMYTHE";
  updateScoreFile(40);
  // The second update has to match the full name against the stored 25 characters. It then adds 40
  // + 2 = 42 to one entry; a failed match would leave two.
  updateScoreFile(2);
  const std::string bytes = readBytes(file);
  EXPECT_EQ(recordAt(bytes, 1).name, "MAXIMILIAN ALEXANDER THOR");
  EXPECT_EQ(recordAt(bytes, 1).score, 42);
  EXPECT_EQ(recordAt(bytes, 2).date, "000000");
}

TEST_F(ScoreFileTest, UnusablePathsGiveTheirErrorCodes) {
  gameSession().scoreFilePath = (dir / "missing-dir" / "BAKORNA.SCR").string();
  EXPECT_EQ(errorCode([] { updateScoreFile(1); }), door::errc::PathNotFound);
  gameSession().scoreFilePath = dir.string();  // a directory
  EXPECT_EQ(errorCode([] { updateScoreFile(1); }), door::errc::PathFileAccess);
  // Asserted, because without the fifo the update would find nothing at that path and create an
  // ordinary file there.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);  // would block a read
  gameSession().scoreFilePath = (dir / "fifo").string();
  EXPECT_EQ(errorCode([] { updateScoreFile(1); }), door::errc::PathFileAccess);
  writeBytes(dir / "plain", "x");
  gameSession().scoreFilePath = (dir / "plain" / "BAKORNA.SCR").string();  // a file as directory
  EXPECT_EQ(errorCode([] { updateScoreFile(1); }), door::errc::PathNotFound);
}

TEST_F(ScoreFileTest, ReadOnlyDirectoryIsPermissionDenied) {
  // Root passes over the permission bits, so the expected failure would not occur.
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  // Without write permission on the directory the missing score file cannot be created.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(errorCode([] { updateScoreFile(1); }), door::errc::PermissionDenied);
  // EXPECT above, not ASSERT, lets a wrong code still reach this line, so the directory does not
  // stay read-only.
  fs::permissions(dir, fs::perms::owner_all);
}

// Another node's lock, taken on its own open file description.
int lockAsOtherNode(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDWR | O_CREAT, 0666);
  // Zeroed start and length cover the whole file, however long it grows.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // A classic process lock would not conflict with another lock of the same process; one on its
  // own open file description does, so a single test process can play both nodes.
  EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  // The caller owns the descriptor; closing it releases the lock.
  return fd;
}

TEST_F(ScoreFileTest, HeldFileIsWaitedForWithinTheRetryBudget) {
  EXPECT_EQ(lockWaitBudget(), std::chrono::seconds(4));

  const int other = lockAsOtherNode(file);
  const auto start = fake.clock.monotonic();
  EXPECT_EQ(errorCode([] { updateScoreFile(5); }), door::errc::PermissionDenied);
  // The fake clock makes an exact comparison possible: the node gives up at the end of the budget,
  // neither earlier nor later.
  EXPECT_EQ(fake.clock.monotonic() - start, std::chrono::seconds(4));
  EXPECT_EQ(fs::file_size(file), 0u);  // nothing written without the lock

  // Released after 1.5 s: the update goes through then.
  fake.wait.after(std::chrono::milliseconds(1500), [other] { ::close(other); });
  const auto second = fake.clock.monotonic();
  EXPECT_EQ(errorCode([] { updateScoreFile(5); }), 0);
  // The other node still held its lock from the first half. The wait ends at the moment of
  // release, not at some later retry step.
  EXPECT_EQ(fake.clock.monotonic() - second, std::chrono::milliseconds(1500));
  EXPECT_EQ(recordAt(readBytes(file), 1).score, 5);
}

constexpr int kUpdatesPerNode = 5;

TEST_F(ScoreFileTest, TwelveNodesUpdatingAtOnceEachLandExactlyOnce) {
  // Twelve new names fit into the 15 records, so no node's entry is pushed out and every total can
  // be checked.
  constexpr int kNodes = 12;
  // Each node runs the locked update a few times in a row (more chances
  // to overlap).
  const std::map<int, int> statuses = door::testing::runNodesAtOnce(kNodes, [](int node) {
    gameSession().playerName = "NODE " + std::to_string(node);
    return errorCode([node] {
      for (int i = 0; i < kUpdatesPerNode; ++i) updateScoreFile(static_cast<float>(1000 + node));
    });
  });
  ASSERT_EQ(statuses.size(), static_cast<std::size_t>(kNodes));
  for (const auto& [node, status] : statuses) EXPECT_EQ(status, 0) << "node " << node << " ended with error code";
  const std::string bytes = readBytes(file);
  ASSERT_EQ(bytes.size(), 540u);
  std::map<std::string, std::int32_t> seen;
  for (int r = 1; r <= 15; ++r) {
    const ScoreRecord rec = recordAt(bytes, r);
    // The three records left over are still empty entries.
    if (rec.date == "000000") continue;
    // emplace reports false for a name already seen, which would mean that an update missed its
    // node's earlier entry.
    EXPECT_TRUE(seen.emplace(door::trimRight(rec.name), rec.score).second) << "twice: " << rec.name;
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kNodes));
  for (int node = 1; node <= kNodes; ++node) {
    // Node 3 must hold 5 x 1003 = 5015. An update overwritten by another node would leave it 1003
    // short.
    EXPECT_EQ(seen["NODE " + std::to_string(node)], kUpdatesPerNode * (1000 + node));
  }
  // Falling score order, as after every update.
  for (int r = 1; r < kNodes; ++r) EXPECT_GT(recordAt(bytes, r).score, recordAt(bytes, r + 1).score);
}

}  // namespace
}  // namespace game
