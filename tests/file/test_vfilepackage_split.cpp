// A package whose logical stream crosses MAX_MAIN_FILE_SIZE: the main file is sparse up to the
// boundary, a file straddles it, and the entry table and trailer live in the ".pkx" part.
#include <gtest/gtest.h>

#include <string>

#include "include/vfilepackage.h"
#include "include/vpackstorage.h"
#include "vpacktest.h"

using namespace packtest;

using SplitPackageTest = PackFixture;

// Builds a package whose data runs over the end of the main file, edits it, and reads it back
// through a second open. The first open reads the straddling file, appends two files and removes
// the original, and Close saves the result. The reopened package must then give the same bytes,
// with the main file still at its limit and all growth in the second part.
TEST_F(SplitPackageTest, ReadAppendAndRewriteAcrossTheBoundary) {
    const std::string path = Path("split.pck");
    const Bytes data = NoiseBytes(300, 77);
    ASSERT_NO_FATAL_FAILURE(WriteSplitPackage(path, data));
    ASSERT_EQ(fs::file_size(path), uint64_t(MAX_MAIN_FILE_SIZE));
    ASSERT_TRUE(fs::exists(Path("split.pkx")));

    {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, false));
        ASSERT_NE(pack.GetStorage(), nullptr);
        EXPECT_TRUE(pack.GetStorage()->HasPartFile());
        Bytes out(300);
        uint32_t size = 300;
        // Case and slash differ from the name removed below, yet both spellings must reach the
        // same entry.
        ASSERT_TRUE(pack.ReadFile("EDGE/straddle.bin", out.data(), &size));
        EXPECT_EQ(out, data);
        const std::string more(5000, 'm');
        ASSERT_TRUE(pack.AppendFile("after.txt", more.data(), 5000, true));
        ASSERT_TRUE(pack.RemoveFile("edge\\straddle.bin"));
        ASSERT_TRUE(pack.AppendFile("edge\\again.bin", data.data(), 300, false));
        EXPECT_TRUE(pack.Close());
    }
    // The main file is already full, so new data, table and trailer may not change its size.
    EXPECT_EQ(fs::file_size(path), uint64_t(MAX_MAIN_FILE_SIZE));

    VFilePackage pack;
    ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, false));
    // One original entry plus two appended, less the one removed.
    EXPECT_EQ(pack.GetEntryCount(), 2);
    std::string more(5000, '\0');
    uint32_t size = 5000;
    ASSERT_TRUE(pack.ReadFile("after.txt", more.data(), &size));
    EXPECT_EQ(more, std::string(5000, 'm'));
    Bytes out(300);
    size = 300;
    ASSERT_TRUE(pack.ReadFile("edge\\again.bin", out.data(), &size));
    EXPECT_EQ(out, data);
    EXPECT_FALSE(pack.IsFileExist("edge\\straddle.bin"));
    const uint64_t logical = pack.GetSizeHeader().size;
    EXPECT_TRUE(pack.Close());
    // The size header counts the logical stream, which is the full main file followed by the whole
    // part file.
    EXPECT_EQ(uint64_t(MAX_MAIN_FILE_SIZE) + fs::file_size(Path("split.pkx")), logical);
}
