// The drop-file readers (start-up) and writers (close), one pair per
// format, and the dispatch by the kind of BBS.
//
// A reader checks that the file is there, reads it, fills DoorSession,
// opens the caller's port unless the caller is local and starts the
// caller's clock. Whatever stops it (missing file, a file that ends too
// early) is shown in light red on the local screen and ends the program;
// no caller is connected yet, so nothing goes to the port.
//
// A writer re-reads the file as the BBS has it now and replaces it with
// the updated contents. A file that has gone or cannot be written is
// reported on the local screen; closing then goes on.
#pragma once

#include <string>

#include "door/session/drop_formats.h"

namespace door {

void readPcboardSys(PcbLayout layout, const std::string& irqWord, const std::string& addrWord);
void readDoorSys(const std::string& irqWord, const std::string& addrWord);
void readCallinfoBbs(const std::string& irqWord, const std::string& addrWord);
void readDorinfo(const std::string& irqWord, const std::string& addrWord);
void readDoor32Sys(const std::string& irqWord, const std::string& addrWord);
void readChainTxt(const std::string& irqWord, const std::string& addrWord);
// A path ending in XTRN.DAT that is not there (what one BBS hands an
// SFDOORS.DAT door for its drop file) reads the SFDOORS.DAT, in any case,
// in the same directory.
void readSfdoorsDat(const std::string& irqWord, const std::string& addrWord);

void writePcboardSys(PcbLayout layout);
void writeDoorSys();
void writeCallinfoBbs();
void writeDorinfo();
// DOOR32.SYS is read only: this only logs that nothing is written.
void writeDoor32Sys();
// CHAIN.TXT and SFDOORS.DAT are read only: no BBS reads them after the
// door, so the file is left as it is and the log says so.
void writeChainTxt();
void writeSfdoorsDat();

// The reader or writer for session().bbsType (drop_kinds.h; "LOCAL" has
// no writer).
void readDropFile(const std::string& irqWord, const std::string& addrWord);
void writeDropFile();

}  // namespace door
