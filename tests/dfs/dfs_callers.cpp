/*
 * Drives real door processes by what their terminals show: it writes key presses to a pty and
 * matches phrases on the screen. A caller goes through start, play, leaveTogether and endAll in
 * that order, and what the steps learn about its round and its leaving is kept in its Caller.
 * tableOf and spreadOf stand apart and turn score-file bytes and leave times into values a test
 * can compare.
 */
#include "tests/dfs/dfs_callers.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace dfs {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + p.string());
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Sees what came and answers the list; true once the caller is done.
bool step(Caller& c, bool& listAnswered, Steady::time_point qAt) {
  const std::string screen = c.term->screen().text();
  // The phrase can stay on the screen over many calls, so the flag keeps ENTER from being sent
  // again.
  if (!listAnswered && screen.find("Hit ENTER to continue") != std::string::npos) {
    c.door->write("\r");
    listAnswered = true;
  }
  if (!c.thanked && screen.find("Thank you for using this door") != std::string::npos) {
    c.thanked = true;
    c.leaveSeconds = std::chrono::duration<double>(Steady::now() - qAt).count();
    return true;
  }
  // The error screen may be only half drawn. Until its code line is there the caller is not done,
  // and toldSaved is worked out afresh on the next call.
  if (screen.find("PROBLEM!!!!") != std::string::npos) {
    c.problem = true;
    c.toldSaved = screen.find("Your score was saved") != std::string::npos;
    const auto at = screen.find("We got an error code of:");
    if (at != std::string::npos) {
      c.errorLine = trimmed(screen.substr(at, screen.find('\n', at) - at));
      return true;  // the code line is the error screen's last
    }
  }
  return false;
}

}  // namespace

// The returned reference stays valid as more callers are added: the vector holds pointers, so
// growing it does not move a Caller.
Caller& Callers::start(const std::string& name, const fs::path& scoreDir) {
  auto c = std::make_unique<Caller>();
  c->name = name;
  c->node = static_cast<int>(callers_.size()) + 1;
  c->scoreDir = scoreDir;
  const fs::path dir = workDir_ / ("node" + std::to_string(c->node));
  std::string line5 = scoreDir.string();
  if (line5.back() != '/') line5 += '/';
  writeFile(dir / "door.cfg",
            (dir / "DOOR.SYS").string() + "\r\nThe Test BBS\r\nSam\r\nSysop\r\n" + line5 + "\r\n\r\n\r\n");
  std::vector<std::string> lines = e2e::doorSysLines();
  lines[3] = std::to_string(c->node);
  lines[9] = name;
  writeFile(dir / "DOOR.SYS", e2e::fileOf(lines, "\r\n"));
  e2e::PtyProcess::Options o;
  o.argv = {door_, (dir / "door.cfg").string(), "DOORSYS", "STDIO", "DROP=" + (dir / "DOOR.SYS").string()};
  o.workDir = dir.string();
  o.stderrToNull = false;
  c->door = std::make_unique<e2e::PtyProcess>(o);
  // The reader lambda keeps this plain pointer because `c` is emptied by the move below.
  Caller* raw = c.get();
  c->term = std::make_unique<e2e::Terminal>([raw](auto t) { return raw->door->read(t); }, false);
  callers_.push_back(std::move(c));
  return *callers_.back();
}

std::string Callers::play(Caller& c) {
  const e2e::TypeKeys keys = [&c](const std::string& k) { c.door->write(k); };
  if (!e2e::passInstructions(*c.term, keys, 30s)) return c.name + ": no menu:\n" + c.term->screen().text();
  const int points = e2e::winRoundFromMenu(*c.term, keys, 30s);
  if (points < 0) return c.name + ": no round won:\n" + c.term->screen().text();
  c.points = points;
  return "";
}

void Callers::leaveTogether(const std::vector<Caller*>& which, std::chrono::seconds timeout,
                            const std::function<void(int)>& onDone) {
  int doneCount = 0;
  std::vector<bool> listAnswered(which.size(), false), done(which.size(), false);
  const Steady::time_point qAt = Steady::now();
  for (Caller* c : which) c->door->write("Q\r");
  const auto end = qAt + timeout;
  for (;;) {
    // Rebuilt each time round without the finished callers. If only 0 and 2 remain, index is {0,
    // 2} and fds[1] belongs to which[2].
    std::vector<pollfd> fds;
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < which.size(); ++i) {
      if (done[i]) continue;
      fds.push_back({which[i]->door->masterFd(), POLLIN, 0});
      index.push_back(i);
    }
    if (fds.empty() || Steady::now() >= end) return;
    if (::poll(fds.data(), fds.size(), 50) < 0) continue;
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      const std::size_t i = index[k];
      Caller& c = *which[i];
      // Output is taken in before the hang-up test below, so a goodbye printed just before the
      // exit still counts.
      c.term->pump(0ms);
      // A vector<bool> element cannot bind to the bool& that step takes, hence the copy out and
      // back.
      bool answered = listAnswered[i];
      done[i] = step(c, answered, qAt);
      listAnswered[i] = answered;
      // A door that ended without a goodbye or an error screen is done too.
      if (!done[i] && (fds[k].revents & (POLLHUP | POLLERR)) && !c.door->running()) done[i] = true;
      if (done[i] && onDone) onDone(++doneCount);
    }
  }
}

// Goes on after a failure, so one result names each bad caller. No exit within 20 s and a nonzero
// code are reported alike.
std::string Callers::endAll() {
  std::string problems;
  for (auto& c : callers_) {
    const auto code = c->door->waitExit(20000ms);
    if (!code || *code != 0) problems += c->name + " (node " + std::to_string(c->node) + "): did not end with 0\n";
    c->term->pump(0ms);
    const std::string crash = e2e::crashMarkerIn(c->term->bytes());
    if (!crash.empty()) problems += c->name + ": " + crash + "\n";
  }
  return problems;
}

std::map<std::string, long> tableOf(const std::string& bytes, std::string& problem) {
  std::map<std::string, long> table;
  problem.clear();
  if (bytes.size() < 15 * 36) problem = "the file has " + std::to_string(bytes.size()) + " bytes";
  long previous = 0;
  for (std::size_t r = 0; r < 15 && (r + 1) * 36 <= bytes.size(); ++r) {
    // A record is 36 bytes: marker at 0, name at 1 to 25, date at 26 to 31, score at 32 to 35.
    // Record 2 starts at byte 36.
    const char* rec = bytes.data() + r * 36;
    const std::string date(rec + 26, 6);
    std::int32_t score;
    std::memcpy(&score, rec + 32, 4);  // little-endian, as this machine is
    if ((rec[0] != 'Y' && rec[0] != 'N') || date.find_first_not_of("0123456789") != std::string::npos) {
      problem = "record " + std::to_string(r + 1) + " is damaged";
    }
    if (r > 0 && score > previous) problem = "record " + std::to_string(r + 1) + " is out of order";
    previous = score;
    if (date == "000000") continue;
    std::string name(rec + 1, 25);
    name.erase(name.find_last_not_of(' ') + 1);
    // One name may hold several records: scores of 120 and 80 give 200.
    table[name] += score;
  }
  return table;
}

Spread spreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  // Takes the lower middle of an even count: 1, 2, 3, 4 gives index 1, so 2. The early return
  // above matters, as size() - 1 would wrap round with no values.
  s.median = values[(values.size() - 1) / 2];
  s.worst = values.back();
  return s;
}

}  // namespace dfs
