// Split package storage. The main file grows to MAX_MAIN_FILE_SIZE here as a sparse file: only
// the bytes near the boundary are ever written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "include/vpackstorage.h"
#include "vpacktest.h"

using namespace packtest;

namespace {

class StorageTest : public PackFixture {
protected:
    void TearDown() override {
        storage.Close();
        PackFixture::TearDown();
    }
    VPackStorage storage;
};

} // namespace

TEST_F(StorageTest, WriteAcrossTheBoundaryGoesToThePartFile) {
    ASSERT_TRUE(storage.Open(Path("big.pck").c_str(), "w+b"));
    EXPECT_STREQ(storage.GetPartPath(), Path("big.pkx").c_str());
    const Bytes data = NoiseBytes(300, 1);
    storage.Seek(MAX_MAIN_FILE_SIZE - 100, 0);
    EXPECT_EQ(storage.Write(data.data(), 1, 300), 300u);
    EXPECT_TRUE(storage.HasPartFile());
    EXPECT_EQ(storage.GetMainSize(), MAX_MAIN_FILE_SIZE);
    EXPECT_EQ(storage.GetPartSize(), 200);
    EXPECT_EQ(storage.GetLength(), MAX_MAIN_FILE_SIZE + 200);

    Bytes back(300);
    storage.Seek(MAX_MAIN_FILE_SIZE - 100, 0);
    EXPECT_EQ(storage.Read(back.data(), 1, 300), 300u);
    EXPECT_EQ(back, data);
    ASSERT_TRUE(storage.Close());

    EXPECT_EQ(fs::file_size(Path("big.pck")), uint64_t(MAX_MAIN_FILE_SIZE));
    const Bytes part = ReadBytes(Path("big.pkx"));
    EXPECT_EQ(part, Bytes(data.begin() + 100, data.end()));
}

TEST_F(StorageTest, ExactlyFullMainFileNeedsNoPartFile) {
    ASSERT_TRUE(storage.Open(Path("full.pck").c_str(), "w+b"));
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    storage.Seek(MAX_MAIN_FILE_SIZE - 10, 0);
    EXPECT_EQ(storage.Write(ten, 1, 10), 10u);
    EXPECT_FALSE(storage.HasPartFile());
    EXPECT_FALSE(fs::exists(Path("full.pkx")));
    const uint8_t one = 42;
    EXPECT_EQ(storage.Write(&one, 1, 1), 1u);
    EXPECT_TRUE(storage.HasPartFile());
    ASSERT_TRUE(storage.Close());
    EXPECT_EQ(ReadBytes(Path("full.pkx")), Bytes{42});
}

TEST_F(StorageTest, SeekIsClampedWithAPartFileAndSetLengthRemovesIt) {
    ASSERT_TRUE(storage.Open(Path("s.pck").c_str(), "w+b"));
    const Bytes data = NoiseBytes(64, 2);
    storage.Seek(MAX_MAIN_FILE_SIZE - 32, 0);
    ASSERT_EQ(storage.Write(data.data(), 1, 64), 64u);
    ASSERT_TRUE(storage.HasPartFile());

    storage.Seek(-5, 0);
    EXPECT_EQ(storage.Tell(), 0u);
    storage.Seek(10, 2);
    EXPECT_EQ(storage.Tell(), uint32_t(MAX_MAIN_FILE_SIZE + 32));
    storage.Seek(-40, 1);
    EXPECT_EQ(storage.Tell(), uint32_t(MAX_MAIN_FILE_SIZE - 8));
    uint8_t got[16];
    EXPECT_EQ(storage.Read(got, 1, 16), 16u);
    EXPECT_EQ(std::memcmp(got, data.data() + 24, 16), 0);

    EXPECT_TRUE(storage.SetLength(uint32_t(MAX_MAIN_FILE_SIZE + 8)));
    EXPECT_EQ(storage.GetPartSize(), 8);
    EXPECT_EQ(fs::file_size(Path("s.pkx")), 8u);
    EXPECT_TRUE(storage.SetLength(1000));
    EXPECT_FALSE(storage.HasPartFile());
    EXPECT_FALSE(fs::exists(Path("s.pkx")));
    EXPECT_EQ(storage.GetLength(), 1000);
    ASSERT_TRUE(storage.Close());
    EXPECT_EQ(fs::file_size(Path("s.pck")), 1000u);
}

// Opening never makes a part file: a missing one fails in every mode and stays missing; an
// existing one is opened and left as it was. Only a write across the boundary creates it.
TEST_F(StorageTest, PartFileIsOpenedOnlyWhenItExists) {
    WriteBytes(Path("p.pck"), Bytes(16, 7));
    for (bool part : {false, true}) {
        if (part) WriteBytes(Path("p.pkx"), Bytes(8, 9));
        for (const char* mode : {"rb", "r+b"}) {
            SCOPED_TRACE(std::string(mode) + (part ? " with part" : " without part"));
            ASSERT_TRUE(storage.Open(Path("p.pck").c_str(), mode));
            EXPECT_TRUE(storage.OpenPartFile(MAX_MAIN_FILE_SIZE - 1)); // below: nothing
            EXPECT_FALSE(storage.HasPartFile());
            EXPECT_EQ(storage.OpenPartFile(MAX_MAIN_FILE_SIZE), part);
            EXPECT_EQ(storage.HasPartFile(), part);
            EXPECT_EQ(storage.GetPartSize(), part ? 8 : 0);
            EXPECT_TRUE(storage.Close());
            EXPECT_EQ(fs::exists(Path("p.pkx")), part);
        }
    }
    EXPECT_EQ(ReadBytes(Path("p.pkx")), Bytes(8, 9));
    EXPECT_EQ(ReadBytes(Path("p.pck")), Bytes(16, 7));
}

// The editing lock belongs to one open: a second open for editing, in this process too, is
// refused at once and changes nothing, while opens for reading go on; Close gives it back.
TEST_F(StorageTest, EditingLockAdmitsOneEditorAndAnyReader) {
    WriteBytes(Path("l.pck"), Bytes(32, 5));
    const std::string path = Path("l.pck");
    ASSERT_EQ(storage.OpenLocked(path.c_str(), false), VPackLockResult::Taken);
    EXPECT_TRUE(storage.IsLocked());
    for (bool create : {false, true}) {
        VPackStorage other;
        EXPECT_EQ(other.OpenLocked(path.c_str(), create), VPackLockResult::Busy);
        EXPECT_FALSE(other.IsOpen());
    }
    VPackLock lock;
    EXPECT_EQ(lock.Acquire(path.c_str()), VPackLockResult::Busy);
    EXPECT_TRUE(
        Logged("VPackLock::Acquire(), [" + path + "] is being changed by another program!"));
    VPackStorage reader;
    ASSERT_TRUE(reader.Open(path.c_str(), "rb"));
    EXPECT_FALSE(reader.IsLocked());
    EXPECT_TRUE(reader.Close());
    EXPECT_EQ(ReadBytes(path), Bytes(32, 5)) << "a refused create emptied the file";

    EXPECT_TRUE(storage.Close());
    EXPECT_EQ(lock.Acquire(path.c_str()), VPackLockResult::Taken);
    EXPECT_EQ(storage.OpenLocked(path.c_str(), false), VPackLockResult::Busy);
    lock.Release();
    ASSERT_EQ(storage.OpenLocked(path.c_str(), true), VPackLockResult::Taken);
    EXPECT_EQ(storage.GetLength(), 0) << "a create empties the file once it holds the lock";
    EXPECT_EQ(VPackStorage().OpenLocked(Path("missing.pck").c_str(), false),
              VPackLockResult::Failed);
}

TEST_F(StorageTest, PathsWithoutRoomForThePartName) {
    char out[260];
    EXPECT_TRUE(VPackStorage::MakePartPath("dir\\archive", out));
    EXPECT_STREQ(out, "dir\\archive.pkx");
    const std::string longPath = std::string(256, 'a') + ".p"; // 258 characters
    EXPECT_FALSE(VPackStorage::MakePartPath(longPath.c_str(), out));
    EXPECT_FALSE(storage.Open(longPath.c_str(), "w+b"));
    EXPECT_FALSE(storage.IsOpen());
}

TEST_F(StorageTest, ReadStopsAtTheEndOfTheFile) {
    WriteBytes(Path("short.pck"), NoiseBytes(100, 9));
    ASSERT_TRUE(storage.Open(Path("short.pck").c_str(), "rb"));
    // With the two-minute stall timeout in force this must come back at once.
    Bytes big(1 << 20);
    EXPECT_EQ(storage.Read(big.data(), 1, uint32_t(big.size())), 100u);
    EXPECT_EQ(storage.Tell(), 100u);
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 100), NoiseBytes(100, 9));
}

TEST_F(StorageTest, ReadAtReadsWhatSeekAndReadDoAndLeavesThePosition) {
    // Bytes on both sides of the boundary, still in the streams' buffers when first read.
    ASSERT_TRUE(storage.Open(Path("at.pck").c_str(), "w+b"));
    const Bytes data = NoiseBytes(300, 6);
    storage.Seek(MAX_MAIN_FILE_SIZE - 100, 0);
    ASSERT_EQ(storage.Write(data.data(), 1, 150), 150u);
    const struct {
        int64_t offset;
        uint32_t n;
    } cases[] = {{MAX_MAIN_FILE_SIZE - 100, 150},
                 {MAX_MAIN_FILE_SIZE - 100, 60},
                 {MAX_MAIN_FILE_SIZE, 50},
                 {MAX_MAIN_FILE_SIZE - 30, 500},
                 {MAX_MAIN_FILE_SIZE + 50, 10},
                 {MAX_MAIN_FILE_SIZE + 400, 10},
                 {0, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.offset << ", " << c.n << " bytes");
        Bytes at(c.n, 0xEE), read(c.n, 0xEE);
        const uint32_t position = storage.Tell();
        const uint32_t got = storage.ReadAt(c.offset, at.data(), c.n);
        EXPECT_EQ(storage.Tell(), position);
        storage.Seek(c.offset, 0);
        EXPECT_EQ(got, storage.Read(read.data(), 1, c.n));
        EXPECT_EQ(at, read);
        storage.Seek(position, 0);
    }
    // A write after a positional read lands where the stream stood.
    EXPECT_EQ(storage.ReadAt(0, nullptr, 0), 0u);
    ASSERT_EQ(storage.Write(data.data() + 150, 1, 150), 150u);
    Bytes back(300);
    EXPECT_EQ(storage.ReadAt(MAX_MAIN_FILE_SIZE - 100, back.data(), 300), 300u);
    EXPECT_EQ(back, data);
    ASSERT_TRUE(storage.Close());
    EXPECT_EQ(ReadBytes(Path("at.pkx")), Bytes(data.begin() + 100, data.end()));
}

TEST_F(StorageTest, WritesAndReadsFollowOneAnotherInPlace) {
    // Appends one after another go out without seeks between them; a seek to where the stream
    // stands, and a read straight after a write, still find the right bytes.
    const Bytes base = NoiseBytes(100, 2);
    WriteBytes(Path("mixed.pck"), base);
    ASSERT_TRUE(storage.Open(Path("mixed.pck").c_str(), "r+b"));
    const Bytes ten(10, 0x55);
    storage.Seek(0, 0);
    ASSERT_EQ(storage.Write(ten.data(), 1, 10), 10u);
    storage.Seek(10, 0);
    ASSERT_EQ(storage.Write(ten.data(), 1, 10), 10u);
    Bytes next(10);
    EXPECT_EQ(storage.Read(next.data(), 1, 10), 10u);
    EXPECT_EQ(next, Bytes(base.begin() + 20, base.begin() + 30));
    EXPECT_EQ(storage.Tell(), 30u);
    ASSERT_EQ(storage.Write(ten.data(), 1, 10), 10u);
    ASSERT_TRUE(storage.Close());
    Bytes want = base;
    std::fill(want.begin(), want.begin() + 20, 0x55);
    std::fill(want.begin() + 30, want.begin() + 40, 0x55);
    EXPECT_EQ(ReadBytes(Path("mixed.pck")), want);
}

TEST_F(StorageTest, WhatIsNotARegularFileIsRefusedAtOpen) {
    // A folder, a FIFO (which would wait for a writer) and a device, in every opening mode
    // that reads an existing file.
    fs::create_directories(Path("folder.pck"));
    ASSERT_EQ(mkfifo(Path("fifo.pck").c_str(), 0600), 0);
    ASSERT_EQ(mknod(Path("null.pck").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    for (const char* name : {"folder.pck", "fifo.pck", "null.pck"}) {
        SCOPED_TRACE(name);
        const int err = std::string(name) == "folder.pck" ? EISDIR : 0;
        EXPECT_FALSE(storage.Open(Path(name).c_str(), "rb"));
        EXPECT_EQ(storage.LastError().failure, VFileFailure::NotRegularFile);
        EXPECT_EQ(storage.LastError().sysErrno, err);
        EXPECT_EQ(storage.OpenLocked(Path(name).c_str(), false), VPackLockResult::Failed);
        EXPECT_EQ(storage.LastError().failure, VFileFailure::NotRegularFile);
        EXPECT_FALSE(storage.IsOpen());
    }
}

TEST_F(StorageTest, APermanentRefusalIsNotTriedAgain) {
    // A folder taken as a stream refuses every read with EISDIR: the transfer ends at once
    // with that reason, long before the stall timeout that would say "Read ERROR".
    fs::create_directories(Path("folder"));
    std::FILE* folder = std::fopen(Path("folder").c_str(), "rb");
    ASSERT_NE(folder, nullptr);
    Bytes read(100);
    VFileError error;
    MarkLog();
    EXPECT_EQ(ReadChunked(read.data(), 100, folder, &error), 0u);
    EXPECT_EQ(error.failure, VFileFailure::NotRegularFile);
    EXPECT_EQ(error.sysErrno, EISDIR);
    EXPECT_FALSE(Logged("Read ERROR"));
    std::fclose(folder);
}

TEST_F(StorageTest, ChunkedTransfersAcrossManyChunks) {
    std::FILE* file = std::fopen(Path("chunks.bin").c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    const Bytes data = NoiseBytes(3 * VPACK_CHUNK_SIZE + 17, 4);
    EXPECT_EQ(WriteChunked(data.data(), uint32_t(data.size()), file), data.size());
    std::rewind(file);
    Bytes back(data.size());
    EXPECT_EQ(ReadChunked(back.data(), uint32_t(back.size()), file), data.size());
    EXPECT_EQ(back, data);
    EXPECT_EQ(ReadChunked(nullptr, 10, file), 0u);
    EXPECT_EQ(ReadChunked(back.data(), 10, nullptr), 0u);
    std::fclose(file);
}

TEST_F(StorageTest, FailedWritesAreSeen) {
    // /dev/full takes the open and refuses every byte.
    VPackSetStallTimeout(0);
    ASSERT_TRUE(storage.Open("/dev/full", "wb"));
    const Bytes data(8192, 1);
    storage.Write(data.data(), 1, uint32_t(data.size()));
    EXPECT_FALSE(storage.Flush());
    EXPECT_TRUE(storage.HadWriteError());
    VPackSetStallTimeout(VPACK_STALL_TIMEOUT);
}
