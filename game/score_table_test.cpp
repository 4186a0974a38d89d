// The merge and sort of the score table, without a file.
#include "game/score_table.h"

#include <gtest/gtest.h>

#include <string>

#include "door/core/text.h"
#include "game/score_record_printer.h"

namespace game {
namespace {

ScoreRecord entry(const std::string& name, const std::string& date, std::int32_t score) {
  return {'Y', fixedWidth(name, kScoreNameWidth), date, score};
}

ScoreRecords freshTable() {
  ScoreRecords r;
  r.fill(emptyScoreRecord());
  return r;
}

TEST(ScoreTable, WorkedExampleDropsOldEntryThree) {
  ScoreRecords records = freshTable();
  records[0] = entry("ALICE", "260101", 500);
  records[1] = entry("BOB", "260102", 300);
  records[2] = entry("THIRD", "000000", 0);  // marks the entry that is dropped
  ScoreTable table = buildScoreTable(records, "CAROL", "261216", 100);
  sortScoreTable(table);
  EXPECT_EQ(door::trimRight(table[0].name), "ALICE");
  EXPECT_EQ(door::trimRight(table[1].name), "BOB");
  EXPECT_EQ(door::trimRight(table[2].name), "CAROL");
  EXPECT_EQ(table[2].date, "261216");
  for (int i = 3; i < 15; ++i) EXPECT_EQ(door::trimRight(table[i].name), "NO ONE") << i;
  EXPECT_EQ(door::trimRight(table[15].name), "THIRD");
  const ScoreRecords out = recordsFromTable(table);
  EXPECT_EQ(out[0].score, 500);
  EXPECT_EQ(out[1].score, 300);
  EXPECT_EQ(out[2].score, 100);
  for (int i = 3; i < 15; ++i) EXPECT_EQ(out[i].score, 0);
}

TEST(ScoreTable, ZeroTotalOnFreshFileOnlyChangesMarkers) {
  const ScoreRecords records = freshTable();
  const ScoreRecords out = mergeScore(records, "NEWCOMER", "261216", 0);
  for (std::size_t i = 0; i < out.size(); ++i) {
    ScoreRecord expected = records[i];
    expected.marker = 'Y';
    EXPECT_EQ(out[i], expected) << i;
  }
}

TEST(ScoreTable, CallerAlreadyPresentKeepsFirstDateAndIsNotEnteredTwice) {
  ScoreRecords records = freshTable();
  records[0] = entry("ALICE", "260101", 900);
  records[1] = entry("BOB", "250704", 300);
  const ScoreRecords out = mergeScore(records, "BOB", "261216", 700);
  EXPECT_EQ(out[0], entry("BOB", "250704", 1000));
  EXPECT_EQ(out[1], entry("ALICE", "260101", 900));
  int bobs = 0;
  for (const ScoreRecord& r : out) bobs += door::trimRight(r.name) == "BOB";
  EXPECT_EQ(bobs, 1);
}

TEST(ScoreTable, LargerTotalThanAllGoesToRecordOne) {
  ScoreRecords records = freshTable();
  for (int i = 0; i < 15; ++i) records[i] = entry("P" + std::to_string(i), "260101", 1000 - i);
  const ScoreRecords out = mergeScore(records, "CHAMP", "261216", 5000);
  EXPECT_EQ(out[0], entry("CHAMP", "261216", 5000));
  EXPECT_EQ(out[14].score, 1000 - 13);  // the lowest stored entry is dropped
}

TEST(ScoreTable, EqualNamesBothGetThePoints) {
  ScoreRecords records = freshTable();
  records[0] = entry("TWIN", "260101", 50);
  records[1] = entry("TWIN", "260102", 40);
  const ScoreRecords out = mergeScore(records, "TWIN", "261216", 10);
  EXPECT_EQ(out[0], entry("TWIN", "260101", 60));
  EXPECT_EQ(out[1], entry("TWIN", "260102", 50));
  // A caller named like the empty entries feeds every one of them.
  const ScoreRecords none = mergeScore(freshTable(), "NO ONE", "261216", 5);
  for (const ScoreRecord& r : none) EXPECT_EQ(r.score, 5);
}

TEST(ScoreTable, LongNameMatchesOnItsFirst25Characters) {
  const std::string longName = "BARTHOLOMEW QUINCY FITZWILLIAMS";  // 31 characters
  const ScoreRecords first = mergeScore(freshTable(), longName, "261201", 300);
  EXPECT_EQ(first[0].name, longName.substr(0, 25));
  const ScoreRecords second = mergeScore(first, longName, "261216", 200);
  EXPECT_EQ(second[0], entry(longName, "261201", 500));
  EXPECT_EQ(door::trimRight(second[1].name), "NO ONE");
  EXPECT_FALSE(sameName(fixedWidth("BOB", 25), "bob"));  // exact case
  EXPECT_TRUE(sameName("BOB   ", "BOB"));
}

TEST(ScoreTable, EqualScoresKeepTheOrderTheExchangeSortYields) {
  // Three entries tie at 100; a new 100 joins. The procedure is not a
  // stable sort: this is its own order for the input.
  ScoreRecords records = freshTable();
  records[0] = entry("A", "260101", 200);
  records[1] = entry("B", "260101", 100);
  records[2] = entry("C", "260101", 100);
  records[3] = entry("D", "260101", 100);
  ScoreTable table = buildScoreTable(records, "E", "261216", 100);
  sortScoreTable(table);
  std::string order;
  for (int i = 0; i < 5; ++i) order += door::trimRight(table[i].name);
  EXPECT_EQ(order, "ACDBE");  // a stable sort would give ABCDE
  // Entries from a damaged file: scores beyond the 32-bit range are held.
  records[0].score = INT32_MAX;
  EXPECT_EQ(mergeScore(records, "A", "261216", 1000)[0].score, INT32_MAX);
}

}  // namespace
}  // namespace game
