// A small look at the engine's memory manager: allocates a spread of sizes and prints the
// size classes that now hold pages.
#include "include/vmemory.h"

#include <cstdio>
#include <vector>

int main() {
    std::vector<void*> blocks;
    for (uint32_t size = 0; size <= 2048; size += 7)
        blocks.push_back(VMemAlloc(size));
    std::printf("%-6s %-10s %-12s %-11s\n", "class", "block", "total", "free");
    for (int k = 0; k < 64; ++k) {
        uint32_t blockSize = 0, total = 0, free = 0;
        VMemGetSmallStats(k, &blockSize, &total, &free);
        if (total)
            std::printf("%-6d %-10u %-12u %-11u\n", k, blockSize, total, free);
    }
    for (void* p : blocks)
        VMemFree(p);
    return 0;
}
