#include "door/core/program_end.h"

#include <cerrno>

namespace door {

// Linux errno -> the door's numeric error codes. A lock held by another
// node (EAGAIN/EWOULDBLOCK/EACCES from fcntl) counts as "permission denied"
// (70), the code the score-file retry looks for.
int errorCodeFromErrno(int err) {
  switch (err) {
    case ENOENT: return errc::FileNotFound;
    case EIO: return errc::DeviceIo;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return errc::DiskFull;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return errc::BadFileName;
    case EMFILE:
    case ENFILE: return errc::TooManyFiles;
    case EACCES:
    case EPERM:
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
    case EDEADLK:
    case ENOLCK: return errc::PermissionDenied;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    // A network file system that went away: a stale handle, a FUSE daemon
    // or server that is gone (the mount has to be made again).
    case ESTALE:
    case ENOTCONN:
    case EBADFD:
    case ESHUTDOWN:
    case ECONNABORTED:
    case ECONNRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH: return errc::DiskNotReady;
    case EROFS:
    case EISDIR:
    case ELOOP: return errc::PathFileAccess;
    case ENOTDIR: return errc::PathNotFound;
    default: return errc::PathFileAccess;
  }
}

const char* errorMeaning(int code) {
  switch (code) {
    case errc::FileNotFound: return "file not found";
    case errc::DeviceIo: return "device input/output error";
    case errc::DiskFull: return "disk full";
    case errc::PastEndOfFile: return "input past end of file";
    case errc::BadFileName: return "bad file name";
    case errc::TooManyFiles: return "too many files";
    case errc::PermissionDenied: return "permission denied (the file is held by another process)";
    case errc::DiskNotReady: return "disk not ready";
    case errc::MediaError: return "disk media error";
    case errc::PathFileAccess: return "path or file access error";
    case errc::PathNotFound: return "path not found";
    default: return "unknown error";
  }
}

}  // namespace door
