// A shared library whose static objects allocate and release with new/delete at the two ends
// of the process: its constructors run before the program's own, its destructors after the
// memory manager has shut down. It does not link the engine: new, delete and the manager's
// entry points it calls are the program's.
#include "include/vmemory.h"

#include <cstdlib>
#include <cstring>

namespace {

// Constant-initialised, so its destructor is registered before anything has allocated and
// runs after the manager's shut-down.
struct LateRelease {
    char* block = nullptr;
    ~LateRelease() {
#if !VANTOR_SYSTEM_HEAP
        if (!VMemIsShutDown()) std::_Exit(3); // the order this test relies on did not hold
#endif
        delete[] block; // must be ignored: its page went back with the manager
        char* late = new char[300];
        if (!late) std::_Exit(4);
        std::memset(late, 0x4C, 300);
        delete[] late;
        int* one = new int(7);
        if (!one || *one != 7) std::_Exit(5);
        delete one;
    }
};
LateRelease g_late;

struct EarlyAllocation {
    int* block;
    EarlyAllocation() : block(new int[5]) {
        g_late.block = new char[20];
        if (block) block[0] = 42;
    }
    ~EarlyAllocation() { delete[] block; }
};
EarlyAllocation g_early;

} // namespace

void* NewDeleteLibEarlyBlock() {
    return g_early.block;
}
