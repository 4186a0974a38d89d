// The command line and the small text and number helpers of start-up.
#include <gtest/gtest.h>

#include <cmath>

#include "door/session/drop_fields.h"
#include "door/session/session.h"

namespace door {
namespace {

// One row of the parser table. `name` becomes the test's suffix through the lambda at the end of
// the instantiation, so it must be unique and hold only letters, digits or underscores. Rows are
// filled by position: the six strings after `name` and the three flags are easy to swap without
// the compiler noticing.
struct CommandLineCase {
  const char* name;
  const char* tail;
  const char* configName;
  const char* kind;
  const char* irq;
  const char* addr;
  const char* linePath;
  bool ps2, network, stdio;
  // Rows that give no DROP= stop after the flags and get the empty string, which is still
  // compared.
  const char* dropPath = "";
};

class CommandLineTable : public ::testing::TestWithParam<CommandLineCase> {};

// Compares with EXPECT, so a broken row reports every field that differs. `keywords`, `unused`,
// `socket` and `telnet` are not compared here; the tests further down cover them.
TEST_P(CommandLineTable, Parses) {
  const CommandLineCase& c = GetParam();
  const CommandLine cl = parseCommandLine(c.tail);
  EXPECT_EQ(cl.configName, c.configName);
  // The kind follows the order of dropKinds(), since each match overwrites the one before.
  // "WILDCAT RBBS" gives WILDCAT because its row comes after that of RBBS, not because of where it
  // was typed.
  EXPECT_EQ(cl.kind, c.kind);
  // The token keeps its keyword: "irq=5" must come back as "IRQ=5", because openCommPort skips the
  // first four characters to reach the number.
  EXPECT_EQ(cl.irqToken, c.irq);
  EXPECT_EQ(cl.addrToken, c.addr);
  // Paths are cut from the text as typed, so their case survives, and before the keywords are
  // looked for, so "/dev/ttyLOCALPS2" sets neither a kind nor `ps2`.
  EXPECT_EQ(cl.linePath, c.linePath);
  EXPECT_EQ(cl.ps2, c.ps2);
  EXPECT_EQ(cl.network, c.network);
  EXPECT_EQ(cl.stdio, c.stdio);
  EXPECT_EQ(cl.dropPath, c.dropPath);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Keywords, CommandLineTable,
    ::testing::Values(
        CommandLineCase{"Empty", "", "", "", "", "", "", false, false, false},
        CommandLineCase{"OnlyBlanks", "    ", "", "", "", "", "", false, false, false},
        CommandLineCase{"LocalAlone", "LOCAL", "LOCAL", "", "", "", "", false, false, false},
        CommandLineCase{"LocalFirst", "LOCAL DOOR.CFG", "LOCAL", "", "", "", "", false, false, false},
        CommandLineCase{"LowerCaseKeyword", "  door.cfg local", "door.cfg", "LOCAL", "", "", "", false, false, false},
        CommandLineCase{"LaterKindWins", "DOOR.CFG LOCAL PCB121", "DOOR.CFG", "PCB121", "", "", "", false, false,
                        false},
        CommandLineCase{"TableOrderNotTypedOrder", "DOOR.CFG WILDCAT RBBS", "DOOR.CFG", "WILDCAT", "", "", "", false,
                        false, false},
        CommandLineCase{"Substring", "DOOR.CFG xxpcb122yy", "DOOR.CFG", "PCB122", "", "", "", false, false, false},
        CommandLineCase{"PortTokens", "DOOR.CFG PCB122 irq=5 ADDR=&h2f8 NETWORK", "DOOR.CFG", "PCB122", "IRQ=5",
                        "ADDR=&H2F8", "", false, true, false},
        CommandLineCase{"TokenAtEnd", "DOOR.CFG ADDR=&H3E8", "DOOR.CFG", "", "", "ADDR=&H3E8", "", false, false,
                        false},
        CommandLineCase{"LinePathSetsNothing", "DOOR.CFG LINE=/dev/ttyLOCALPS2", "DOOR.CFG", "", "", "", "/dev/ttyLOCALPS2",
                        false, false, false},
        CommandLineCase{"LinePathKeepsCase", "d.cfg line=/dev/Pts/3 PS2 doorsys", "d.cfg", "DOORSYS", "", "",
                        "/dev/Pts/3", true, false, false},
        CommandLineCase{"Stdio", "DOOR.CFG stdio DOORSYS", "DOOR.CFG", "DOORSYS", "", "", "", false, false, true},
        CommandLineCase{"DropPathKeepsCase", "d.cfg doorsys drop=/bbs/Node1/door.sys STDIO", "d.cfg", "DOORSYS", "", "",
                        "", false, false, true, "/bbs/Node1/door.sys"},
        // A drop-file path may hold anything that would otherwise be a token
        // or keyword: none of it acts.
        CommandLineCase{"DropPathHoldsKeywords", "d.cfg DROP=/home/local/LINE=3/IRQ=4/rbbs/DOOR.SYS DOORSYS", "d.cfg",
                        "DOORSYS", "", "", "", false, false, false, "/home/local/LINE=3/IRQ=4/rbbs/DOOR.SYS"},
        CommandLineCase{"DropOnlyAtAWordStart", "d.cfg LINE=/dev/xDROP=y", "d.cfg", "", "", "", "/dev/xDROP=y", false,
                        false, false, ""},
        CommandLineCase{"ChainKeyword", "d.cfg chain STDIO", "d.cfg", "CHAIN", "", "", "", false, false, true},
        CommandLineCase{"SfdoorsKeyword", "d.cfg Sfdoors", "d.cfg", "SFDOORS", "", "", "", false, false, false},
        // The newer kind keywords count only as whole words: a handle a BBS
        // appends does not override the kind given.
        CommandLineCase{"HandleHoldingChain", "d.cfg DOORSYS CHAINSAW XSFDOORS", "d.cfg", "DOORSYS", "", "", "", false,
                        false, false},
        // An argument a BBS appends never names the caller's line.
        CommandLineCase{"LineOnlyAtAWordStart", "d.cfg DOORSYS STDIO /x/ONLINE=1", "d.cfg", "DOORSYS", "", "", "",
                        false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(CommandLine, KeywordTextIsUpperCasedWithTokensCut) {
  const CommandLine cl = parseCommandLine("cfg  foo IRQ=4 LINE=/x Bar");
  // Only the one blank that ends the configuration name is dropped, so the second stays in front.
  // Each cut token takes its own closing blank along, which leaves a single blank between FOO and
  // BAR.
  EXPECT_EQ(cl.keywords, " FOO BAR");
  EXPECT_EQ(cl.unused, "FOO BAR");
}

// `a` and `b` are the first and last position to delete. For 6 to 99 in "ABCDEFG" the part before
// is the first five characters and the part after is empty, as 99 lies past the end, giving
// "ABCDE".
struct DeleteRangeCase {
  const char* text;
  int a, b;
  const char* result;
};

// Positions are 1-based and inclusive; a range that holds no character
// (its start past its end) leaves the text as it was, never longer.
TEST(TextHelpers, DeleteRange) {
  // clang-format off
  const DeleteRangeCase cases[] = {
      {"ABCDEFG", 3, 4, "ABEFG"},     {"ABCDEFG", 0, 2, "CDEFG"},    {"ABCDEFG", 6, 99, "ABCDE"},
      {"ABCDEFG", 1, 7, ""},          {"ABCDEFG", 4, 4, "ABCEFG"},   {"ABC", 5, 7, "ABC"},
      {"", 1, 1, ""},                 {"ABCDEFG", 5, 2, "ABCDEFG"},  {"ABCDEFG", 4, 3, "ABCDEFG"},
      {"ABC", 9, 1, "ABC"},           {"ABC", 2, -5, "ABC"},         {"ABC", -3, -1, "ABC"},
  };
  // clang-format on
  for (const DeleteRangeCase& c : cases)
    EXPECT_EQ(deleteRange(c.text, c.a, c.b), c.result) << '"' << c.text << "\" " << c.a << ".." << c.b;
}

TEST(TextHelpers, Trim) {
  EXPECT_EQ(trimBoth("  A B  "), "A B");
  EXPECT_EQ(trimBoth("   "), "");
  // Only blanks are trimmed; a tab counts as text.
  EXPECT_EQ(trimBoth("\tA "), "\tA");
}

// Reading stops at the first character that cannot continue the number, and text that does not
// begin with one gives 0: "COM2" is 0, not 2.
TEST(NumberText, NumericValueReadsLikeBasic) {
  EXPECT_EQ(numericValue("  2400 BAUD"), 2400);
  EXPECT_EQ(numericValue("-1"), -1);
  EXPECT_EQ(numericValue("+7x"), 7);
  EXPECT_EQ(numericValue("14.5"), 14.5);
  EXPECT_EQ(numericValue(".5"), 0.5);
  EXPECT_EQ(numericValue("&H3E8"), 0x3E8);
  EXPECT_EQ(numericValue("&h2f8"), 0x2F8);
  EXPECT_EQ(numericValue("COM2"), 0);
  EXPECT_EQ(numericValue(""), 0);
  EXPECT_EQ(numericValue("-"), 0);
  // 400 nines exceed the range of a double. Infinity and a huge finite value both pass; falling
  // back to 0 does not.
  EXPECT_GT(numericValue(std::string(400, '9')), 1e300);
}

// The line keywords are whole words; what a BBS appends is left unused.
TEST(CommandLine, LineKeywordsAndAppendedArguments) {
  using Telnet = lowio::hw::SerialLines::Telnet;
  CommandLine cl = parseCommandLine("node1.cfg door32 socket=5 TELNET 7 /bbs/raw/temp");
  EXPECT_EQ(cl.kind, "DOOR32");
  EXPECT_EQ(cl.socket, 5);
  EXPECT_EQ(cl.telnet, Telnet::On);
  // "raw" inside the path is not a word of its own, so it neither undoes TELNET nor leaves the
  // text.
  EXPECT_EQ(cl.unused, "7 /BBS/RAW/TEMP");

  cl = parseCommandLine("n.cfg DOORSYS TELNET RAW");
  EXPECT_EQ(cl.telnet, Telnet::Off);  // the last one given
  cl = parseCommandLine("n.cfg DOORSYS XRAWX TELNETTE XSOCKET=4");
  EXPECT_EQ(cl.telnet, Telnet::Auto);
  // No value means that no SOCKET= word was given, which must stay distinct from the -1 of an
  // unusable one.
  EXPECT_FALSE(cl.socket.has_value());
  EXPECT_EQ(cl.kind, "DOORSYS");
  EXPECT_EQ(cl.unused, "XRAWX TELNETTE XSOCKET=4");
  // A SOCKET= word that names no handle still takes the caller off the
  // port (to standard input and output): -1.
  for (const char* word : {"SOCKET=-1", "SOCKET=abc", "SOCKET=8x", "SOCKET=", "SOCKET=99999999999"}) {
    // Each value fails handleNumber differently: negative, no digits, "8x" with a rest after the
    // number, empty, and too large for 32 bits.
    cl = parseCommandLine(std::string("n.cfg DOORSYS ") + word);
    EXPECT_EQ(cl.socket, -1) << word;
    EXPECT_EQ(cl.unused, "") << word;
  }
}

TEST(NumberText, ConversionsRoundAndClamp) {
  // Clamped, not wrapped: the low 16 bits of 99999 would read as -31073.
  EXPECT_EQ(toInt16(99999), 32767);
  EXPECT_EQ(toInt16(-99999), -32768);
  EXPECT_EQ(toInt16(2.5), 2);  // ties to even, as BASIC rounds
  EXPECT_EQ(toInt32(1e300), 2147483647);
  // NaN compares false with both limits, so clamping alone would not catch it.
  EXPECT_EQ(toInt16(std::nan("")), 0);
  EXPECT_EQ(clampMinutes(-5), 0);
  EXPECT_EQ(clampMinutes(1e30), kMaxGrantedMinutes);
  EXPECT_EQ(clampMinutes(546), 546);
}

// A number that is not negative gets a blank where the minus sign would stand, and a blank follows
// every number. Negative zero counts as zero, and a fraction loses the 0 before its point.
TEST(NumberText, NumberLines) {
  EXPECT_EQ(numberLine(8.0f), " 8 ");
  EXPECT_EQ(numberLine(-1.0f), "-1 ");
  EXPECT_EQ(numberLine(0.0f), " 0 ");
  EXPECT_EQ(numberLine(-0.0f), " 0 ");
  EXPECT_EQ(numberLine(14.5), " 14.5 ");
  EXPECT_EQ(numberLine(0.5f), " .5 ");
  EXPECT_EQ(numberLine(0.1f), " .1 ");  // the single's shortest digits, not 0.100000001
  EXPECT_EQ(numberLine(999999.0), " 999999 ");
  EXPECT_EQ(numberLine(32767LL), " 32767 ");
}

TEST(DropLines, LineEnds) {
  using V = std::vector<std::string>;
  EXPECT_EQ(splitLines("A\r\nB\nC", 10), (V{"A", "B", "C"}));
  // An empty line between others is kept, but the line end that closes the text does not start
  // another one.
  EXPECT_EQ(splitLines("A\r\n\r\nB\r\n", 10), (V{"A", "", "B"}));
  EXPECT_EQ(splitLines("A\rB\n", 10), (V{"A\rB"}));
  // Ctrl-Z ends the text, so C is dropped. The literal is split because a hex escape takes in
  // every hex digit after it, and C is one.
  EXPECT_EQ(splitLines("A\r\nB\r\n\x1A"
                       "C\r\n",
                       10),
            (V{"A", "B"}));
  EXPECT_EQ(splitLines("A\nB\nC\n", 2), (V{"A", "B"}));
  EXPECT_TRUE(splitLines("", 5).empty());
}

TEST(DropLines, FixedWidthAndTakes) {
  EXPECT_EQ(fixedWidth("AB", 4), "AB  ");
  EXPECT_EQ(fixedWidth("ABCDEF", 4), "ABCD");
  EXPECT_EQ(takeText("  X Y ", Take::Text, 0), "X Y ");
  EXPECT_EQ(takeText("  X", Take::Whole, 0), "  X");
  // Leading blanks go before the width is applied; the other order would leave "X" one character
  // long.
  EXPECT_EQ(takeText("  X", Take::Text, 3), "X  ");
}

}  // namespace
}  // namespace door
