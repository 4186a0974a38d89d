// Callers leaving on nodes that share the score directory: a local
// directory, and a GlusterFS volume mounted twice (two machines), in the
// same run. Q to the game's goodbye ("Thank you for using this door"),
// median and worst, for 64 callers leaving at once (32 per mount on the
// volume) and for one caller alone. Also counts the points lost and the
// error screens seen.
//
//   dfs_bench [--door PATH] [RUNS] [VOLUME OPTIONS...]
//
// The volume gets the README's settings ("client.strict-locks on") unless
// options are given ("-" alone: the volume's defaults). --door runs another
// bakorna (an older build, for a before-and-after). Needs root,
// /dev/fuse and GlusterFS; without them only the local figures come.
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tests/dfs/dfs_callers.h"
#include "tests/dfs/gluster_volume.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::vector<double> seconds;
  long pointsLost = 0;
  int errorScreens = 0;
};

std::string readFile(const fs::path& p) {
  FILE* f = std::fopen(p.c_str(), "rb");
  std::string s;
  if (!f) return s;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

void scrwipe(const fs::path& dir) {
  fs::create_directories(dir);
  const std::string cmd = "cd '" + dir.string() + "' && echo | '" SCRWIPE_BIN "' >/dev/null";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("scrwipe failed in " + dir.string());
}

// `count` callers with 15 shared names, caller i on dirs[i % dirs.size()],
// play and then leave at once. `server` is where the file is read back.
std::string door = BAKORNA_BIN;

void run(const std::vector<fs::path>& dirs, const fs::path& server, int count, Outcome& out) {
  scrwipe(dirs[0]);
  testsupport::ScratchDir work{"dfs-bench"};
  dfs::Callers callers(work.path(), door);
  std::vector<dfs::Caller*> all;
  std::map<std::string, long> expected;
  for (int i = 0; i < count; ++i) {
    all.push_back(&callers.start("Bench " + std::to_string(i % 15 + 10), dirs[i % dirs.size()]));
  }
  for (dfs::Caller* c : all) {
    const std::string problem = dfs::Callers::play(*c);
    if (!problem.empty()) throw std::runtime_error(problem);
    expected[c->name] += c->points;
  }
  dfs::Callers::leaveTogether(all, std::chrono::seconds(120));
  for (const dfs::Caller* c : all) {
    if (c->thanked) out.seconds.push_back(c->leaveSeconds);
    if (c->problem) ++out.errorScreens;
  }
  std::string problem;
  const auto table = dfs::tableOf(readFile(server / "BAKORNA.SCR"), problem);
  for (const auto& [name, points] : expected) {
    const auto it = table.find(name);
    out.pointsLost += points - (it == table.end() ? 0 : it->second);
  }
  (void)callers.endAll();
}

void report(const std::string& where, int count, int runs, const Outcome& o) {
  const dfs::Spread s = dfs::spreadOf(o.seconds);
  std::cout << (door == BAKORNA_BIN ? "" : door + ": ") << where << ", " << count
            << (count == 1 ? " caller" : " callers at once") << ", " << runs << " runs: Q to goodbye median "
            << s.median << " s, worst " << s.worst << " s; points lost " << o.pointsLost << ", error screens "
            << o.errorScreens << "\n";
  std::cout << "result: Q to goodbye, " << count << (count == 1 ? " caller, " : " at once, ") << where << " | median "
            << s.median << " s, worst " << s.worst << " s | - | lost " << o.pointsLost << ", errors " << o.errorScreens
            << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--door") {
    door = argv[2];
    argv += 2;
    argc -= 2;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<std::string> options = {"client.strict-locks on"};
  if (argc > 2) {
    options.clear();
    for (int i = 2; i < argc; ++i) {
      if (std::string(argv[i]) != "-") options.push_back(argv[i]);
    }
  }
  // The volume first: its namespaces must be entered before anything else.
  std::string why = dfs::GlusterVolume::unavailableReason();
  dfs::GlusterVolume volume(options);
  if (why.empty()) why = volume.start();

  testsupport::ScratchDir local{"dfs-bench-local"};
  for (int count : {1, 64}) {
    Outcome o;
    for (int r = 0; r < runs; ++r) run({local.path() / "scores"}, local.path() / "scores", count, o);
    report("local directory", count, runs, o);
  }
  if (!why.empty()) {
    std::cout << "GlusterFS figures skipped: " << why << "\n";
    return 0;
  }
  std::string settings;
  for (const std::string& o : options) settings += (settings.empty() ? "" : ", ") + o;
  const std::string where = "GlusterFS, two mounts (" + (settings.empty() ? std::string("defaults") : settings) + ")";
  for (int count : {1, 64}) {
    Outcome o;
    for (int r = 0; r < runs; ++r) {
      const std::string name = "run" + std::to_string(count) + "-" + std::to_string(r);
      run({volume.mount(0) / name, volume.mount(1) / name}, volume.brick() / "b" / name, count, o);
    }
    report(where, count, runs, o);
  }
  return 0;
}
