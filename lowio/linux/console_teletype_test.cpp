/*
 * Checks the teletype writer and the plain-text converter on in-memory objects, without a
 * terminal. The screen tests write through teletypeWrite or teletypeClear, then read cells,
 * colours and the cursor back from a VideoMemory that is new for each test. The last test instead
 * appends three chunks to one string.
 */
#include "lowio/linux/console_teletype.h"

#include <gtest/gtest.h>

namespace lowio::host {
namespace {

using hw::VideoMemory;
constexpr std::uint16_t kSeg = VideoMemory::kColourSegment;

class TeletypeTest : public ::testing::Test {
 protected:
  std::string row(int r) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += static_cast<char>(video.charAt(kSeg, r, c));
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is "".
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  std::pair<int, int> cursor() { return {video.cursor().row, video.cursor().col}; }

  VideoMemory video;
};

TEST_F(TeletypeTest, WritesInTheColourAtTheCursorAndEndsLines) {
  teletypeWrite(video, "No configuration file given!\r\n", 12);
  teletypeWrite(video, "Example\n", 14);
  EXPECT_EQ(row(0), "No configuration file given!");
  EXPECT_EQ(video.attrAt(kSeg, 0, 0), 12);
  EXPECT_EQ(row(1), "Example");
  EXPECT_EQ(video.attrAt(kSeg, 1, 6), 14);
  EXPECT_EQ(cursor(), std::make_pair(2, 0));
}

TEST_F(TeletypeTest, ContinuesWhereTheCursorIs) {
  video.setCursor(0, 10, 5);
  teletypeWrite(video, "name? ", 14);
  teletypeWrite(video, "BOB", 14);
  EXPECT_EQ(row(10), "     name? BOB");
  EXPECT_EQ(cursor(), std::make_pair(10, 14));
}

TEST_F(TeletypeTest, ALineEndOnTheLastRowScrollsTheWholeScreen) {
  teletypeWrite(video, "top", 7);
  video.setCursor(0, 24, 0);
  teletypeWrite(video, "bottom\r\n", 7);
  EXPECT_EQ(row(23), "bottom");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(row(0), "");  // "top" scrolled off
  EXPECT_EQ(cursor(), std::make_pair(24, 0));
}

TEST_F(TeletypeTest, TheEightiethCharacterWraps) {
  teletypeWrite(video, std::string(80, 'x') + "y", 7);
  EXPECT_EQ(row(0), std::string(80, 'x'));
  EXPECT_EQ(row(1), "y");
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

TEST_F(TeletypeTest, BackspaceTabAndBell) {
  // The two backspaces only move the cursor, so X replaces a and b stays. The tab then goes from
  // column 2 to column 8, where the bar lands. The result 2 matches the two \a bytes.
  EXPECT_EQ(teletypeWrite(video, "ab\b\bX\a\t|\a", 7), 2);
  EXPECT_EQ(row(0), "Xb      |");
  teletypeWrite(video, "\b\b\b\b\b\b\b\b\b\b\b", 7);
  EXPECT_EQ(cursor(), std::make_pair(0, 0));  // stops at the left edge
}

TEST_F(TeletypeTest, ClearBlanksTheScreenAndHomesTheCursor) {
  teletypeWrite(video, "junk\r\nmore", 0x4F);
  teletypeClear(video);
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(video.attrAt(kSeg, 1, 0), 0x07);
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
}

TEST(PlainText, LineEndsControlBytesAndGlyphs) {
  std::string log;
  plainTextAppend(log, "Configuration file ( X.CFG ) not found!\r\n", TerminalGlyphs::utf8());
  // Only the ESC byte of the sequence is dropped, its "[0m" stays. The closing \r adds nothing by
  // itself: the line end comes from the \n that opens the next chunk.
  plainTextAppend(log, "a\tb\a\x1b[0m\r", TerminalGlyphs::utf8());
  plainTextAppend(log, "\n\xC9\xCD\xBB", TerminalGlyphs::utf8());
  EXPECT_EQ(log, "Configuration file ( X.CFG ) not found!\na\tb[0m\n\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");
}

}  // namespace
}  // namespace lowio::host
