// The merge of a run's total into the high-score table, free of any file:
// the 15 records read from BAKORNA.SCR become 16 table entries (the 16th is
// the leaving caller), are sorted by falling score and cut back to 15.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "game/score_record.h"

namespace game {

using ScoreRecords = std::array<ScoreRecord, kGameRecords>;

struct ScoreEntry {
  std::string name;  // the 25 stored characters, trailing blanks included
  std::string date;  // YYMMDD
  float score = 0;
};

using ScoreTable = std::array<ScoreEntry, kGameRecords + 1>;

// True when a stored name and the player's name are the same caller: both
// are compared on their first 25 characters (all a record can hold) with
// trailing blanks removed, exactly and case-sensitively.
bool sameName(std::string_view storedName, std::string_view playerName);

// Entries 1 to 15 from the records, the points added to every entry whose
// name matches; entry 16 is the player with today's date, and with the
// points only when no entry matched.
ScoreTable buildScoreTable(const ScoreRecords& records, std::string_view playerName, std::string_view todayStamp,
                           float points);

// The exchange sort of the table: for every i and j, entries i and j trade
// places when the score of i is greater than the score of j. It leaves the
// scores falling; the order among equal scores is the one it yields.
void sortScoreTable(ScoreTable& table);

// Records 1 to 15 as the game writes them: marker "Y", scores rounded to
// the nearest integer (held inside the 32-bit range). Entry 16 is dropped.
ScoreRecords recordsFromTable(const ScoreTable& table);

// All three steps: what records 1 to 15 hold after the update.
ScoreRecords mergeScore(const ScoreRecords& records, std::string_view playerName, std::string_view todayStamp,
                        float points);

}  // namespace game
