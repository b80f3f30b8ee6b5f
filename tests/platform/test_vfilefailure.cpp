// Failure reasons: each errno a file operation meets maps to the reason callers test, and the
// text shown is the system's wording when there was an errno, the reason's name otherwise.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "include/vfilefailure.h"

namespace {

TEST(VFileFailure, ErrnoMapsToReason) {
    // EIO is listed with both fallbacks: it has no reason of its own, so the caller's fallback
    // comes back, ReadError for a read and WriteError for a write. EINVAL does the same. For the
    // mapped codes the expected reason differs from the fallback, so returning the fallback would
    // fail.
    const struct {
        int err;
        VFileFailure fallback;
        VFileFailure expected;
    } cases[] = {
        {ENOENT, VFileFailure::ReadError, VFileFailure::NotFound},
        {ENOTDIR, VFileFailure::ReadError, VFileFailure::NotFound},
        {EISDIR, VFileFailure::ReadError, VFileFailure::NotRegularFile},
        {EACCES, VFileFailure::ReadError, VFileFailure::NoPermission},
        {EROFS, VFileFailure::WriteError, VFileFailure::NoPermission},
        {ENOSPC, VFileFailure::WriteError, VFileFailure::DiskFull},
        {EDQUOT, VFileFailure::WriteError, VFileFailure::DiskFull},
        {ENOMEM, VFileFailure::ReadError, VFileFailure::OutOfMemory},
        {ENAMETOOLONG, VFileFailure::ReadError, VFileFailure::NameTooLong},
        {EEXIST, VFileFailure::WriteError, VFileFailure::Exists},
        {EIO, VFileFailure::ReadError, VFileFailure::ReadError},
        {EIO, VFileFailure::WriteError, VFileFailure::WriteError},
        {EINVAL, VFileFailure::WriteError, VFileFailure::WriteError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.err));
        EXPECT_EQ(VFileFailureFromErrno(c.err, c.fallback), c.expected);
    }
}

TEST(VFileFailure, TextIsTheSystemsWordingOrTheReasonsName) {
    // The std::string makes EXPECT_EQ compare characters; two char pointers would be compared by
    // address.
    EXPECT_EQ(std::string(VFileErrorText({VFileFailure::NotFound, ENOENT})),
              std::strerror(ENOENT));
    // An errno of 0 means no system call failed, so there is no system wording and the reason's
    // own name is shown.
    EXPECT_STREQ(VFileErrorText({VFileFailure::Damaged, 0}), "damaged");
    EXPECT_STREQ(VFileErrorText({VFileFailure::NotRegularFile, 0}), "not a regular file");
}

} // namespace
