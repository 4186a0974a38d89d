/*
 * Maps a kind of drop file to its reader and writer through one constant table, searched by enum
 * value, by bbsType text or by file name. A start-up takes the kind from the path or a keyword,
 * and the bbsType text then leads back to the row. Lookups that find nothing give the first row,
 * so PCB14 has to stay at the front.
 */
#include "door/session/drop_kinds.h"

#include <array>

#include "door/core/text.h"
#include "door/session/drop_file.h"
#include "door/session/session.h"

namespace door {

namespace {

// A local caller has no port, so both tokens are dropped here.
void readLocal(const std::string&, const std::string&) { localLogon(); }
void readPcb14(const std::string& irq, const std::string& addr) { readPcboardSys(PcbLayout::V14, irq, addr); }
void readPcb12(const std::string& irq, const std::string& addr) { readPcboardSys(PcbLayout::V12, irq, addr); }
void writePcb14() { writePcboardSys(PcbLayout::V14); }
void writePcb12() { writePcboardSys(PcbLayout::V12); }

// Table order is the keywords' precedence: a later keyword wins.
// clang-format off
constexpr std::array<DropKindRow, 10> kKinds{{
    {DropKind::Pcb14, "PCB14", "PCBOARD.SYS 14.x", "", false, "PCBOARD.SYS", false, readPcb14, writePcb14},
    {DropKind::Local, "LOCAL", "local log-on", "LOCAL", false, "", false, readLocal, nullptr},
    {DropKind::Pcb121, "PCB121", "PCBOARD.SYS 12.x", "PCB121", false, "", false, readPcb12, writePcb12},
    {DropKind::Pcb122, "PCB122", "PCBOARD.SYS 12.x", "PCB122", false, "", false, readPcb12, writePcb12},
    {DropKind::DoorSys, "DOORSYS", "DOOR.SYS", "DOORSYS", false, "DOOR.SYS", false, readDoorSys, writeDoorSys},
    {DropKind::Rbbs, "RBBS", "DORINFO", "RBBS", false, "DORINFO", true, readDorinfo, writeDorinfo},
    {DropKind::Wildcat, "WILDCAT", "CALLINFO.BBS", "WILDCAT", false, "CALLINFO.BBS", false, readCallinfoBbs, writeCallinfoBbs},
    {DropKind::Door32, "DOOR32", "DOOR32.SYS", "DOOR32", false, "DOOR32.SYS", false, readDoor32Sys, writeDoor32Sys},
    {DropKind::Chain, "CHAIN", "CHAIN.TXT", "CHAIN", true, "CHAIN.TXT", false, readChainTxt, writeChainTxt},
    {DropKind::Sfdoors, "SFDOORS", "SFDOORS.DAT", "SFDOORS", true, "SFDOORS.DAT", false, readSfdoorsDat, writeSfdoorsDat},
}};
// clang-format on

}  // namespace

std::span<const DropKindRow> dropKinds() { return kKinds; }

const DropKindRow& dropKindRow(DropKind kind) {
  for (const DropKindRow& row : kKinds)
    if (row.kind == kind) return row;
  return kKinds.front();
}

// The comparison is exact, case included.
const DropKindRow& dropKindOf(std::string_view bbsType) {
  for (const DropKindRow& row : kKinds)
    if (row.bbsType == bbsType) return row;
  return kKinds.front();
}

DropKind kindFromFileName(std::string_view path) {
  const std::string upper = upperCase(path);
  // With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the file
  // name.
  const std::string_view fileName = std::string_view(upper).substr(upper.find_last_of('/') + 1);
  DropKind kind = DropKind::Pcb14;
  for (const DropKindRow& row : kKinds)
    if (!row.fileName.empty() && !row.nameAnywhere && upper.ends_with(row.fileName)) kind = row.kind;
  // Runs second so that its match replaces an ending found above. Only the last path component is
  // searched: Dorinfo/door.sys stays DOORSYS.
  for (const DropKindRow& row : kKinds)
    if (!row.fileName.empty() && row.nameAnywhere && fileName.find(row.fileName) != std::string::npos) kind = row.kind;
  return kind;
}

}  // namespace door
