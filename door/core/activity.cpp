/*
 * Holds one process-wide activity record and two replaceable hooks; each setter overwrites what
 * was there, and running an empty hook does nothing.
 */
#include "door/core/activity.h"

#include "door/core/clock.h"

namespace door {

namespace {

Activity g_activity;
OpenedHook g_openedHook;
NodeReleaseHook g_nodeReleaseHook;

}  // namespace

void setActivity(std::string_view what) {
  // A fresh record says "starting" but has no time, so the empty check lets a first
  // setActivity("starting") still stamp one.
  if (g_activity.what == what && !g_activity.since.empty()) return;
  g_activity.what = std::string(what);
  g_activity.since = detail::clockText();
}

const Activity& activity() { return g_activity; }

void restoreActivity(const Activity& kept) { g_activity = kept; }

void setOpenedHook(OpenedHook hook) { g_openedHook = hook; }

void runOpenedHook() {
  if (g_openedHook) g_openedHook();
}

void setNodeReleaseHook(NodeReleaseHook hook) { g_nodeReleaseHook = hook; }

void runNodeReleaseHook() {
  if (g_nodeReleaseHook) g_nodeReleaseHook();
}

void resetActivity() {
  g_activity = Activity{};
  g_openedHook = OpenedHook{};
  g_nodeReleaseHook = NodeReleaseHook{};
}

}  // namespace door
