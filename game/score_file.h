// BAKORNA.SCR on disk, shared by every node of a multi-line BBS.
//
// Each use of the file (the list, the update) opens it, takes an exclusive
// lock on the whole file (an open-file-description fcntl lock, which works
// across processes, NFS and FUSE file systems, and conflicts with SCRWIPE's
// and with classic record locks), does its work and closes it again; the
// file is never held between operations.
//
// Nodes may run on several machines sharing the directory over a network
// file system, so the lock alone is not enough: after taking it a node drops
// what its own machine cached of the file (the kernel's pages and the
// network client's own copy) before it reads, and it flushes its write to
// the server (fdatasync) before it lets go. Then every read under the lock
// sees the last write of any machine.
//
// A node that finds the lock held waits in turn for it (no polling: see
// lowio/linux/bios_dos.h) within the sharing-retry budget that openDoor set
// (door::sharingRetry()): delay x 100 ms x retries x 4, so 4 s with
// openDoor's 5 and 2 and 1.2 s with the system default 3 and 1. An update
// holds the lock only for one read and one write, so a wait that long means
// something is wrong; the node then raises code 70 and the error handler
// takes over.
//
// The update writes records 1 to 15 with ONE pwrite of 540 bytes at offset
// 0, so a node killed part-way never leaves a mix of old and new records.
// Records past the end of a short file read as empty entries (the record
// SCRWIPE writes); bytes past record 15 are never read or written.
//
// Every failure throws door::DoorError with the code of its errno. The
// lock, the refresh and the flushed write are the door's rules for every
// shared file (door/session/shared_file.h).
#pragma once

#include <chrono>
#include <string>

#include "door/session/shared_file.h"
#include "game/score_table.h"

namespace game {

class LockedScoreFile {
 public:
  // Opens (creating it empty when missing) and locks the file.
  explicit LockedScoreFile(const std::string& path);

  ScoreRecords readRecords();
  void writeRecords(const ScoreRecords& records);
  // Closes the file, releasing the lock; reports a failed close (on NFS
  // that is where a lost write shows).
  void close();

 private:
  door::LockedSharedFile file_;
};

// How long a node waits for a lock held elsewhere, from the sharing-retry
// setting: delay x 100 ms x retries x 4 (4 s with openDoor's 5 and 2).
std::chrono::milliseconds lockWaitBudget();

// Records 1 to 15 of the file at `path`, read under the lock.
ScoreRecords readScoreFile(const std::string& path);

// Merges `points` for the session's player into the score file.
void updateScoreFile(float points);

}  // namespace game
