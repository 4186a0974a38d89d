#include "lowio/linux/inherited_fds.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace lowio::host {

namespace {

constexpr int kFirst = 3;
// Where there is no /proc and no close_range: the descriptors looked at.
constexpr long kMaxScanned = 65536;

bool mark(int fd, std::vector<int>& marked) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags < 0) return false;
  if ((flags & FD_CLOEXEC) == 0 && fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0) marked.push_back(fd);
  return true;
}

// The open descriptors listed by /proc/self/fd (the listing's own
// descriptor, opened close-on-exec, is skipped); false without /proc.
bool markListed(std::vector<int>& marked) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return false;
  const int own = dirfd(dir);
  std::vector<int> fds;
  while (const dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd < kFirst || fd > INT_MAX || fd == own) continue;
    fds.push_back(static_cast<int>(fd));
  }
  closedir(dir);
  std::sort(fds.begin(), fds.end());
  for (int fd : fds) mark(fd, marked);
  return true;
}

}  // namespace

std::vector<int> keepInheritedFromChildren() {
  std::vector<int> marked;
  if (markListed(marked)) return marked;
  // No /proc: the kernel marks them all at once (5.11 and later), else
  // each possible descriptor is tried.
  if (syscall(SYS_close_range, kFirst, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return marked;
  rlimit limit{};
  long last = kMaxScanned;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    last = std::min<long>(last, static_cast<long>(limit.rlim_cur));
  for (long fd = kFirst; fd < last; ++fd) mark(static_cast<int>(fd), marked);
  return marked;
}

}  // namespace lowio::host
