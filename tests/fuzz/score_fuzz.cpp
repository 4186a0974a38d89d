// Feeds arbitrary bytes to the score file as the game meets it: the input
// holds the player's name, the points of the run and then the file's
// contents. The file is read under its lock, merged with the run, written
// back and read again. Checks that nothing crashes, that the table comes
// back sorted by falling score with every record marked as the game's,
// that the player's entry exists whenever the player ranks, that the
// rewrite reads back as written, and that bytes past record 15 are never
// changed.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "door/core/program_end.h"
#include "game/game_session.h"
#include "game/score_file.h"
#include "game/score_table.h"
#include "lowio/hw/fake/fake_platform.h"

namespace {

using namespace game;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

const std::string& scratchFile() {
  static const std::string path = [] {
    char dir[] = "/tmp/score_fuzz.XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    static std::string d = dir;
    std::atexit([] {
      ::unlink((d + "/BAKORNA.SCR").c_str());
      ::rmdir(d.c_str());
    });
    return d + "/BAKORNA.SCR";
  }();
  return path;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Input: one length byte n (0..31), n bytes of name, four bytes of points
// (a little-endian 16-bit total as the game keeps it, then two spare), the
// file.
struct Input {
  std::string name;
  float points = 0;
  std::string_view file;
};

bool split(std::string_view bytes, Input& in) {
  if (bytes.size() < 5) return false;
  const std::size_t n = static_cast<std::uint8_t>(bytes[0]) % 32;
  if (bytes.size() < 1 + n + 4) return false;
  in.name = std::string(bytes.substr(1, n));
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + 1 + n);
  in.points = static_cast<std::int16_t>(p[0] | p[1] << 8);
  in.file = bytes.substr(1 + n + 4);
  return true;
}

void checkTable(const ScoreRecords& before, const ScoreRecords& after, const Input& in) {
  for (std::size_t i = 0; i < after.size(); ++i) {
    check(after[i].marker == 'Y');
    check(after[i].name.size() == kScoreNameWidth && after[i].date.size() == kScoreDateWidth);
    if (i > 0) check(after[i - 1].score >= after[i].score);
  }
  // The player ranks when the run beats the lowest score kept: unless an
  // entry of the same name took the points, the player is in the table.
  const bool matched =
      std::any_of(before.begin(), before.end(), [&](const ScoreRecord& r) { return sameName(r.name, in.name); });
  const bool listed =
      std::any_of(after.begin(), after.end(), [&](const ScoreRecord& r) { return sameName(r.name, in.name); });
  if (matched) check(listed);
  if (!matched && in.points > after.back().score) check(listed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static lowio::hw::fake::FakePlatform fake;
  Input in;
  if (!split(std::string_view(reinterpret_cast<const char*>(data), size), in)) return 0;
  const std::string& path = scratchFile();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(in.file.data(), static_cast<std::streamsize>(in.file.size()));

  resetGameSession();
  GameSession& g = gameSession();
  g.scoreFilePath = path;
  g.playerName = in.name;
  g.todayStamp = "261216";
  try {
    const ScoreRecords before = readScoreFile(path);
    const ScoreRecords merged = mergeScore(before, in.name, g.todayStamp, in.points);
    checkTable(before, merged, in);
    updateScoreFile(in.points);
    check(readScoreFile(path) == merged);
    const std::string now = readAll(path);
    constexpr std::size_t kTable = kScoreRecordSize * kGameRecords;
    check(now.size() == std::max(kTable, in.file.size()));
    if (in.file.size() > kTable) check(now.substr(kTable) == in.file.substr(kTable));
  } catch (const door::DoorError&) {
    check(false);  // a regular file of any contents must never be refused
  }
  return 0;
}
