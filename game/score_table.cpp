#include "game/score_table.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "door/core/text.h"

namespace game {

bool sameName(std::string_view storedName, std::string_view playerName) {
  return door::trimRight(storedName.substr(0, kScoreNameWidth)) ==
         door::trimRight(playerName.substr(0, kScoreNameWidth));
}

ScoreTable buildScoreTable(const ScoreRecords& records, std::string_view playerName, std::string_view todayStamp,
                           float points) {
  ScoreTable table;
  bool found = false;
  for (std::size_t r = 0; r < records.size(); ++r) {
    ScoreEntry& e = table[r];
    e.name = fixedWidth(records[r].name, kScoreNameWidth);
    e.date = fixedWidth(records[r].date, kScoreDateWidth);
    e.score = static_cast<float>(records[r].score);
    // Every matching entry gets the points and keeps its first date.
    if (sameName(e.name, playerName)) {
      e.score += points;
      found = true;
    }
  }
  table.back() = {fixedWidth(playerName, kScoreNameWidth), fixedWidth(todayStamp, kScoreDateWidth),
                  found ? 0.0f : points};
  return table;
}

void sortScoreTable(ScoreTable& table) {
  for (auto& a : table) {
    for (auto& b : table) {
      if (a.score > b.score) std::swap(a, b);
    }
  }
}

namespace {
std::int32_t storedScore(float score) {
  // Outside the 32-bit range the conversion would be undefined; such a
  // total can only come from a damaged file, so it is held at the limit.
  if (score >= 2147483648.0f) return INT32_MAX;
  if (score < -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(std::nearbyint(score));
}
}  // namespace

ScoreRecords recordsFromTable(const ScoreTable& table) {
  ScoreRecords records;
  for (std::size_t r = 0; r < records.size(); ++r) {
    records[r] = {'Y', table[r].name, table[r].date, storedScore(table[r].score)};
  }
  return records;
}

ScoreRecords mergeScore(const ScoreRecords& records, std::string_view playerName, std::string_view todayStamp,
                        float points) {
  ScoreTable table = buildScoreTable(records, playerName, todayStamp, points);
  sortScoreTable(table);
  return recordsFromTable(table);
}

}  // namespace game
