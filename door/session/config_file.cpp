#include "door/session/config_file.h"

#include <filesystem>
#include <fstream>

#include "door/session/program_end.h"
#include "door/session/session.h"
#include "lowio/hw/platform.h"

namespace door {

namespace {

constexpr int kCtrlZ = 0x1A;
constexpr std::size_t kMaxApplicationLine = 1024 * 1024;

// The configuration file stays open between openDoor and the
// application's closeConfigFile, like the DOS file handle it stands for.
std::ifstream& configStream() {
  static std::ifstream stream;
  return stream;
}

enum class LineRead { Line, End, TooLong };

// One line without its line end. A line longer than maxLength is
// reported (and the rest of it skipped).
LineRead readLine(std::istream& in, std::string& line, std::size_t maxLength) {
  line.clear();
  int c = in.get();
  if (c == EOF || c == kCtrlZ) return LineRead::End;
  bool tooLong = false;
  for (; c != EOF && c != '\n' && c != kCtrlZ; c = in.get()) {
    if (line.size() < maxLength) line += static_cast<char>(c);
    else tooLong = true;
  }
  if (c == kCtrlZ) in.unget();  // the next read ends there too
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return tooLong ? LineRead::TooLong : LineRead::Line;
}

// Text lines hold printable characters and tabs; anything else below a
// blank means this is not the configuration file the sysop meant.
bool looksBinary(const std::string& line) {
  for (unsigned char c : line)
    if (c < 0x20 && c != '\t') return true;
  return false;
}

[[noreturn]] void refuse(const std::string& name, const std::string& problem) {
  lowio::hw::platform().console->write("Configuration file ( " + name + " ) " + problem + "\r\n", 12);
  configStream().close();
  endProgram();
}

std::string headLine(const std::string& name, int number) {
  std::string line;
  const LineRead r = readLine(configStream(), line, kMaxConfigLine);
  if (r == LineRead::End)
    refuse(name, number == 1 ? "is empty!" : "has only " + std::to_string(number - 1) + " of its 4 lines!");
  if (r == LineRead::TooLong) refuse(name, "has a line " + std::to_string(number) + " that is too long!");
  if (looksBinary(line)) refuse(name, "is not a text file!");
  return line;
}

}  // namespace

ConfigHead openConfigFile(const std::string& name) {
  std::error_code ec;
  std::ifstream& in = configStream();
  in.close();
  in.clear();
  if (!std::filesystem::is_directory(name, ec)) in.open(name, std::ios::binary);
  if (!in.is_open()) refuse(name, "could not be read!");
  ConfigHead head;
  head.dropFilePath = headLine(name, 1);
  head.boardName = headLine(name, 2);
  head.sysopFirstName = headLine(name, 3);
  head.sysopLastName = headLine(name, 4);
  return head;
}

std::istream& configFile() { return configStream(); }

std::string readConfigLine() {
  std::string line;
  if (!configStream().is_open() || readLine(configStream(), line, kMaxApplicationLine) == LineRead::End)
    throw DoorError(errc::PastEndOfFile, "Input past end of file");
  return line;
}

void closeConfigFile() { configStream().close(); }

}  // namespace door
