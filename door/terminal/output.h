// The one output path: everything the door shows goes to the local screen
// (window 1, or window 2 while the status line is drawn) and, when a
// caller is connected, to the caller's terminal, character by character.
#pragma once

#include <string>
#include <string_view>

namespace door {

inline constexpr int keepColor = -5;

int ansiColorCode(int pcColour);
int textAttribute(int fg, int bg);
std::string ansiColorString(int fg, int bg);

void printText(std::string_view text, int beep, int newLineCount, int colour);
std::string setColor(int fg, int bg);
void moveCursor(int row, int column);
void clearScreen();
void sendRemote(std::string_view text);
void newLines(int count);
void beep();
void emitText(std::string_view text);
void localWrite(std::string_view text, int addLineEnd);
void localSetCursor(int row, int column);
void localSetColor(int fg, int bg);
bool carrierPresent();
[[noreturn]] void carrierLost();
void waitTransmitEmpty();

}  // namespace door
