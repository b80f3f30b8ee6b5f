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
// Until called again with two nulls, SIGINT, SIGTERM and SIGHUP remove the files at the OS
// paths `first` and `second` (either may be null; both are copied, at most 4095 bytes each)
// and end the process with exit status 128 + the signal's number, as a shell tells a process
// the signal ended; cleared, the signals do what they did before. For one temporary and its
// part file that an interrupted run must not leave behind.
void VSysRemoveOnInterrupt(const char* first, const char* second);
// The same with no file: the signals end the process with 128 + their number, for a run that
// edits in place and leaves nothing to remove.
void VSysExitOnInterrupt();
// With `on`, SIGINT, SIGTERM and SIGHUP are only noted (VSysInterruption then gives the
// first one's number), so that a run can stop at its next step and remove what it made; a
// second one ends the process as the signal does. Off, they do what they did before.
void VSysNoteInterrupts(bool on);
int VSysInterruption(); // the signal noted, 0 while none came
