#include "door/terminal/sysop.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "door/core/clock.h"
#include "door/core/door_log.h"
#include "door/core/door_session.h"
#include "door/core/ending.h"
#include "door/terminal/output.h"
#include "door/terminal/status.h"
#include "lowio/hw/keyboard.h"
#include "lowio/hw/platform.h"
#include "lowio/serial/serial.h"

namespace door {

namespace {

namespace scan = lowio::hw::scan;
using lowio::hw::VideoMemory;

ShellRunner g_shellRunner;
ShellPlace g_shellPlace = ShellPlace::Child;
std::string g_screenSaveDirectory;  // empty: the current directory

// The screen as saveScreen found it, so that it comes back even when the
// file does not.
struct SavedScreen {
  bool valid = false;
  std::uint16_t segment = 0;
  std::array<std::uint8_t, VideoMemory::kScreenBytes> cells{};
};
SavedScreen g_saved;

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
  logEvent("Sysop requested you return to PCBoard...", LogShown::LocalScreen);
  setEndReason("the sysop sent the caller back (F8)");
  endDoor();
}

bool callerStillThere() { return carrierPresent(); }

void dropScreenSave() {
  std::remove(screenSavePath().c_str());
  g_saved.valid = false;
}

void runShell(int& deadline) {
  const int port = callerPort();
  newLines(2);
  printText("Sysop has exited to DOS, please wait...", 0, 1, 11);
  saveScreen();
  const bool suspend = g_shellPlace == ShellPlace::Child;
  if (suspend) lowio::serialSuspend(port);  // fails harmlessly in local mode
  try {
    if (g_shellRunner) g_shellRunner(CallerCheck(&callerStillThere));
  } catch (...) {
    // The door ends while the sysop is away (a request to end hangs the
    // shell up): leave no screen save.
    dropScreenSave();
    throw;
  }
  if (suspend) lowio::serialResume(port);
  if (!carrierPresent()) {
    // The caller hung up while an attached console's shell ran.
    dropScreenSave();
    carrierLost();
  }
  restoreScreen();
  newLines(2);
  printText("Thank you for waiting!", 0, 1, 11);
  deadline = detail::inactivityDeadline();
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

// Header and cells into a new file at path; false with errno set.
bool writeScreenSave(const std::string& path, const std::uint8_t* header, const std::uint8_t* cells) {
  File f(std::fopen(path.c_str(), "wbe"));
  if (!f) return false;
  if (std::fwrite(header, 1, kHeaderBytes, f.get()) != kHeaderBytes ||
      std::fwrite(cells, 1, kScreenBytes, f.get()) != kScreenBytes) {
    return false;
  }
  return std::fclose(f.release()) == 0;
}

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

void setShellRunner(ShellRunner runner, ShellPlace place) {
  g_shellRunner = runner;
  g_shellPlace = place;
}

void setScreenSaveDirectory(const std::string& directory) { g_screenSaveDirectory = directory; }

std::string screenSavePath() {
  const float node = session().nodeNumber;
  // A node number that no BBS would give (the drop file is foreign input)
  // names node 0 rather than an odd file.
  const long number = node >= 0 && node <= 99999 ? static_cast<long>(node) : 0;
  std::string path = g_screenSaveDirectory;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "PW40-node" + std::to_string(number) + ".BSV";
}

// Writes page 0 of the displayed screen segment to the screen-save file
// and keeps a copy in memory. A file that cannot be written is logged and
// the shell goes on: the copy in memory brings the screen back.
void saveScreen() {
  VideoMemory& video = *lowio::hw::platform().video;
  const std::uint16_t segment = video.displayedSegment();
  g_saved.valid = true;
  g_saved.segment = segment;
  std::memcpy(g_saved.cells.data(), video.segment(segment), kScreenBytes);

  std::array<std::uint8_t, kHeaderBytes> header{kSaveMagic};
  putWord(&header[1], segment);
  putWord(&header[3], 0);
  putWord(&header[5], kScreenBytes);
  const std::string path = screenSavePath();
  if (!writeScreenSave(path, header.data(), g_saved.cells.data())) {
    logEvent("Cannot write the screen-save file " + path + ": " + std::strerror(errno) +
             "; the screen is kept in memory");
  }
}

// Copies the saved cells back where the file's header says they came
// from, then deletes the file. When the file is gone, short or not a
// screen save, the copy saveScreen kept in memory is put back instead.
void restoreScreen() {
  const std::string path = screenSavePath();
  std::array<std::uint8_t, kHeaderBytes + kScreenBytes> data{};
  std::size_t got = 0;
  int err = 0;
  {
    File f(std::fopen(path.c_str(), "rbe"));
    if (f) got = std::fread(data.data(), 1, data.size(), f.get());
    err = f ? 0 : errno;
  }
  VideoMemory& video = *lowio::hw::platform().video;
  if (got == data.size() && data[0] == kSaveMagic && getWord(&data[5]) == kScreenBytes) {
    const std::uint16_t segment = getWord(&data[1]);
    const std::size_t start = std::min<std::size_t>(getWord(&data[3]), VideoMemory::kSegmentBytes - kScreenBytes);
    std::memcpy(video.segment(segment) + start, &data[kHeaderBytes], kScreenBytes);
    video.markDirty(segment, start, kScreenBytes);
  } else {
    const std::string why = err != 0 ? std::strerror(err) : "not a screen save";
    if (g_saved.valid) {
      std::memcpy(video.segment(g_saved.segment), g_saved.cells.data(), kScreenBytes);
      video.markDirty(g_saved.segment, 0, kScreenBytes);
      logEvent("Screen-save file " + path + ": " + why + "; the screen was restored from memory");
    } else {
      logEvent("Screen-save file " + path + ": " + why + "; the screen was left as it is");
    }
  }
  g_saved.valid = false;
  if (err == 0 && std::remove(path.c_str()) != 0)
    logEvent("Cannot delete the screen-save file " + path + ": " + std::strerror(errno));
}

void resetSysop() {
  g_shellRunner = ShellRunner{};
  g_shellPlace = ShellPlace::Child;
  g_screenSaveDirectory.clear();
  g_saved = SavedScreen{};
}

}  // namespace door
