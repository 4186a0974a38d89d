// A GlusterFS volume on this machine, mounted twice, for the tests and the
// benchmark of several machines sharing one score directory.
//
// The volume lives in namespaces of the calling process's own: a network
// namespace (glusterd's fixed port 24007 and the bricks' ports never meet
// another glusterd, and nothing leaves the loopback), and a mount namespace
// in which GlusterFS's state, run and log directories and /etc/hosts are
// private (the brick host is a name mapped to 127.0.0.1 there: the gluster
// CLI refuses 127.0.0.1 itself). Two FUSE mounts of the volume stand for
// two machines: each has its own client with its own caches.
//
// start() must run before the process has threads; everything the process
// starts afterwards (doors, scrwipe) runs inside the namespaces and sees the
// mounts. The destructor unmounts and ends every process in the network
// namespace (all of them started here); a watchdog child does the same if
// the test process dies first.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace dfs {

class GlusterVolume {
 public:
  // Volume options set after creation ("performance.quick-read off" ...).
  explicit GlusterVolume(std::vector<std::string> volumeOptions = {});
  ~GlusterVolume();
  GlusterVolume(const GlusterVolume&) = delete;
  GlusterVolume& operator=(const GlusterVolume&) = delete;

  // Why this machine cannot run the volume ("" when it can): not root, no
  // /dev/fuse, no GlusterFS, no namespaces.
  static std::string unavailableReason();

  // Enters the namespaces, starts glusterd, creates and starts the volume
  // and mounts it twice. Empty on success, else what failed (with the log).
  std::string start();

  // The two mounts ("machine" 0 and 1).
  const std::filesystem::path& mount(int machine) const { return mounts_[machine]; }
  // The brick's directory (the files as the server keeps them).
  std::filesystem::path brick() const { return root_ / "brick"; }

  // Kills the brick process (SIGKILL, as a crash would) / starts it again.
  bool killBrick();
  bool restartBrick();

  // What glusterd and the clients logged (for a failure message).
  std::string logs() const;

 private:
  bool run(const std::string& command, std::string* output = nullptr) const;
  void startWatchdog();
  void stopEverything();

  std::vector<std::string> options_;
  std::filesystem::path root_;
  std::filesystem::path mounts_[2];
  bool started_ = false;
  int watchdogPipe_ = -1;
};

}  // namespace dfs
