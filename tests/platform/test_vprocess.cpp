// The process calls: a reaped child is gone, this process and ids that name no one process
// count as alive, and a stopped process is seen stopped by its parent until continued.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "include/vprocess.h"
#include "tests/tools/vpackstop.h"

namespace {

TEST(VProcess, AliveUntilReaped) {
    EXPECT_EQ(VSysProcessId(), int64_t(getpid()));
    EXPECT_TRUE(VSysProcessAlive(VSysProcessId()));
    for (const int64_t id : {int64_t(0), int64_t(-1), int64_t(1) << 40})
        EXPECT_TRUE(VSysProcessAlive(id)) << id;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(VSysProcessAlive(child));
}

TEST(VProcess, StopWaitsForContinue) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        VPackTestStop();
        _exit(7);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    EXPECT_TRUE(WIFSTOPPED(status));
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

} // namespace
