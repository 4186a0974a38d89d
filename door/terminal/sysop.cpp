#include "door/terminal/sysop.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "door/session/door_session.h"
#include "door/session/program_end.h"
#include "door/session/session.h"
#include "door/terminal/output.h"
#include "door/terminal/status.h"
#include "door/terminal/time_of_day.h"
#include "lowio/hw/keyboard.h"
#include "lowio/hw/platform.h"
#include "lowio/serial/serial.h"

namespace door {

namespace {

namespace scan = lowio::hw::scan;
using lowio::hw::VideoMemory;

ShellRunner g_shellRunner = nullptr;

// Screen-save file: FDh, segment, offset, length (little-endian words),
// then the 80 x 25 character/attribute cells.
constexpr std::uint8_t kSaveMagic = 0xFD;
constexpr std::size_t kHeaderBytes = 7;
constexpr std::uint16_t kScreenBytes = VideoMemory::kScreenBytes;

// Turns a BBS flag over: -1 and 0 swap; any other value stays. True when
// the flag changed.
bool toggle(float& flag) {
  if (flag == -1) {
    flag = 0;
  } else if (flag == 0) {
    flag = -1;
  } else {
    return false;
  }
  return true;
}

void toggleAndRedraw(float& flag) {
  if (toggle(flag)) drawStatusLine();
}

// Alt-X and Alt-N: the two exit switches are never both on.
void toggleExclusive(float& flag, float& other) {
  if (!toggle(flag)) return;
  other = 0;
  drawStatusLine();
}

[[noreturn]] void returnToBbs() {
  newLines(3);
  printText("Sysop requested you return to PCBoard...", 1, 1, 12);
  closeDoor();
}

void runShell(int& deadline) {
  const int port = static_cast<int>(session().commPort);
  newLines(2);
  printText("Sysop has exited to DOS, please wait...", 0, 1, 11);
  saveScreen();
  lowio::serialSuspend(port);  // fails harmlessly in local mode
  try {
    if (g_shellRunner) g_shellRunner();
  } catch (...) {
    // The door ends while the sysop is away (an attached console's shell
    // lets the door act on a hang-up meanwhile): leave no screen save.
    std::remove(kScreenSaveFile);
    throw;
  }
  lowio::serialResume(port);
  restoreScreen();
  newLines(2);
  printText("Thank you for waiting!", 0, 1, 11);
  deadline = detail::inactivityDeadline();
}

[[noreturn]] void fileError(const char* action) {
  const int err = errno;
  throw DoorError(errorCodeFromErrno(err),
                  std::string(action) + " " + kScreenSaveFile + ": " + std::strerror(err));
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void putWord(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t getWord(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

void sysopKey(const std::string& key, int& deadline) {
  if (key.size() != 2 || key[0] != '\0') return;
  DoorSession& s = session();
  switch (static_cast<unsigned char>(key[1])) {
    case scan::F8: returnToBbs();
    case scan::F3: toggleAndRedraw(s.printerOn); break;
    case scan::F4: toggleAndRedraw(s.pageBell); break;
    case scan::F5: runShell(deadline); break;
    case scan::F7: toggleAndRedraw(s.callerAlarm); break;
    case scan::AltX: toggleExclusive(s.dosExitFlag, s.sysopNextFlag); break;
    case scan::AltN: toggleExclusive(s.sysopNextFlag, s.dosExitFlag); break;
    default: break;
  }
}

void setShellRunner(ShellRunner runner) { g_shellRunner = runner; }

// Writes page 0 of the displayed screen segment to the screen-save file.
void saveScreen() {
  VideoMemory& video = *lowio::hw::platform().video;
  const std::uint16_t segment = video.displayedSegment();
  std::array<std::uint8_t, kHeaderBytes> header{kSaveMagic};
  putWord(&header[1], segment);
  putWord(&header[3], 0);
  putWord(&header[5], kScreenBytes);
  File f(std::fopen(kScreenSaveFile, "wb"));
  if (!f) fileError("Cannot create");
  if (std::fwrite(header.data(), 1, header.size(), f.get()) != header.size() ||
      std::fwrite(video.segment(segment), 1, kScreenBytes, f.get()) != kScreenBytes)
    fileError("Cannot write");
  if (std::fclose(f.release()) != 0) fileError("Cannot write");
}

// Copies the saved cells back where the header says they came from, then
// deletes the file. A file that is short or not a screen save leaves the
// screen alone.
void restoreScreen() {
  std::array<std::uint8_t, kHeaderBytes + kScreenBytes> data{};
  {
    File f(std::fopen(kScreenSaveFile, "rb"));
    if (!f) fileError("Cannot open");
    const std::size_t got = std::fread(data.data(), 1, data.size(), f.get());
    if (got != data.size() || data[0] != kSaveMagic || getWord(&data[5]) != kScreenBytes) {
      throw DoorError(errc::PastEndOfFile, std::string("Damaged screen-save file ") + kScreenSaveFile);
    }
  }
  const std::uint16_t segment = getWord(&data[1]);
  const std::uint16_t offset = getWord(&data[3]);
  VideoMemory& video = *lowio::hw::platform().video;
  const std::size_t start = std::min<std::size_t>(offset, VideoMemory::kSegmentBytes - kScreenBytes);
  std::memcpy(video.segment(segment) + start, &data[kHeaderBytes], kScreenBytes);
  video.markDirty(segment, start, kScreenBytes);
  if (std::remove(kScreenSaveFile) != 0) fileError("Cannot delete");
}

}  // namespace door
