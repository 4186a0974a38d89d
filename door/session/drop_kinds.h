// The kinds of drop file the door understands, in one table.
//
// A row says everything about one kind: the `bbsType` text the session and
// the status line carry, the name the log gives it, the command-line
// keyword that chooses it (and whether it counts only as a whole word), the
// file name that chooses it when no keyword is given, and its reader and
// writer.
// A new format is one row here plus its reader and writer.
//
// File names are matched without regard to case (BBSes on Linux often
// write door.sys or dorinfo1.def): a name that ends the path (DOOR.SYS,
// PCBOARD.SYS, CALLINFO.BBS, DOOR32.SYS, CHAIN.TXT, SFDOORS.DAT), or, for DORINFOx.DEF, that occurs
// anywhere in the file's own name (not in the directories above it), which
// wins over an ending. No match is PCB14, the default kind.
//
// Keywords are looked for in table order and a later one overrides an
// earlier one (LOCAL together with PCB121 gives PCB121). The older
// keywords count anywhere in the command line's words; CHAIN and SFDOORS
// count only as whole words, so that an argument a BBS appends (a handle
// such as CHAINSAW) never overrides the kind the sysop gave.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace door {

enum class DropKind { Pcb14, Local, Pcb121, Pcb122, DoorSys, Rbbs, Wildcat, Door32, Chain, Sfdoors };

struct DropKindRow {
  DropKind kind;
  std::string_view bbsType;
  std::string_view name;      // for the log
  std::string_view keyword;   // "" for PCB14, which no keyword names
  bool wholeWord;             // the keyword counts only as a whole word
  std::string_view fileName;  // upper case; "" when no file name means it
  bool nameAnywhere;          // fileName may occur anywhere in the file's name
  // Reads the drop file (LOCAL: the local log-on) with the IRQ= and
  // ADDR=&H tokens, which go on to the port opening.
  void (*read)(const std::string& irqWord, const std::string& addrWord);
  // Writes the drop file back at close; null when nothing is written.
  void (*write)();
};

std::span<const DropKindRow> dropKinds();
const DropKindRow& dropKindRow(DropKind kind);
// The row whose bbsType is `bbsType`; PCB14's for an unknown text.
const DropKindRow& dropKindOf(std::string_view bbsType);
// The kind the drop file's path names.
DropKind kindFromFileName(std::string_view path);

}  // namespace door
