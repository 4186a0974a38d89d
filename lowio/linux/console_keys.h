// From the sysop's terminal keys to PC keyboard keys.
//
// ncurses, with keypad mode on, turns the escape sequences that a terminal
// sends for its function and cursor keys into KEY_* codes, using the
// terminal's terminfo entry. The door expects what a PC keyboard gives:
// one character for an ordinary key, or NUL followed by the scan code for
// an extended key (F1..F10 = 59..68, Alt-X = 45, ...). This module is the
// translation, kept free of any terminal so tests can feed it the codes
// each kind of terminal produces.
//
// Alt keys: xterm (with metaSendsEscape), tmux, screen and the Linux
// console send Alt-x as ESC followed by "x". ncurses hands the ESC over
// after its ESC delay (about 50 ms) and keeps the "x" for the next read, so
// the console reads everything that is waiting in one drain and an ESC
// directly followed by a letter, digit or punctuation key in the same drain
// is that Alt key; an ESC with nothing behind it is the ESC key.
//
// Terminfo entries do not always match what a terminal really sends (a
// Linux console with TERM=xterm, rxvt's F1..F4, Home/End variants). The
// table of extra sequences lists those; the console registers each one that
// the terminal's entry does not already know (define_key).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lowio::host {

// One key as ncurses' wget_wch reports it.
struct CursesKey {
  bool function = false;  // true: code is a KEY_* value; false: a character
  int code = 0;           // the KEY_* value, or the character's code point
};

// The PC key string of one key on its own; "" when it has no PC meaning.
std::string pcKeyFor(CursesKey key);

// The PC keys of the keys read in one drain of the terminal, in order,
// with ESC + key combined into Alt keys. Keys without a PC meaning vanish.
std::vector<std::string> decodeKeys(std::span<const CursesKey> keys);

// An escape sequence that some terminal sends, and the KEY_* code it means.
struct ExtraKeySequence {
  std::string_view sequence;
  int keyCode;
};

std::span<const ExtraKeySequence> extraKeySequences();

}  // namespace lowio::host
