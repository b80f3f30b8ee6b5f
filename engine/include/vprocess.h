// The running process as other processes see it: its id, and whether another id still names a
// live process (so that files named after a process can be told stale). Every call may run on
// any thread.
#pragma once

#include <cstdint>

int64_t VSysProcessId(); // this process's id
// True while a process with id `pid` exists, also one of another user; false only when the
// system says there is none. An id that names no single process (0, negative, too large)
// counts as alive, so that nothing is taken for stale on its word.
bool VSysProcessAlive(int64_t pid);
