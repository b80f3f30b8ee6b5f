// Helpers shared by the package tests: a fixture with a temporary directory and the file
// module's error log inside it, byte helpers, an independent builder of package bytes
// (straight from the layout, with zlib called directly) for the cases the writer never makes,
// a writer of a package split across its ".pkx" part, and a maker of rollback journals with
// fields chosen at will.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "include/vfilemodule.h"
#include "include/vfilepackage.h"
#include "include/vlog.h"
#include "include/vpackformat.h"
#include "include/vpackstorage.h"

namespace packtest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline uint32_t GetLE(const Bytes& b, size_t at) {
    uint32_t w;
    std::memcpy(&w, b.data() + at, 4);
    return w;
}

inline void PutLE(Bytes& b, size_t at, uint32_t w) {
    std::memcpy(b.data() + at, &w, 4);
}

inline void AppendLE(Bytes& b, uint32_t w) {
    b.resize(b.size() + 4);
    PutLE(b, b.size() - 4, w);
}

// zlib level 1, as the packages compress.
inline Bytes Deflate(const void* data, size_t size) {
    uLongf out = compressBound(uLong(size));
    Bytes stored(out);
    compress2(stored.data(), &out, static_cast<const Bytef*>(data), uLong(size), 1);
    stored.resize(out);
    return stored;
}

// Deterministic bytes that do not compress.
inline Bytes NoiseBytes(size_t size, uint32_t seed) {
    Bytes b(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = uint8_t(x);
    }
    return b;
}

// A file for the builder, stored as given.
struct RawFile {
    std::string name;
    Bytes stored;          // the stored bytes (already scrambled when the package is)
    uint32_t length;       // data length
    bool rawEntry = false; // store the entry as its 276 bytes
    uint32_t offset = 0;   // filled by BuildPackage (or forced with forceOffset)
    bool forceOffset = false;
    uint32_t compressedLength = UINT32_MAX; // UINT32_MAX: stored.size()
};

struct RawPackage {
    bool sizeHeader = true;
    uint32_t version = PACK_VERSION;
    uint32_t flags = 0;
    std::vector<RawFile> files;
};

// Where the builder put things.
struct RawLayout {
    uint32_t tableOffset = 0;
    std::vector<uint32_t> recordOffsets;
    uint32_t end = 0;
};

inline Bytes BuildPackage(RawPackage& pack, RawLayout* layout = nullptr) {
    const PACKCONSTANTS& k = VGetPackageConstants();
    Bytes out;
    if (pack.sizeHeader) out.resize(PACK_SIZEHEADER_SIZE);
    for (RawFile& f : pack.files) {
        if (!f.forceOffset) f.offset = uint32_t(out.size());
        out.insert(out.end(), f.stored.begin(), f.stored.end());
    }
    RawLayout lay;
    lay.tableOffset = uint32_t(out.size());
    for (const RawFile& f : pack.files) {
        PACKFILEENTRY e = {};
        std::strncpy(e.name, f.name.c_str(), sizeof(e.name) - 1);
        e.offset = f.offset;
        e.length = f.length;
        e.compressedLength =
            f.compressedLength == UINT32_MAX ? uint32_t(f.stored.size()) : f.compressedLength;
        Bytes stored = Deflate(&e, sizeof(e));
        if (f.rawEntry || stored.size() >= PACK_ENTRY_SIZE)
            stored.assign(reinterpret_cast<uint8_t*>(&e), reinterpret_cast<uint8_t*>(&e) + 276);
        const uint32_t L = uint32_t(stored.size());
        lay.recordOffsets.push_back(uint32_t(out.size()));
        AppendLE(out, L ^ k.maskOffset);
        AppendLE(out, L ^ k.maskOffset ^ k.maskCheck);
        out.insert(out.end(), stored.begin(), stored.end());
    }
    PACKHEADER h = {};
    h.guardLead = k.guardLead;
    h.version = pack.version;
    h.entryOffset = lay.tableOffset ^ k.maskOffset;
    h.flags = pack.flags;
    std::strncpy(h.description, PACK_DESCRIPTION_TEXT, sizeof(h.description) - 1);
    h.guardTail = k.guardTail;
    const uint8_t* hp = reinterpret_cast<const uint8_t*>(&h);
    out.insert(out.end(), hp, hp + sizeof(h));
    AppendLE(out, uint32_t(pack.files.size()));
    AppendLE(out, pack.version);
    lay.end = uint32_t(out.size());
    if (pack.sizeHeader) {
        PutLE(out, 0, SIZE_TAG_LEAD);
        PutLE(out, 4, lay.end);
        PutLE(out, 8, SIZE_TAG_TAIL);
    }
    if (layout) *layout = lay;
    return out;
}

// Sets the length word L of the record at `at`, with the check word that matches it.
inline void PutRecordLength(Bytes& bytes, size_t at, uint32_t L) {
    const PACKCONSTANTS& k = VGetPackageConstants();
    PutLE(bytes, at, L ^ k.maskOffset);
    PutLE(bytes, at + 4, L ^ k.maskOffset ^ k.maskCheck);
}

// Writes, through the storage, a package whose logical stream crosses MAX_MAIN_FILE_SIZE: the
// size header, then `data` as the raw file "edge\straddle.bin" at the boundary less 100 (the
// main file sparse up to it), the entry table and trailer after it in the ".pkx" part.
// Check with ASSERT_NO_FATAL_FAILURE.
inline void WriteSplitPackage(const std::string& path, const Bytes& data) {
    const PACKCONSTANTS& k = VGetPackageConstants();
    VPackStorage storage;
    ASSERT_TRUE(storage.Open(path.c_str(), "w+b"));
    const uint32_t offset = uint32_t(MAX_MAIN_FILE_SIZE - 100);
    storage.Seek(offset, 0);
    ASSERT_EQ(storage.Write(data.data(), 1, uint32_t(data.size())), data.size());

    PACKFILEENTRY e = {};
    std::snprintf(e.name, sizeof(e.name), "edge\\straddle.bin");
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

// A raw (uncompressed) file for the builder.
inline RawFile Raw(const std::string& name, const std::string& data) {
    RawFile f;
    f.name = name;
    f.stored = ToBytes(data);
    f.length = uint32_t(data.size());
    return f;
}

// The bytes of a package in the older layout (no size header) holding `files` raw, by name,
// scrambled when asked: what editors of that layout find on disk.
inline Bytes OldLayoutPackage(const std::map<std::string, std::string>& files, bool scrambled) {
    RawPackage pack;
    pack.sizeHeader = false;
    pack.flags = scrambled ? PACK_FLAG_SCRAMBLED : 0;
    for (const auto& [name, data] : files) {
        RawFile f = Raw(name, data);
        if (scrambled)
            VPackScramble(f.stored.data(), uint32_t(f.stored.size()), uint32_t(f.stored.size()));
        pack.files.push_back(f);
    }
    return BuildPackage(pack);
}

// A journal of the format the editor writes, with every field chosen by the caller and a
// checksum that holds: what a crafted journal looks like.
struct JournalFields {
    uint32_t mainLength;
    uint32_t partLength;
    uint32_t offset;
    uint32_t prefixCrc;
    uint32_t count;
    Bytes saved;
};

inline Bytes MakeJournal(const JournalFields& f) {
    Bytes j = ToBytes("VPACKJNL");
    AppendLE(j, 2);
    AppendLE(j, uint32_t(40 + f.saved.size()));
    AppendLE(j, f.mainLength);
    AppendLE(j, f.partLength);
    AppendLE(j, f.offset);
    AppendLE(j, f.prefixCrc);
    AppendLE(j, f.count);
    j.insert(j.end(), f.saved.begin(), f.saved.end());
    AppendLE(j, uint32_t(crc32(0, j.data(), uInt(j.size()))));
    return j;
}

inline uint32_t PrefixCrc(const Bytes& package, size_t n) {
    return uint32_t(crc32(0, package.data(), uInt(std::min(n, package.size()))));
}

// Every file of an open package by name, read by its entry; "<unreadable>" for one whose read
// fails.
inline std::map<std::string, std::string> ReadContents(VFilePackage& pack) {
    std::map<std::string, std::string> contents;
    for (int32_t i = 0; i < pack.GetEntryCount(); ++i) {
        VFilePackage::FILEENTRY eCopy;
        const VFilePackage::FILEENTRY* e = pack.GetEntry(i, &eCopy) ? &eCopy : nullptr;
        if (!e) continue; // a removed slot
        std::string data(e->length, '\0');
        uint32_t length = e->length;
        contents[e->name] = pack.ReadFile(*e, data.data(), &length) ? data : "<unreadable>";
    }
    return contents;
}

// A fixture with its own directory, the file module initialised on it and the error log
// written to <dir>/logs/VF.log. The package constants are the built-in set in every test.
class PackFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        // A directory of this run alone: several builds may run the same tests at once.
        std::random_device seed;
        do {
            dir_ = fs::temp_directory_path() / ("vpack-" + name + "-" + std::to_string(seed()));
        } while (!fs::create_directory(dir_));
        VSetLogDir((dir_ / "logs").c_str());
        VFileModuleInit(dir_.c_str());
        VSetPackageConstants(VDefaultPackageConstants());
    }

    void TearDown() override {
        VFileModuleFinalize();
        VSetPackageConstants(VDefaultPackageConstants());
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // The error log's text from the last MarkLog on.
    std::string Log() const {
        const Bytes all = ReadBytes(dir_ / "logs" / "VF.log");
        const std::string text(all.begin(), all.end());
        return mark_ <= text.size() ? text.substr(mark_) : text;
    }
    void MarkLog() { mark_ = ReadBytes(dir_ / "logs" / "VF.log").size(); }
    bool Logged(const std::string& message) const {
        return Log().find(message) != std::string::npos;
    }

    fs::path dir_;
    size_t mark_ = 0;
};

} // namespace packtest
