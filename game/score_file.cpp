#include "game/score_file.h"

#include <algorithm>
#include <cstdint>

#include "game/game_session.h"

namespace game {

namespace {
constexpr std::size_t kTableBytes = kScoreRecordSize * kGameRecords;  // 540
}  // namespace

std::chrono::milliseconds lockWaitBudget() { return door::sharedFileLockBudget(); }

// The lock, the refresh of this machine's copy and the flushed write are
// the door's shared-file rules (door/session/shared_file.h); only the
// table's 540 bytes are refreshed, read and written.
LockedScoreFile::LockedScoreFile(const std::string& path)
    : file_(path, door::LockedSharedFile::Mode::Update, kTableBytes) {}

ScoreRecords LockedScoreFile::readRecords() {
  const std::string bytes = file_.readAt(0, kTableBytes);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  ScoreRecords records;
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::size_t at = r * kScoreRecordSize;
    // A record the file does not hold in full reads as an empty entry.
    records[r] = at + kScoreRecordSize <= bytes.size() ? decodeScoreRecord(data + at) : emptyScoreRecord();
  }
  return records;
}

void LockedScoreFile::writeRecords(const ScoreRecords& records) {
  std::string bytes(kTableBytes, '\0');
  for (std::size_t r = 0; r < records.size(); ++r) {
    const ScoreRecordBytes b = encodeScoreRecord(records[r]);
    std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(r * kScoreRecordSize));
  }
  file_.write(bytes, 0);  // one write of the whole table, flushed before the lock goes
}

void LockedScoreFile::close() { file_.close(); }

ScoreRecords readScoreFile(const std::string& path) {
  LockedScoreFile file(path);
  ScoreRecords records = file.readRecords();
  file.close();
  return records;
}

void updateScoreFile(float points) {
  const GameSession& g = gameSession();
  LockedScoreFile file(g.scoreFilePath);
  file.writeRecords(mergeScore(file.readRecords(), g.playerName, g.todayStamp, points));
  file.close();
}

}  // namespace game
