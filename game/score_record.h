// One record of the high-score file BAKORNA.SCR.
//
// The file is a plain array of 36-byte records with no header:
//
//   offset  size  field
//        0     1  marker  "Y" written by the game, "N" by SCRWIPE (never read)
//        1    25  name    8-bit characters, blank-filled on the right, cut at 25
//       26     6  date    YYMMDD; "000000" marks an empty entry
//       32     4  score   32-bit signed integer, least significant byte first
//
// The game reads and rewrites records 1 to 15; SCRWIPE writes 16. This
// header needs nothing but the standard library, so SCRWIPE can share it
// without linking any of the game.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace game {

inline constexpr std::size_t kScoreRecordSize = 36;
inline constexpr std::size_t kScoreNameWidth = 25;
inline constexpr std::size_t kScoreDateWidth = 6;
// Records the game reads and writes; SCRWIPE writes one more.
inline constexpr int kGameRecords = 15;
inline constexpr int kResetRecords = 16;
inline constexpr std::string_view kScoreFileName = "BAKORNA.SCR";
inline constexpr std::string_view kEmptyDate = "000000";

using ScoreRecordBytes = std::array<std::uint8_t, kScoreRecordSize>;

struct ScoreRecord {
  char marker = 'N';
  std::string name;  // exactly 25 characters once normalised
  std::string date;  // exactly 6 characters once normalised
  std::int32_t score = 0;

  bool operator==(const ScoreRecord&) const = default;
};

// Blank-fills `text` on the right to `width` characters, or cuts it there.
inline std::string fixedWidth(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// The entry SCRWIPE writes and the game treats as "no one yet".
inline ScoreRecord emptyScoreRecord() {
  return ScoreRecord{'N', fixedWidth("NO ONE", kScoreNameWidth), std::string(kEmptyDate), 0};
}

inline bool isEmptyEntry(const ScoreRecord& r) { return r.date == kEmptyDate; }

inline ScoreRecordBytes encodeScoreRecord(const ScoreRecord& r) {
  ScoreRecordBytes b{};
  b[0] = static_cast<std::uint8_t>(r.marker);
  const std::string name = fixedWidth(r.name, kScoreNameWidth);
  const std::string date = fixedWidth(r.date, kScoreDateWidth);
  for (std::size_t i = 0; i < kScoreNameWidth; ++i) b[1 + i] = static_cast<std::uint8_t>(name[i]);
  for (std::size_t i = 0; i < kScoreDateWidth; ++i) b[26 + i] = static_cast<std::uint8_t>(date[i]);
  const auto u = static_cast<std::uint32_t>(r.score);
  for (std::size_t i = 0; i < 4; ++i) b[32 + i] = static_cast<std::uint8_t>(u >> (8 * i));
  return b;
}

inline ScoreRecord decodeScoreRecord(const std::uint8_t* b) {
  ScoreRecord r;
  r.marker = static_cast<char>(b[0]);
  r.name.assign(reinterpret_cast<const char*>(b + 1), kScoreNameWidth);
  r.date.assign(reinterpret_cast<const char*>(b + 26), kScoreDateWidth);
  std::uint32_t u = 0;
  for (std::size_t i = 0; i < 4; ++i) u |= std::uint32_t{b[32 + i]} << (8 * i);
  r.score = static_cast<std::int32_t>(u);
  return r;
}

}  // namespace game
