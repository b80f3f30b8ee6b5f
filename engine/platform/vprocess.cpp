#include "include/vprocess.h"

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

int64_t VSysProcessId() {
    return static_cast<int64_t>(getpid());
}

bool VSysProcessAlive(int64_t pid) {
    // kill(0) and negative ids address process groups; pid_t cannot hold larger ids.
    if (pid <= 0 || pid != static_cast<int64_t>(static_cast<pid_t>(pid))) return true;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}
