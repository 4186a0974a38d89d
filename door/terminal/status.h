// The sysop's status line and the caller's time keeping.
#pragma once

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
void addElapsedMinutes(int startSecond);

}  // namespace door
