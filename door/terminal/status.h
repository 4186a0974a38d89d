// The sysop's status line and the caller's time keeping.
#pragma once

namespace door {

void drawStatusLine();
void localPadTo(int column);
int minutesLeft();
void checkTimeWarnings(int minutes);
void addElapsedMinutes(int startSecond);

}  // namespace door
