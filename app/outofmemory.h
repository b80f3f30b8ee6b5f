// The end of the program when memory runs out. The program's new and delete are the engine's
// and serve the whole process, Qt included, which does not check for null: so the throwing
// forms of new run the new handler installed here, which says so on standard error and ends
// the program at once with kOutOfMemoryExit, rather than leaving a null to crash inside Qt.
// Install it once, first thing in main, on the one thread.
#pragma once

constexpr int kOutOfMemoryExit = 4; // as the command-line tools' "memory ran out"

// The new handler: "zonewright: out of memory; the program ends (unsaved changes are lost)".
[[noreturn]] void EndOutOfMemory();
// Makes EndOutOfMemory the process's new handler.
void InstallOutOfMemoryEnd();
