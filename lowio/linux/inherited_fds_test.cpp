// Handles a BBS leaves open in the door: marked close-on-exec in the
// door's table, untouched otherwise (their flags, what waits in them).
#include "lowio/linux/inherited_fds.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace lowio::host {
namespace {

// Whether a shell the process starts finds `fd` open in its own table.
bool childHas(int fd) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string test = "[ -e /proc/$$/fd/" + std::to_string(fd) + " ]";
    execl("/bin/sh", "sh", "-c", test.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool contains(const std::vector<int>& fds, int fd) { return std::find(fds.begin(), fds.end(), fd) != fds.end(); }

TEST(InheritedFds, MarkedCloseOnExecAndOtherwiseUntouched) {
  // The caller's socket (a pair: the BBS's relay holds the other end) with
  // bytes waiting, and a listening socket, both as a BBS leaks them.
  int caller[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, caller), 0);
  const int listening = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listening, 4), 0);
  ASSERT_EQ(send(caller[1], "keys", 4, 0), 4);
  const int flagsBefore = fcntl(caller[0], F_GETFL);
  ASSERT_TRUE(childHas(caller[0]));  // the probe sees what a child inherits

  const std::vector<int> marked = keepInheritedFromChildren();
  for (int fd : {caller[0], caller[1], listening}) {
    SCOPED_TRACE(fd);
    EXPECT_TRUE(contains(marked, fd));
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_FALSE(childHas(fd));
  }
  EXPECT_FALSE(contains(marked, 0));
  EXPECT_FALSE(contains(marked, 2));
  EXPECT_EQ(fcntl(caller[0], F_GETFL), flagsBefore);
  char buf[8];
  EXPECT_EQ(recv(caller[0], buf, sizeof buf, MSG_DONTWAIT | MSG_PEEK), 4);
  // Marked already: not reported again.
  EXPECT_FALSE(contains(keepInheritedFromChildren(), caller[0]));
  for (int fd : {caller[0], caller[1], listening}) close(fd);
}

}  // namespace
}  // namespace lowio::host
