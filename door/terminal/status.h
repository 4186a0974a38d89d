// The sysop's status line and the caller's time keeping.
#pragma once

#include <chrono>

namespace door {

void drawStatusLine();
void localPadTo(int column);
// Starts the caller's clock with `minutes` granted: endMinute is the
// minute of the day now plus the grant (the minute under way counts as a
// whole one, as the BBS counted it), minutesShown and startTime follow.
void startCallerClock(float minutes);
// The caller's remaining whole minutes, 0 once the end has passed.
int minutesLeft();
void checkTimeWarnings(int minutes);
// Credits the whole minutes since `start` (a time on the monotonic clock,
// detail::monotonicNow()) to the caller: the end moves on by them and the
// BBS is told of them. Setting the clock meanwhile changes nothing.
void addElapsedMinutes(std::chrono::nanoseconds start);

}  // namespace door
