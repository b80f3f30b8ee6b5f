// A package whose logical stream crosses MAX_MAIN_FILE_SIZE: the main file is sparse up to the
// boundary, a file straddles it, and the entry table and trailer live in the ".pkx" part.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "include/vfilepackage.h"
#include "include/vpackstorage.h"
#include "vpacktest.h"

using namespace packtest;

namespace {

class SplitPackageTest : public PackFixture {
protected:
    // Writes the package through the storage: size header, one file of 300 bytes at the
    // boundary less 100, the table and trailer after it.
    void WriteSplitPackage(const std::string& path, const Bytes& data) {
        const PACKCONSTANTS& k = VGetPackageConstants();
        VPackStorage storage;
        ASSERT_TRUE(storage.Open(path.c_str(), "w+b"));
        const uint32_t offset = uint32_t(MAX_MAIN_FILE_SIZE - 100);
        storage.Seek(offset, 0);
        ASSERT_EQ(storage.Write(data.data(), 1, uint32_t(data.size())), data.size());

        PACKFILEENTRY e = {};
        std::strcpy(e.name, "edge\\straddle.bin");
        e.offset = offset;
        e.length = e.compressedLength = uint32_t(data.size());
        uint8_t stored[PACK_ENTRY_SIZE];
        uint8_t record[PACK_RECORD_MAX];
        const uint32_t recordSize = VPackPutRecord(stored, VPackEncodeEntry(e, stored), record);
        const uint32_t table = storage.Tell();
        ASSERT_EQ(storage.Write(record, 1, recordSize), recordSize);

        PACKHEADER h = {};
        h.guardLead = k.guardLead;
        h.version = PACK_VERSION;
        h.entryOffset = table ^ k.maskOffset;
        std::memcpy(h.description, PACK_DESCRIPTION_TEXT, sizeof(PACK_DESCRIPTION_TEXT));
        h.guardTail = k.guardTail;
        const int32_t count = 1;
        storage.Write(&h, 1, sizeof(h));
        storage.Write(&count, 1, 4);
        storage.Write(&h.version, 1, 4);
        const SIZEHEADER sh = {SIZE_TAG_LEAD, storage.Tell(), SIZE_TAG_TAIL};
        storage.Seek(0, 0);
        storage.Write(&sh, 1, sizeof(sh));
        ASSERT_TRUE(storage.Close());
    }
};

} // namespace

TEST_F(SplitPackageTest, ReadAppendAndRewriteAcrossTheBoundary) {
    const std::string path = Path("split.pck");
    const Bytes data = NoiseBytes(300, 77);
    WriteSplitPackage(path, data);
    ASSERT_EQ(fs::file_size(path), uint64_t(MAX_MAIN_FILE_SIZE));
    ASSERT_TRUE(fs::exists(Path("split.pkx")));

    {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, false));
        ASSERT_NE(pack.GetStorage(), nullptr);
        EXPECT_TRUE(pack.GetStorage()->HasPartFile());
        Bytes out(300);
        uint32_t size = 300;
        ASSERT_TRUE(pack.ReadFile("EDGE/straddle.bin", out.data(), &size));
        EXPECT_EQ(out, data);
        const std::string more(5000, 'm');
        ASSERT_TRUE(pack.AppendFile("after.txt", more.data(), 5000, true));
        ASSERT_TRUE(pack.RemoveFile("edge\\straddle.bin"));
        ASSERT_TRUE(pack.AppendFile("edge\\again.bin", data.data(), 300, false));
        EXPECT_TRUE(pack.Close());
    }
    EXPECT_EQ(fs::file_size(path), uint64_t(MAX_MAIN_FILE_SIZE));

    VFilePackage pack;
    ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, false));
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
    EXPECT_EQ(uint64_t(MAX_MAIN_FILE_SIZE) + fs::file_size(Path("split.pkx")), logical);
}
