#include "outofmemory.h"

#include <cstdio>
#include <cstdlib>
#include <new>

void EndOutOfMemory() {
    // Nothing here may allocate: the message is a constant, stderr has no buffer, and no
    // destructor runs on the way out.
    static const char text[] = "zonewright: out of memory; the program ends (unsaved changes "
                               "are lost)\n";
    std::fwrite(text, 1, sizeof(text) - 1, stderr);
    std::_Exit(kOutOfMemoryExit);
}

void InstallOutOfMemoryEnd() {
    std::set_new_handler(EndOutOfMemory);
}
