#include "door/session/drop_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "door/session/session.h"

namespace door {

namespace fs = std::filesystem;

// A name counts as present unless the system says plainly that it is not
// there. A name in a directory that does not exist is "path not found"
// rather than "file not found", which counts as present too; the open that
// follows then fails with its own message.
bool fileExists(const std::string& name) {
  std::error_code ec;
  const fs::file_status st = fs::status(name, ec);
  if (st.type() != fs::file_type::not_found) return true;
  fs::path dir = fs::path(name).parent_path();
  if (dir.empty()) return false;  // the current directory is there
  return fs::status(dir, ec).type() == fs::file_type::not_found;
}

std::optional<std::string> readFilePrefix(const std::string& path, std::size_t maxBytes, std::string* problem) {
  const auto fail = [problem](std::string why) -> std::optional<std::string> {
    if (problem != nullptr) *problem = std::move(why);
    return std::nullopt;
  };
  // Non-blocking, so that opening a FIFO does not wait for a writer; the
  // type is checked before the first read.
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(std::string(kNotARegularFile));
  }
  std::string bytes(maxBytes, '\0');
  std::size_t got = 0;
  while (got < maxBytes) {
    const ssize_t n = ::read(fd, bytes.data() + got, maxBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail(std::strerror(err));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

namespace {

bool writeWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

}  // namespace

bool replaceFile(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  fs::path target(path);
  if (fs::is_symlink(target, ec)) target = fs::canonical(target, ec);
  if (ec) return false;
  fs::path temp = target;
  temp += ".new~";
  if (!writeWhole(temp, bytes)) {
    fs::remove(temp, ec);
    return false;
  }
  const fs::perms perms = fs::status(target, ec).permissions();
  if (!ec) fs::permissions(temp, perms, ec);
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return false;
  }
  return true;
}

}  // namespace door
