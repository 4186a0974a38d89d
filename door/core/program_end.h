// How the door ends the program and how errors travel.
//
// closeDoor never returns: its last step throws ProgramEnd, which unwinds to
// main(), which returns 0 (the exit code in every case). Unwinding rather
// than calling exit() lets tests run closeDoor and check what it did, and
// lets destructors put the terminal back.
//
// File and device failures after start-up carry a numeric code (53 file not
// found, 62 input past end of file, 70 permission denied, ...) and travel
// as DoorError to the application's error handler.
#pragma once

#include <stdexcept>
#include <string>

namespace door {

struct ProgramEnd {
  int exitCode = 0;
};

[[noreturn]] inline void endProgram() { throw ProgramEnd{0}; }

class DoorError : public std::runtime_error {
 public:
  DoorError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Error codes of file and device operations.
namespace errc {
inline constexpr int FileNotFound = 53;
inline constexpr int DeviceIo = 57;
inline constexpr int DiskFull = 61;
inline constexpr int PastEndOfFile = 62;
inline constexpr int BadFileName = 64;
inline constexpr int TooManyFiles = 67;
inline constexpr int PermissionDenied = 70;
inline constexpr int DiskNotReady = 71;
inline constexpr int MediaError = 72;
inline constexpr int PathFileAccess = 75;
inline constexpr int PathNotFound = 76;
}  // namespace errc

// Maps a Linux errno value to the nearest code above (one table, one place).
int errorCodeFromErrno(int err);

// What a code means, in words ("file not found"); "unknown error" for a
// code not listed above.
const char* errorMeaning(int code);

}  // namespace door
