/*
 * Runs a table of telnet byte sequences through TelnetFilter and compares the data kept and the
 * refusals appended. feed() gives the pieces of an input to one fresh filter, so the place where a
 * read ends can vary while the bytes stay the same. The table is used twice: case by case, and
 * joined into one stream in which the state left by one case meets the next. Two more tests cover
 * a command cut off at the end of a read and the way from escape() back through receive().
 */
#include "lowio/linux/telnet_filter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace lowio::host {
namespace {

// Plain chars, so they can stand in the lists given to bytes(). receive() casts each byte to
// unsigned before comparing, so '\xff' matches 255 even where char is signed.
constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb', SB = '\xfa', SE = '\xf0',
               NOP = '\xf1', GA = '\xf9', AYT = '\xf6';
constexpr char ECHO_ = 1, SGA = 3, BINARY = 0, TTYPE = 24, NAWS = 31;

// The list carries its own length, so zero bytes such as BINARY survive; a string built from a C
// literal would end at the first one.
std::string bytes(std::initializer_list<char> b) { return std::string(b); }

struct Decoded {
  std::string data;
  std::string answers;
  bool operator==(const Decoded&) const = default;
};

// Feeds `input` in the given pieces to one filter.
Decoded feed(const std::vector<std::string>& pieces) {
  TelnetFilter f;
  Decoded d;
  // Each piece is a copy because receive() decodes in place. Only the first `kept` bytes are data
  // afterwards; what lies behind them is left over from the input.
  for (std::string piece : pieces) {
    const std::size_t kept = f.receive(piece.data(), piece.size(), d.answers);
    d.data += piece.substr(0, kept);
  }
  return d;
}

struct Case {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  std::string input;
  std::string data;
  std::string answers;
};
// Makes googletest show a failing case by name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Case>& cases() {
  // In CrCommandLf the CR is kept and remembered, IAC NOP never reaches keepData(), and so the LF
  // is still dropped: "\rx". In OptionByte255 the second 255 is read as the option of DO, not as a
  // new IAC, and is refused like any other unknown option.
  static const std::vector<Case> all = {
      {"PlainText", "Enter 123", "Enter 123", ""},
      {"IacIacIsByte255", bytes({'a', IAC, IAC, 'b'}), bytes({'a', IAC, 'b'}), ""},
      {"CrNulIsCr", bytes({'1', '\r', '\0', '2'}), "1\r2", ""},
      {"CrLfIsCr", "1\r\n2", "1\r2", ""},
      {"CrCrLf", "\r\r\n", "\r\r", ""},
      {"LoneLfStays", "a\nb", "a\nb", ""},
      {"NulWithoutCrStays", bytes({'a', '\0'}), bytes({'a', '\0'}), ""},
      {"CrCommandLf", bytes({'\r', IAC, NOP, '\n', 'x'}), "\rx", ""},
      {"CrThen255", bytes({'\r', IAC, IAC}), bytes({'\r', IAC}), ""},
      {"TwoByteCommandsDropped", bytes({'a', IAC, NOP, IAC, GA, IAC, AYT, IAC, SE, 'b'}), "ab", ""},
      {"DoWhatTheDoorDoes", bytes({IAC, DO, ECHO_, IAC, DO, SGA, IAC, DO, BINARY, 'k'}), "k", ""},
      {"WillWhatTheDoorTakes", bytes({IAC, WILL, BINARY, IAC, WILL, SGA, 'k'}), "k", ""},
      {"DoOtherIsRefusedOnce", bytes({IAC, DO, NAWS, 'x', IAC, DO, NAWS}), "x", bytes({IAC, WONT, NAWS})},
      {"WillOtherIsRefusedOnce", bytes({IAC, WILL, TTYPE, IAC, WILL, TTYPE, IAC, WILL, ECHO_}), "",
       bytes({IAC, DONT, TTYPE, IAC, DONT, ECHO_})},
      {"DoAndWillSameOptionEachOnce", bytes({IAC, DO, NAWS, IAC, WILL, NAWS}), "",
       bytes({IAC, WONT, NAWS, IAC, DONT, NAWS})},
      {"WontDontNeverAnswered", bytes({IAC, WONT, ECHO_, IAC, DONT, SGA, IAC, DONT, NAWS, 'z'}), "z", ""},
      {"OptionByte255", bytes({IAC, DO, IAC, 'q'}), "q", bytes({IAC, WONT, IAC})},
      {"Subnegotiation", bytes({'1', IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE, '2'}), "12", ""},
      {"SubnegotiationWith255", bytes({IAC, SB, NAWS, 0, IAC, IAC, 0, 24, IAC, SE, '3'}), "3", ""},
      {"SubnegotiationHoldsCrAndSe", bytes({IAC, SB, TTYPE, 0, 'X', '\r', SE, 'M', IAC, SE, '4'}), "4", ""},
      {"UnendedSubnegotiationCutByCommand", bytes({IAC, SB, TTYPE, 'a', IAC, DO, NAWS, 'x'}), "x",
       bytes({IAC, WONT, NAWS})},
      {"ClientBetweenKeystrokes",
       bytes({'4', IAC, WILL, NAWS, IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE, '5', IAC, DO, ECHO_, '6', '\r', '\0'}),
       "456\r", bytes({IAC, DONT, NAWS})},
  };
  return all;
}

class TelnetFilterCases : public ::testing::TestWithParam<Case> {};

// Whole, cut in two at every byte boundary, and one byte at a time: the
// same data and the same answers every way.
TEST_P(TelnetFilterCases, SameResultHoweverTheInputIsSplit) {
  const Case& c = GetParam();
  const Decoded want{c.data, c.answers};
  EXPECT_EQ(feed({c.input}), want);
  // The cuts at 0 and at the full size add an empty read, which must change nothing.
  for (std::size_t cut = 0; cut <= c.input.size(); ++cut)
    EXPECT_EQ(feed({c.input.substr(0, cut), c.input.substr(cut)}), want) << "cut at " << cut;
  std::vector<std::string> single;
  for (char b : c.input) single.emplace_back(1, b);
  EXPECT_EQ(feed(single), want);
}

INSTANTIATE_TEST_SUITE_P(Incoming, TelnetFilterCases, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every case one after the other through one filter, cut at every two
// boundaries: the state carries over between reads whatever came before.
TEST(TelnetFilter, AllCasesInOneStreamCutAnywhere) {
  std::string input;
  Decoded want;
  // Data can simply be joined because every case ends outside a command and not just after a bare
  // CR; a new case should do the same. Answers cannot: NAWS is already refused for DO when
  // DoAndWillSameOptionEachOnce comes, so that case adds only DONT NAWS.
  for (const Case& c : cases()) {
    input += c.input;
    want.data += c.data;
  }
  // Each refusal happens once in the whole stream.
  want.answers = bytes({IAC, WONT, NAWS, IAC, DONT, TTYPE, IAC, DONT, ECHO_, IAC, DONT, NAWS, IAC, WONT, IAC});
  EXPECT_EQ(feed({input}), want);
  // The first cut takes every position, the second moves on from it in steps of 7. ASSERT_EQ stops
  // at the first mismatch instead of reporting thousands.
  for (std::size_t a = 0; a <= input.size(); ++a)
    for (std::size_t b = a; b <= input.size(); b += 7)
      ASSERT_EQ(feed({input.substr(0, a), input.substr(a, b - a), input.substr(b)}), want) << a << " " << b;
}

TEST(TelnetFilter, CommandCutOffAtTheEndIsRemembered) {
  TelnetFilter f;
  std::string answers;
  std::string part = bytes({'a', IAC, SB, NAWS, 0});
  // Only 'a' is data; the opened subnegotiation is swallowed and leaves the filter waiting for its
  // end.
  EXPECT_EQ(f.receive(part.data(), part.size(), answers), 1u);
  EXPECT_TRUE(f.midCommand());
  part = bytes({80, IAC, SE});
  EXPECT_EQ(f.receive(part.data(), part.size(), answers), 0u);
  EXPECT_FALSE(f.midCommand());
}

TEST(TelnetFilter, EscapeDoublesOnly255AndRoundTrips) {
  std::string all;
  // With no CR in the text, no LF or NUL can be dropped on the way back, so all 255 bytes must
  // return unchanged.
  for (int c = 0; c < 256; ++c)
    if (c != '\r') all += static_cast<char>(c);
  // Text already in the line shows that escape() appends.
  std::string line = "x";
  TelnetFilter::escape(all, line);
  // The 'x', 255 bytes and one extra 255 make 257.
  EXPECT_EQ(line.size(), 1 + all.size() + 1);
  EXPECT_EQ(line.substr(line.size() - 2), bytes({IAC, IAC}));
  TelnetFilter f;
  std::string answers;
  line.erase(0, 1);
  line.resize(f.receive(line.data(), line.size(), answers));
  EXPECT_EQ(line, all);
  EXPECT_EQ(answers, "");
}

}  // namespace
}  // namespace lowio::host
