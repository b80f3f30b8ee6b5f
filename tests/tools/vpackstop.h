// The stop of the tests' build of vpack: the process stops until it is continued (SIGCONT),
// and its parent sees it stopped, so that a test can act at an exact point of a run.
#pragma once

#include <csignal>

inline void VPackTestStop() {
    raise(SIGSTOP);
}
