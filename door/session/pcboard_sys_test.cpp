// PCBOARD.SYS, both layouts: the record read into the session and written
// back, byte by byte.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "door/session/drop_formats.h"
#include "door/session/session_test_support.h"

namespace door {
namespace {

using testing::dropFixture;

// A 14.x record: blanks with the given bytes placed at their offsets.
class Record {
 public:
  // The record starts as blanks over its whole length, so a field that a test leaves unset reads
  // the same as one missing from a short file.
  Record() : bytes_(kPcbRecordBytes, ' ') {}
  Record& at(std::size_t offset, std::string_view text) {
    // Replaces as many bytes as the text holds, so the record keeps its length as long as the text
    // ends inside it; shorter text leaves the rest of the field blank.
    bytes_.replace(offset, text.size(), text);
    return *this;
  }
  Record& int16(std::size_t offset, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    bytes_[offset] = static_cast<char>(u & 0xFF);
    bytes_[offset + 1] = static_cast<char>(u >> 8);
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Both bytes go through an unsigned type first, since a signed low byte of 0x80 or more would
// spill its sign into the high one. Two blanks read as 0x2020, which is 8224.
std::int16_t int16At(const std::string& b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

float float32At(const std::string& b, std::size_t at) {
  std::uint32_t u = 0;
  // Copies the bytes in the host's own order, so the value matches the record's little-endian
  // float on a little-endian machine.
  std::memcpy(&u, b.data() + at, 4);
  return std::bit_cast<float>(u);
}

// Drops the returned minutes and speed, so tests that check the minutes call parsePcboardSys
// themselves.
DoorSession parse14(const std::string& bytes) {
  DoorSession s;
  s.bbsType = "PCB14";
  parsePcboardSys(bytes, PcbLayout::V14, s);
  return s;
}

TEST(PcboardSys14, ReadsEveryField) {
  DoorSession s;
  s.bbsType = "PCB14";
  const DropFileResult r = parsePcboardSys(dropFixture("pcboard_14_remote.sys"), PcbLayout::V14, s);
  EXPECT_EQ(r.minutes, 45);
  EXPECT_EQ(s.displayOn, -1);
  EXPECT_EQ(s.printerOn, 0);
  EXPECT_EQ(s.pageBell, -1);
  EXPECT_EQ(s.callerAlarm, 0);
  EXPECT_EQ(s.sysopNextFlag, 0);
  EXPECT_EQ(s.dosExitFlag, 0);
  EXPECT_EQ(s.graphicsMode, 1);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.baudRate, 2400);
  EXPECT_EQ(s.userRecordNumber, 77);
  // The password keeps its padding to the full 12 bytes, unlike the user name, which is trimmed.
  EXPECT_EQ(s.password, "SECRET      ");
  EXPECT_EQ(s.byteLimit, 500);
  EXPECT_EQ(s.userName, "JOHN SMITH");
  EXPECT_EQ(s.firstName, "JOHN");
  // The node is one binary byte, not a digit in text.
  EXPECT_EQ(s.nodeNumber, 3);
  EXPECT_EQ(s.pcbOffset121, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(s.commPortName, "COM2:");
  EXPECT_EQ(s.commPort, 2);
}

// One row of the speed table: the text placed at offsets 13, 18 and 125, then what the session
// must hold. Offset 18 serves twice, as the fallback speed and, when it starts with "L", as the
// mark of a local caller.
struct SpeedCase {
  const char* name;
  const char* at13;
  const char* at18;
  const char* port;
  std::int32_t baudRate;
  float commPort;
  const char* portName;
};

class PcboardSys14Speed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(PcboardSys14Speed, SpeedPortAndLocalMode) {
  const SpeedCase& c = GetParam();
  // The local mark sets only the baud rate to 1 and leaves the port alone, while port digit "0" or
  // a blank overrides a speed already read, so 9600 becomes 1 and the port 0.
  const DoorSession s = parse14(Record().at(13, c.at13).at(18, c.at18).at(125, c.port).bytes());
  EXPECT_EQ(s.baudRate, c.baudRate);
  EXPECT_EQ(s.commPort, c.commPort);
  EXPECT_EQ(s.commPortName, c.portName);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, PcboardSys14Speed,
    ::testing::Values(SpeedCase{"LocalWordBeatsSpeed", "38400", "Local", "1", 1, 1, "COM1:"},
                      SpeedCase{"SecondChoice", "     ", "2400 ", "1", 2400, 1, "COM1:"},
                      SpeedCase{"FirstChoice", "19200", "2400 ", "2", 19200, 2, "COM2:"},
                      SpeedCase{"PortThreeIsPortTwo", "9600 ", "     ", "3", 9600, 2, "COM3:"},
                      SpeedCase{"PortZeroIsLocal", "9600 ", "     ", "0", 1, 0, "COM0:"},
                      SpeedCase{"NoPortDigitIsLocal", "9600 ", "     ", " ", 1, 0, "COM :"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(PcboardSys14, GraphicsLetters) {
  // "7" changes only the data bits, which every parse first sets to 8; graphics needs a "Y".
  const DoorSession seven = parse14(Record().at(11, "7").bytes());
  EXPECT_EQ(seven.graphicsMode, 0);
  EXPECT_EQ(seven.dataBits, 7);
  EXPECT_EQ(parse14(Record().at(11, "N").bytes()).dataBits, 8);
  EXPECT_EQ(parse14(Record().at(11, "N").bytes()).graphicsMode, 0);
}

TEST(PcboardSys14, NamesAndSysopLetter) {
  const DoorSession one = parse14(Record().at(84, "MADONNA").at(8, "X").bytes());
  EXPECT_EQ(one.userName, "MADONNA");
  EXPECT_EQ(one.firstName, "MADONNA");
  EXPECT_EQ(one.dosExitFlag, -1);
  EXPECT_EQ(parse14(Record().at(8, "N").bytes()).sysopNextFlag, -1);
}

TEST(PcboardSys14, TimeIsClampedToSaneMinutes) {
  DoorSession s;
  // -20 is stored as the bytes EC FF, so this also checks that the minutes are read as signed
  // before they are clamped.
  EXPECT_EQ(parsePcboardSys(Record().int16(109, -20).bytes(), PcbLayout::V14, s).minutes, 0);
  EXPECT_EQ(parsePcboardSys(Record().int16(109, 546).bytes(), PcbLayout::V14, s).minutes, 546);
}

TEST(PcboardSys14, ShortFileReadsAsBlanks) {
  DoorSession s;
  parsePcboardSys(dropFixture("pcboard_short.sys"), PcbLayout::V14, s);
  // The name at offset 84 lies past the end of this 60-byte file.
  EXPECT_EQ(s.userName, "");
  EXPECT_EQ(s.commPortName, "COM :");
  EXPECT_EQ(s.baudRate, 1);
  EXPECT_EQ(s.pcbOffset121, (std::array<std::uint8_t, 4>{' ', ' ', ' ', ' '}));
}

TEST(PcboardSys14, WriteBackChangesOnlyItsFields) {
  const std::string current = dropFixture("pcboard_14_remote.sys");
  DoorSession s = parse14(current);
  s.pageBell = 0;
  s.callerAlarm = -1;
  s.displayOn = 0;
  s.printerOn = -1;
  s.sysopNextFlag = -1;
  // With both flags set, the exit flag wins and the letter is "X".
  s.dosExitFlag = -1;
  s.creditMinutes = 10;
  // The 14.x layout does not store the minutes passed here; the 30 expected at offset 78 comes
  // from the credit alone.
  const std::string out = formatPcboardSys(current, PcbLayout::V14, s, 30);
  ASSERT_EQ(out.size(), current.size());
  std::string expected = current;
  expected.replace(0, 9, "0 -10 -1X");
  expected.replace(78, 2, std::string{char(30), 0});  // 20 + 10
  EXPECT_EQ(out, expected);
  EXPECT_EQ(int16At(out, 78), 30);
  EXPECT_EQ(out.substr(128), "TAIL BYTES KEPT");
}

TEST(PcboardSys14, SysopLetterWrittenBack) {
  DoorSession s;
  const std::string rec = Record().at(8, "X").bytes();
  // The letter comes from the session's flags and not from the old record, so the "X" in the file
  // is cleared.
  EXPECT_EQ(formatPcboardSys(rec, PcbLayout::V14, s, 0)[8], ' ');
  s.sysopNextFlag = -1;
  EXPECT_EQ(formatPcboardSys(rec, PcbLayout::V14, s, 0)[8], 'N');
}

TEST(PcboardSys14, ShortFileGrowsOnlyForAChangedField) {
  const std::string current = dropFixture("pcboard_short.sys");
  DoorSession s = parse14(current);
  // " 0" comes back as "0 ", as PCBoard's own number fields do.
  const std::string rewritten = "-10 -10 " + current.substr(8);
  // With no credit, the bytes past offset 60 come out as the blanks they were read as, so the file
  // keeps its length.
  EXPECT_EQ(formatPcboardSys(current, PcbLayout::V14, s, 10), rewritten);
  s.creditMinutes = 5;
  const std::string grown = formatPcboardSys(current, PcbLayout::V14, s, 10);
  // The blank credit field counts as 8224, and adding 5 gives 0x2025. Only the byte at 78 differs,
  // but the file grows to 80, the end of the two-byte field, so that no half number is written.
  ASSERT_EQ(grown.size(), 80u);
  EXPECT_EQ(grown.substr(0, 60), rewritten);
  EXPECT_EQ(grown.substr(60, 18), std::string(18, ' '));
  EXPECT_EQ(int16At(grown, 78), 0x2020 + 5);
}

TEST(PcboardSys12, ReadsByFirstCharacterOfTwoByteFields) {
  DoorSession s;
  s.bbsType = "PCB122";
  const DropFileResult r = parsePcboardSys(dropFixture("pcboard_12.sys"), PcbLayout::V12, s);
  EXPECT_EQ(r.minutes, 25);
  EXPECT_EQ(s.baudRate, 9600);
  EXPECT_EQ(s.userName, "MARY JONES");
  EXPECT_EQ(s.firstName, "MARY");
  EXPECT_EQ(s.graphicsMode, 1);
  EXPECT_EQ(s.dosExitFlag, -1);
  EXPECT_EQ(s.userRecordNumber, 12);
  EXPECT_EQ(s.commPortName, "COM2:");
  EXPECT_EQ(s.commPort, 2);
  EXPECT_EQ(s.dataBits, 8);
  // The 12.x parser sets no node, so the session's starting value stays.
  EXPECT_EQ(s.nodeNumber, 0);
  s.bbsType = "PCB121";
  parsePcboardSys(Record().at(10, "L   ").bytes(), PcbLayout::V12, s);
  // The 12.x record gives no port digit; the name follows from bbsType alone, COM1: for PCB121 and
  // COM2: otherwise.
  EXPECT_EQ(s.commPortName, "COM1:");
  EXPECT_EQ(s.commPort, 1);
  EXPECT_EQ(s.baudRate, 1);
}

TEST(PcboardSys12, WriteBackSecondsIncludeCredit) {
  const std::string current = dropFixture("pcboard_12.sys");
  DoorSession s;
  s.bbsType = "PCB122";
  parsePcboardSys(current, PcbLayout::V12, s);
  s.creditMinutes = 10;
  // Reading this file set the exit flag, which would hide the "N" expected below if it were not
  // cleared.
  s.dosExitFlag = 0;
  s.sysopNextFlag = -1;
  const std::string out = formatPcboardSys(current, PcbLayout::V12, s, 25);
  // (25 + 10) minutes times 60 is 2100 seconds.
  EXPECT_EQ(float32At(out, 76), 2100.0f);
  EXPECT_EQ(out.substr(0, 10), "0 -1-10 N ");
  // Bytes 10 to 75 must come back untouched; the seconds take up 76 to 79.
  EXPECT_EQ(out.substr(10, 66), current.substr(10, 66));
  EXPECT_EQ(out.substr(80), current.substr(80));
  // No time left counts as none, not as negative time.
  EXPECT_EQ(float32At(formatPcboardSys(current, PcbLayout::V12, s, -3), 76), 600.0f);
}

}  // namespace
}  // namespace door
