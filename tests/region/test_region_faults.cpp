// Region::Load when memory runs out: every allocation of loading the sample file is made to
// fail in turn. Load fails as out of memory (or copes and reads everything), the records read
// before the failure stay consistent, and nothing leaks: once the document is gone the
// engine's live blocks are back to their count before.
#include <gtest/gtest.h>

#include <cstdio>

#include "include/vmemory.h"
#include "regiontestutil.h"
#include "tests/common/vmemfail.h"
#include "tests/file/alloctrack.h"

TEST(RegionFaults, LoadFailsCleanlyAtEveryAllocation) {
    const std::string path = std::string(ZW_SAMPLES_DIR) + "/region.clt";
    size_t regions = 0;
    {
        Region whole;
        ASSERT_TRUE(whole.Load(path.c_str()));
        regions = whole.allRegions.size();
    }
    uint32_t n = 1;
    for (;; ++n) {
        SCOPED_TRACE(n);
        const size_t baseline = alloctrack::LiveBlocks();
        bool fired = false;
        {
            Region doc;
            VMemFailNth(n);
            const bool ok = doc.Load(path.c_str());
            fired = VMemFailPending() == 0;
            VMemFailNth(0);
            if (ok) {
                EXPECT_EQ(doc.allRegions.size(), regions);
            } else {
                EXPECT_TRUE(fired);
                EXPECT_EQ(doc.GetLastError(), RegionError::OutOfMemory);
                EXPECT_STRNE(doc.GetLastErrorText(), "");
                EXPECT_LE(doc.allRegions.size(), regions);
            }
            for (Region* r : doc.allRegions)
                ASSERT_NE(r, nullptr);
            for (size_t i = 0; i < doc.transportBoxes.size(); ++i)
                EXPECT_EQ(doc.transportBoxes[i]->index, int32_t(i));
        }
        EXPECT_EQ(alloctrack::LiveBlocks(), baseline) << "a failed Load leaked";
        if (!fired) break;
        if (HasFailure()) break;
    }
    std::printf("[ faults   ] region load: %u values of N tried\n", n);
    EXPECT_GT(n, 10u);
}
