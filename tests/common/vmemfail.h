// Failure injection for the tests: the n-th allocation of the engine's entry points from now
// fails with null (and so a throwing new throws). Built on the manager's fail hook, in the
// test-only library vantor_memfail that every test program links. Process-wide; the counting
// is exact for tests that allocate on one thread.
#pragma once

#include <cstdint>

// Makes the n-th allocation from now fail (1: the next one; 0: switched off). An allocation
// is one call of VMemAlloc (and so of new, VMemRealloc growing, VMemAllocAligned) or of
// VMemTempAlloc. Fires once, then allocations succeed again.
void VMemFailNth(uint32_t n);
// Allocations left before the failure set by VMemFailNth; 0 once it fired or when off.
uint32_t VMemFailPending();
