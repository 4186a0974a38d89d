// The errno mapping: what a caller and the log see for each kind of failure.
#include "door/core/program_end.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace door {
namespace {

TEST(ErrorCodeFromErrno, EachFailureGetsTheCodeWhoseAdviceFits) {
  struct Case {
    int err;
    int code;
  };
  const Case cases[] = {
      {ENOENT, 53},
      {EIO, 57},
      {ENOSPC, 61},
      {EDQUOT, 61},
      {ENAMETOOLONG, 64},
      {EMFILE, 67},
      {EACCES, 70},
      {EAGAIN, 70},
      {ENOLCK, 70},
      {ENODEV, 71},
      {EROFS, 75},
      {EISDIR, 75},
      {ENOTDIR, 76},
      // A network file system that went away: mount it again, not "a
      // directory or read-only".
      {ESTALE, 71},
      {ENOTCONN, 71},
      {EBADFD, 71},
      {ESHUTDOWN, 71},
      {ECONNRESET, 71},
      {EHOSTDOWN, 71},
      {ENETUNREACH, 71},
  };
  for (const Case& c : cases) EXPECT_EQ(errorCodeFromErrno(c.err), c.code) << "errno " << c.err;
  EXPECT_STREQ(errorMeaning(errorCodeFromErrno(ENOTCONN)), "disk not ready");
}

}  // namespace
}  // namespace door
