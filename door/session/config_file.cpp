#include "door/session/config_file.h"

#include <sstream>

#include "door/core/door_log.h"
#include "door/core/program_end.h"
#include "door/session/drop_file_io.h"
#include "door/session/session.h"
#include "lowio/hw/platform.h"

namespace door {

namespace {

constexpr int kCtrlZ = 0x1A;
constexpr std::size_t kMaxApplicationLine = 1024 * 1024;

// The configuration file is read whole (up to kMaxConfigBytes) when
// openDoor opens it, and its lines are taken from memory: it "stays open"
// between openDoor and the application's closeConfigFile, like the DOS
// file handle it stands for.
struct ConfigStream {
  std::istringstream in;
  bool open = false;
};

ConfigStream& config() {
  static ConfigStream c;
  return c;
}

std::istringstream& configStream() { return config().in; }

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

// `detail` goes to the log only (the system's reason for a failed read).
[[noreturn]] void refuse(const std::string& name, const std::string& problem, const std::string& detail = "") {
  const std::string message = "Configuration file ( " + name + " ) " + problem;
  lowio::hw::platform().console->write(message + "\r\n", 12);
  logEvent(detail.empty() ? message : message + " (" + detail + ")", LogShown::Console);
  closeConfigFile();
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
  closeConfigFile();
  std::string problem;
  const auto bytes = readFilePrefix(name, kMaxConfigBytes, &problem);
  if (!bytes && problem == kNotARegularFile) refuse(name, "is not a regular file!");
  if (!bytes) refuse(name, "could not be read!", problem);
  configStream().str(*bytes);
  config().open = true;
  ConfigHead head;
  head.dropFilePath = headLine(name, 1);
  head.boardName = headLine(name, 2);
  head.sysopFirstName = headLine(name, 3);
  head.sysopLastName = headLine(name, 4);
  // A look at line 5 (the score directory, where the door log lives),
  // leaving the file where the application expects it.
  std::istringstream& in = configStream();
  if (!in.good()) return head;  // line 4 ended the file
  const auto line5At = in.tellg();
  std::string line;
  if (readLine(in, line, kMaxConfigLine) == LineRead::Line) head.lineFive = line;
  in.clear();
  in.seekg(line5At);
  return head;
}

std::istream& configFile() { return configStream(); }

std::string readConfigLine() {
  std::string line;
  if (!config().open || readLine(configStream(), line, kMaxApplicationLine) == LineRead::End)
    throw DoorError(errc::PastEndOfFile, "Input past end of file");
  return line;
}

void closeConfigFile() {
  configStream().str({});
  configStream().clear();
  config().open = false;
}

}  // namespace door
