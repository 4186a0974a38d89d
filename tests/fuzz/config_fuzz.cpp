// Feeds arbitrary bytes to the reader of the door configuration file as
// the file's contents: openConfigFile for lines 1 to 4, then the three
// lines the application reads. Checks that nothing crashes or hangs, that
// a file the reader takes gives four text lines within the length limit
// (no line end, no control byte but tab), and that a refused file ends
// the program through its one way out, with a message on the console.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "door/core/door_session.h"
#include "door/core/program_end.h"
#include "door/session/config_file.h"
#include "door/session/session.h"
#include "lowio/hw/fake/fake_platform.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// One scratch file for the whole run, removed at exit.
const std::string& scratchFile() {
  static const std::string path = [] {
    char dir[] = "/tmp/config_fuzz.XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    static std::string d = dir;
    std::atexit([] {
      ::unlink((d + "/door.cfg").c_str());
      ::rmdir(d.c_str());
    });
    return d + "/door.cfg";
  }();
  return path;
}

void checkHeadLine(const std::string& line) {
  check(line.size() <= door::kMaxConfigLine);
  for (unsigned char c : line) check(c >= 0x20 || c == '\t');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static lowio::hw::fake::FakePlatform fake;
  door::resetDoorState();
  fake.console.output.clear();
  const std::string& path = scratchFile();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    const door::ConfigHead head = door::openConfigFile(path);
    for (const std::string* line : {&head.dropFilePath, &head.boardName, &head.sysopFirstName, &head.sysopLastName})
      checkHeadLine(*line);
    check(fake.console.output.empty());
    for (int number = 5; number <= 7; ++number) {
      try {
        const std::string line = door::readConfigLine();
        check(line.find('\n') == std::string::npos);
      } catch (const door::DoorError& e) {
        check(e.code() == door::errc::PastEndOfFile);
      }
    }
  } catch (const door::ProgramEnd&) {
    check(!fake.console.output.empty());  // a refusal always says why
  }
  door::closeConfigFile();
  return 0;
}
