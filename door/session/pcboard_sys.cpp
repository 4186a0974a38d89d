// PCBOARD.SYS, the binary 128-byte record of a PCBoard node, in its 14.x
// and 12.x layouts.
//
// Numbers are little-endian; "number text" fields hold decimal digits in
// blank-padded text; float32 is an IEEE single. Missing bytes of a short
// file read as blanks, so nothing is ever read past the end.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "door/session/drop_formats.h"

namespace door {

namespace {

// Byte offsets of the fields, per layout.
namespace off14 {
constexpr std::size_t SysopLetter = 8, Graphics = 11, Speed = 13, Speed2 = 18, UserRecord = 23;
constexpr std::size_t Password = 40, ByteLimit = 63, Credit = 78, UserName = 84, Minutes = 109;
constexpr std::size_t Node = 111, Offset121 = 121, PortDigit = 125;
}  // namespace off14
namespace off12 {
constexpr std::size_t SysopLetter = 8, Speed = 10, UserName = 14, Graphics = 56, UserRecord = 70;
constexpr std::size_t Seconds = 76;
}  // namespace off12
// The four BBS switches, 2-byte number text each.
constexpr std::size_t kDisplayAt = 0, kPrinterAt = 2, kPageBellAt = 4, kCallerAlarmAt = 6;

// The record as a fixed 128 bytes: the file's first bytes, blank-padded.
std::string recordOf(std::string_view bytes) {
  std::string rec(bytes.substr(0, kPcbRecordBytes));
  rec.resize(kPcbRecordBytes, ' ');
  return rec;
}

double numberText(const std::string& rec, std::size_t at, std::size_t width) {
  return numericValue(std::string_view(rec).substr(at, width));
}

std::int16_t int16At(const std::string& rec, std::size_t at) {
  const auto lo = static_cast<std::uint8_t>(rec[at]);
  const auto hi = static_cast<std::uint8_t>(rec[at + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
}

void putInt16(std::string& rec, std::size_t at, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  rec[at] = static_cast<char>(u & 0xFF);
  rec[at + 1] = static_cast<char>(u >> 8);
}

float float32At(const std::string& rec, std::size_t at) {
  std::uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = u << 8 | static_cast<std::uint8_t>(rec[at + static_cast<std::size_t>(i)]);
  return std::bit_cast<float>(u);
}

void putFloat32(std::string& rec, std::size_t at, float v) {
  auto u = std::bit_cast<std::uint32_t>(v);
  for (std::size_t i = 0; i < 4; ++i, u >>= 8) rec[at + i] = static_cast<char>(u & 0xFF);
}

// Shortest digits, no leading blank, left-aligned in `width` bytes.
void putNumberText(std::string& rec, std::size_t at, std::size_t width, float v) {
  rec.replace(at, width, fixedWidth(plainNumber(v), width));
}

void readSwitches(const std::string& rec, DoorSession& s) {
  s.displayOn = toSingle(numberText(rec, kDisplayAt, 2));
  s.printerOn = toSingle(numberText(rec, kPrinterAt, 2));
  s.pageBell = toSingle(numberText(rec, kPageBellAt, 2));
  s.callerAlarm = toSingle(numberText(rec, kCallerAlarmAt, 2));
}

void readSysopLetter(char letter, DoorSession& s) {
  if (letter == 'N') s.sysopNextFlag = -1;
  if (letter == 'X') s.dosExitFlag = -1;
}

// "COM1:" is port 1, any other name port 2; "COM0:" and "COM :" (no
// digit) mean the caller is at the keyboard.
void decidePort(DoorSession& s) {
  s.commPort = s.commPortName == "COM1:" ? 1 : 2;
  if (s.commPortName == "COM0:" || s.commPortName == "COM :") {
    s.baudRate = 1;
    s.commPort = 0;
  }
}

float parse14(const std::string& rec, DoorSession& s, std::int32_t& speed) {
  double named = numberText(rec, off14::Speed, 5);
  if (named == 0) named = numberText(rec, off14::Speed2, 5);
  speed = toInt32(named);
  s.baudRate = rec[off14::Speed2] == 'L' ? 1 : speed;
  s.password = rec.substr(off14::Password, 12);
  std::memcpy(s.pcbOffset121.data(), rec.data() + off14::Offset121, 4);
  s.byteLimit = int16At(rec, off14::ByteLimit);
  s.userRecordNumber = int16At(rec, off14::UserRecord);
  s.commPortName = std::string("COM") + rec[off14::PortDigit] + ":";
  s.userName = trimTrailing(rec.substr(off14::UserName, 25));
  const char graphics = rec[off14::Graphics];
  s.graphicsMode = graphics == 'Y' ? 1 : 0;
  if (graphics == '7') s.dataBits = 7;
  readSysopLetter(rec[off14::SysopLetter], s);
  s.nodeNumber = static_cast<std::uint8_t>(rec[off14::Node]);
  return int16At(rec, off14::Minutes);
}

// The 12.x sysop letter and graphics fields are two bytes wide; they are
// read by their first character.
float parse12(const std::string& rec, DoorSession& s, std::int32_t& speed) {
  speed = toInt32(numberText(rec, off12::Speed, 4));
  s.baudRate = rec[off12::Speed] == 'L' ? 1 : speed;
  s.userRecordNumber = int16At(rec, off12::UserRecord);
  s.commPortName = s.bbsType == "PCB121" ? "COM1:" : "COM2:";
  s.userName = trimTrailing(rec.substr(off12::UserName, 27));
  s.graphicsMode = rec[off12::Graphics] == 'Y' ? 1 : 0;
  readSysopLetter(rec[off12::SysopLetter], s);
  const float seconds = float32At(rec, off12::Seconds);
  return std::isfinite(seconds) ? static_cast<float>(std::floor(seconds / 60.0)) : 0.0f;
}

// Where each field that the write-back owns ends, per layout.
constexpr std::array<std::size_t, 8> kFieldEnds14{2, 4, 6, 8, 9, 52, 80, 125};
constexpr std::array<std::size_t, 5> kFieldEnds12{2, 4, 6, 10, 80};

// A file shorter than the record keeps its length unless a field past its
// end changed; then it grows to the end of that whole field.
std::size_t shortFileLength(std::size_t length, const std::string& old, const std::string& rec, PcbLayout layout) {
  std::size_t changedTo = length;
  for (std::size_t i = length; i < kPcbRecordBytes; ++i)
    if (rec[i] != old[i]) changedTo = i + 1;
  if (changedTo == length) return length;
  const std::span<const std::size_t> ends = layout == PcbLayout::V14 ? std::span<const std::size_t>(kFieldEnds14)
                                                                     : std::span<const std::size_t>(kFieldEnds12);
  for (std::size_t end : ends)
    if (end >= changedTo) return end;
  return kPcbRecordBytes;
}

char sysopLetter(const DoorSession& s) {
  if (s.dosExitFlag == -1) return 'X';
  if (s.sysopNextFlag == -1) return 'N';
  return ' ';
}

}  // namespace

DropFileResult parsePcboardSys(std::string_view bytes, PcbLayout layout, DoorSession& s) {
  const std::string rec = recordOf(bytes);
  s.dataBits = 8;
  readSwitches(rec, s);
  std::int32_t speed = 0;
  const float minutes = layout == PcbLayout::V14 ? parse14(rec, s, speed) : parse12(rec, s, speed);
  s.firstName = firstWord(s.userName);
  decidePort(s);
  return {0, clampMinutes(minutes), speed};
}

std::string formatPcboardSys(std::string_view current, PcbLayout layout, const DoorSession& s, int minutesLeft) {
  const std::string old = recordOf(current);
  std::string rec = old;
  putNumberText(rec, kPageBellAt, 2, s.pageBell);
  putNumberText(rec, kCallerAlarmAt, 2, s.callerAlarm);
  putNumberText(rec, kDisplayAt, 2, s.displayOn);
  putNumberText(rec, kPrinterAt, 2, s.printerOn);
  if (layout == PcbLayout::V14) {
    rec[off14::SysopLetter] = sysopLetter(s);
    putInt16(rec, off14::Credit, toInt16(int16At(old, off14::Credit) + double(s.creditMinutes)));
    rec.replace(off14::Password, 12, fixedWidth(s.password, 12));
    std::memcpy(rec.data() + off14::Offset121, s.pcbOffset121.data(), 4);
  } else {
    rec.replace(off12::SysopLetter, 2, std::string(1, sysopLetter(s)) + ' ');
    const double m = std::max(minutesLeft, 0) + double(s.creditMinutes);
    putFloat32(rec, off12::Seconds, toSingle(m * 60));
  }
  if (current.size() >= kPcbRecordBytes) return rec + std::string(current.substr(kPcbRecordBytes));
  return rec.substr(0, shortFileLength(current.size(), old, rec, layout));
}

}  // namespace door
