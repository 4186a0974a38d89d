// The caller's end of a real bakorna started with STDIO, for the
// benchmarks.
//
// The door runs in a scratch directory with a configuration, a DOOR.SYS
// that makes the caller remote on COM1 at a given speed, and a score file
// with all fifteen places taken. Its stdin and stdout are the slave of a pseudo-terminal; this
// object holds the master and reads it the way a caller's modem would, as
// fast as the door writes (a pty has no line speed). Every read() is
// stamped with steady_clock as it returns, one kernel read per stamp, so
// the time a byte arrived is known to within one read.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/support/door_run.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// When the bytes after a mark began to arrive, when an awaited text was
// complete, and how many bytes that took (from the mark to the text's end).
struct Arrival {
  Clock::time_point first;
  Clock::time_point done;
  std::size_t bytes = 0;
};

class StdioCaller {
 public:
  explicit StdioCaller(long baud);
  ~StdioCaller();
  StdioCaller(const StdioCaller&) = delete;
  StdioCaller& operator=(const StdioCaller&) = delete;

  // Starts the door; returns the moment of the fork. With `argv`, starts
  // that program instead on the same kind of pty (a reference to compare
  // the door with).
  Clock::time_point start(const std::vector<std::string>& argv = {});
  // Reads until `text` has arrived in the bytes received after `mark`.
  std::optional<Arrival> await(std::string_view text, std::size_t mark,
                               std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads until a byte has arrived after `mark`.
  std::optional<Arrival> awaitAny(std::size_t mark, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads until nothing has come for `quiet`.
  void settle(std::chrono::milliseconds quiet);
  void type(std::string_view keys);
  // SIGTERM (the door's hang-up path), then SIGKILL after two seconds.
  void stop();

  // One more NAME=value for the environment of what start() runs.
  void addEnv(std::string entry) { extraEnv_.push_back(std::move(entry)); }
  // The scratch directory the door runs in.
  const std::filesystem::path& directory() const { return dir_.path(); }

  pid_t pid() const { return pid_; }
  // Run time and run-queue wait of the process so far, from
  // /proc/PID/schedstat, in nanoseconds (0 when unknown).
  struct CpuTimes {
    double runNs = 0;
    double waitNs = 0;
  };
  CpuTimes cpuTimes() const;
  const std::string& received() const { return received_; }

 private:
  // One read of the master, waiting at most `timeout`; false when nothing came.
  bool readOnce(std::chrono::milliseconds timeout);

  e2e::ScratchDir dir_{"bench"};
  int master_ = -1;
  pid_t pid_ = -1;
  std::string received_;
  Clock::time_point lastRead_{};
  bool hungUp_ = false;  // the door closed its end of the pty
  std::vector<std::string> extraEnv_;
};

// The q-quantile (0..1) of the values, by the nearest-rank method.
double quantile(std::vector<double> values, double q);

}  // namespace bench
