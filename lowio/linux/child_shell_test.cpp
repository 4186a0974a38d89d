// The sysop's shell as a child program on a real pseudo-terminal.
#include "lowio/linux/child_shell.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lowio/hw/platform.h"
#include "lowio/linux/clock.h"
#include "lowio/linux/exit_hooks.h"

namespace lowio::host {
namespace {

using namespace std::chrono_literals;

bool g_endRequested = false;
void noteEndRequest(const char*) { g_endRequested = true; }

// A request to end the door while the sysop's shell runs does not wait for
// the sysop: the shell is hung up, the door gets its terminal back, and the
// request is still there for the door to act on.
TEST(SysopShell, RequestToEndHangsTheShellUp) {
  int master = -1;
  int slave = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  const std::filesystem::path script =
      std::filesystem::temp_directory_path() / ("sysop-shell-" + std::to_string(getpid()));
  std::ofstream(script) << "#!/bin/sh\nexec sleep 30\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  setenv("SHELL", script.c_str(), 1);

  SystemClock clock;
  EventLoop loop(clock);
  hw::Platform p;
  p.clock = &clock;
  p.wait = &loop;
  hw::installPlatform(p);
  hw::VideoMemory video;
  ConsoleOptions o;
  o.inputFd = slave;
  o.outputFd = slave;
  o.terminalType = "xterm";
  Console console(loop, video, o);
  ASSERT_TRUE(console.terminalMode());
  HostExitHooks hooks(loop);
  hooks.setTerminateHandler(noteEndRequest);
  SysopShell shell(console);

  const pthread_t door = pthread_self();
  std::thread bbs([door] {
    std::this_thread::sleep_for(300ms);
    pthread_kill(door, SIGTERM);
  });
  const auto start = std::chrono::steady_clock::now();
  shell.run();
  const auto took = std::chrono::steady_clock::now() - start;
  bbs.join();
  EXPECT_LT(took, 3s);
  EXPECT_TRUE(console.terminalMode());
  EXPECT_TRUE(endRequestPending());
  loop.waitFor(0ms);
  EXPECT_TRUE(g_endRequested);

  unsetenv("SHELL");
  std::filesystem::remove(script);
  console.restore();
  close(master);
  close(slave);
}

}  // namespace
}  // namespace lowio::host
