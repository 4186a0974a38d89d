#include "scrwipe/scrwipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <istream>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "game/build_info.h"
#include "game/score_lock.h"
#include "game/score_record.h"

namespace scrwipe {

namespace {
// How long SCRWIPE waits for a game node to finish with the file.
constexpr auto kLockWait = std::chrono::seconds(5);

// 0, or the errno of the failure. A lock held by a game node is waited for
// in turn: a helper thread queues in F_OFD_SETLKW on a duplicate of the
// descriptor (the same open file, so the lock is ours) while this thread
// waits at most kLockWait for its answer. A helper still queued when the
// wait gives up ends with the program.
int lockWholeFile(int fd) {
  const int err = game::tryLockWholeFile(fd);
  if (!game::lockHeldElsewhere(err)) return err;
  const int helperFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (helperFd < 0) return errno;
  auto answer = std::make_shared<std::promise<int>>();
  std::future<int> granted = answer->get_future();
  std::thread([answer, helperFd] {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int r;
    do r = fcntl(helperFd, F_OFD_SETLKW, &fl) == 0 ? 0 : errno;
    while (r == EINTR);
    ::close(helperFd);
    answer->set_value(r);
  }).detach();
  if (granted.wait_for(kLockWait) != std::future_status::ready) return err;
  return granted.get();
}

// Opens and locks the file; -1 after reporting the failure.
int openLocked(const std::string& path, std::ostream& err) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    err << "SCRWIPE: cannot open " << path << ": " << std::strerror(errno) << "\n";
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    err << "SCRWIPE: " << path << " is not a regular file\n";
    ::close(fd);
    return -1;
  }
  if (const int e = lockWholeFile(fd); e != 0) {
    err << "SCRWIPE: cannot lock " << path << " for writing: " << std::strerror(e) << "\n";
    ::close(fd);
    return -1;
  }
  return fd;
}

bool writeRecord(int fd, int number) {
  const game::ScoreRecordBytes bytes = game::encodeScoreRecord(game::emptyScoreRecord());
  const off_t at = static_cast<off_t>(number - 1) * static_cast<off_t>(game::kScoreRecordSize);
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + put, bytes.size() - put, at + static_cast<off_t>(put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    put += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes records 1 to 16 with their console lines; false after reporting.
bool writeEmptyRecords(int fd, const std::string& path, std::ostream& out, std::ostream& err) {
  for (int number = 1; number <= game::kResetRecords; ++number) {
    out << "RECORD  " << number << " \n" << std::flush;
    if (!writeRecord(fd, number)) {
      err << "SCRWIPE: cannot write record " << number << " of " << path << ": " << std::strerror(errno) << "\n";
      return false;
    }
  }
  return true;
}

void skipDigits(const std::string& s, std::size_t& i, int& count) {
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) ++count;
}
}  // namespace

bool acceptableAnswer(const std::string& line) {
  const auto first = line.find_first_not_of(' ');
  if (first == std::string::npos) return true;  // empty: ENTER alone
  const std::string s = line.substr(first, line.find_last_not_of(' ') - first + 1);
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  int mantissa = 0;
  skipDigits(s, i, mantissa);
  if (i < s.size() && s[i] == '.') skipDigits(s, ++i, mantissa);
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    if (++i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    int exponent = 0;
    skipDigits(s, i, exponent);
    if (exponent == 0) return false;
  }
  return i == s.size();
}

namespace {

constexpr const char* kUsage =
    "Usage: scrwipe [--help | --version]\n"
    "\n"
    "Creates or empties BAKORNA.SCR, the high-score file of the BAKORNA door,\n"
    "in the current directory: records 1 to 16 become empty \"NO ONE\" entries,\n"
    "records past 16 stay as they are. Run it in the directory that line 5 of\n"
    "the door configuration file names; it waits for a node that is updating\n"
    "the file, reports each record and asks for ENTER.\n"
    "\n"
    "  -h, --help     show this help; the file is not touched\n"
    "      --version  show the version and build; the file is not touched\n"
    "\n"
    "Exit status: 0 done, 1 the file could not be opened, locked or written,\n"
    "2 an argument it does not know (the file is not touched).\n";

}  // namespace

int runOptions(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  for (const std::string& arg : args) {
    if (arg != "--help" && arg != "-h" && arg != "--version") {
      err << "scrwipe: unknown argument '" << arg << "'; the high-score file was not touched\n"
          << "Try 'scrwipe --help'.\n";
      return kUsageError;
    }
  }
  if (args.front() == "--version") {
    out << "scrwipe " << game::kBuildVersion << "\nbuild: " << game::kBuildDescription << "\n";
  } else {
    out << kUsage;
  }
  return 0;
}

int runScrwipe(const std::string& path, std::istream& in, std::ostream& out, std::ostream& err) {
  const int fd = openLocked(path, err);
  if (fd < 0) return 1;
  bool written = writeEmptyRecords(fd, path, out, err);
  // On the server before the lock goes, so that nodes on other machines
  // sharing the directory read the empty table, not the old one.
  if (written && ::fdatasync(fd) != 0 && errno != EINVAL) {
    err << "SCRWIPE: cannot write " << path << ": " << std::strerror(errno) << "\n";
    written = false;
  }
  // Let go before the prompt: the lock must not keep game nodes waiting
  // while the sysop reads the screen.
  struct flock unlock {};
  unlock.l_type = F_UNLCK;
  unlock.l_whence = SEEK_SET;
  (void)fcntl(fd, F_OFD_SETLK, &unlock);
  if (::close(fd) != 0 && written && errno != EINTR) {
    err << "SCRWIPE: cannot close " << path << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  if (!written) return 1;
  for (;;) {
    out << kPrompt << std::flush;
    std::string line;
    if (!std::getline(in, line)) {
      out << "\n";  // end of input: nothing more to wait for
      break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (acceptableAnswer(line)) break;
    out << "Please type a number, or just press ENTER.\n";
  }
  return 0;
}

}  // namespace scrwipe
