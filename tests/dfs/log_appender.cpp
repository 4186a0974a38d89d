// Appends lines to a door log as nodes do, through the door's own logEvent
// (with the real lock of lowio/linux): log_appender DIR NODE COUNT. Each
// line carries the node and a running number and is long enough that
// lines often cross a page boundary of the file. With a fourth argument
// `shared` the lines go to DIR/guestbook.txt through appendSharedLine, as
// a door's guest book does, with the sharing retries a door in network
// mode has.
#include <cstdlib>
#include <string>

#include "door/core/door_log.h"
#include "door/core/door_session.h"
#include "door/core/program_end.h"
#include "door/session/shared_file.h"
#include "lowio/hw/fake/fake_platform.h"
#include "lowio/linux/bios_dos.h"
#include "lowio/linux/clock.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const bool shared = argc == 5 && std::string(argv[4]) == "shared";
  lowio::hw::fake::FakePlatform fake;
  lowio::host::SystemClock clock;
  lowio::host::HostDos dos;
  lowio::hw::Platform p = lowio::hw::platform();
  p.clock = &clock;
  p.dos = &dos;
  lowio::hw::installPlatform(p);
  door::session().nodeNumber = static_cast<float>(std::atoi(argv[2]));
  door::session().userName = "Log Appender";
  door::setLogDirectory(argv[1]);
  dos.setSharingRetry(5, 2);
  const int count = std::atoi(argv[3]);
  for (int i = 1; i <= count; ++i) {
    const std::string text = "line " + std::to_string(i) + " " + std::string(300 + i % 97, 'a' + i % 26);
    if (!shared) {
      door::logEvent(text);
      continue;
    }
    try {
      door::appendSharedLine(std::string(argv[1]) + "/guestbook.txt", "node " + std::string(argv[2]) + " " + text);
    } catch (const door::DoorError& e) {
      door::logEvent(e.what());
      return 3;
    }
  }
  return fake.console.reported.empty() ? 0 : 1;  // nothing fell back to syslog
}
