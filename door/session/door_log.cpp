/*
 * Writes each event to standard error as one prefixed line.
 */
#include "door/session/door_log.h"

#include <unistd.h>

#include <string>

namespace door {

namespace {
std::string& logDirectory() {
  // Built on first call, whatever the static initialisation order.
  static std::string dir;
  return dir;
}
}  // namespace

void setLogDirectory(const std::string& directory) { logDirectory() = directory; }

void logEvent(std::string_view text) {
  std::string line = "bakorna: " + std::string(text) + "\n";
  // Failed or short writes are not retried.
  [[maybe_unused]] auto n = ::write(2, line.data(), line.size());
}

}  // namespace door
