// Several nodes at once, for the tests of files every node shares: each
// node is a child process on real time (a simulated clock would let it
// give up its lock wait at once), held at a barrier until all are forked,
// so their work overlaps as much as it can.
#pragma once

#include <functional>
#include <map>

namespace door::testing {

// Forks `nodes` children (numbered from 1). Each installs a real clock and
// wait on the platform it inherited, waits for the others, then exits with
// work(node). Returns each node's exit status (-1 when it did not exit).
std::map<int, int> runNodesAtOnce(int nodes, const std::function<int(int node)>& work);

}  // namespace door::testing
