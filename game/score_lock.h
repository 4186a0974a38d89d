// The lock that keeps BAKORNA.SCR to one writer at a time: an exclusive
// fcntl lock over the whole file, which also works across NFS. Open-file-
// description locks are used where the kernel has them (they belong to the
// open file, not the process, so a second open in the same process cannot
// silently drop them); otherwise classic process locks.
//
// Header-only, so SCRWIPE shares it without linking anything of the game.
#pragma once

#include <fcntl.h>

#include <cerrno>

namespace game {

// 0 when the lock is taken, else the errno (EAGAIN or EACCES: another
// node holds it).
inline int tryLockWholeFile(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of the file, however long it grows
#ifdef F_OFD_SETLK
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  // EINVAL: a kernel or file system without open-file-description locks.
  if (errno != EINVAL) return errno;
  fl.l_pid = 0;
#endif
  return fcntl(fd, F_SETLK, &fl) == 0 ? 0 : errno;
}

inline bool lockHeldElsewhere(int err) { return err == EAGAIN || err == EACCES; }

}  // namespace game
