// Rollback journals from any bytes: the input, after one choice byte, is the journal found
// beside a package of the older layout. Odd choices make the input's header whole first (the
// magic, format, own length, the CRC of the package's bytes before the chosen offset and the
// checksum), so that the bounds are reached. Recovery must never make a part file, never
// change the package unless the journal names it, and then write inside its old length only;
// a reader afterwards sees either the package or the journal's version of it.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzzutil.h"
#include "include/vfilemodule.h"
#include "include/vfilepackage.h"
#include "include/vpackjournal.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool ok) {
    if (!ok) std::abort();
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t GetLE(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

void PutLE(Bytes& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(value >> (8 * i));
}

// A package of the older layout: one made here, its size header's tags cleared, so that its
// end is the end of the file and its first bytes are unused.
const Bytes& OlderPackage() {
    static const Bytes bytes = [] {
        const std::string path = fuzzutil::ScratchPath("made.pck");
        VFilePackage pack;
        Check(pack.Open(path.c_str(), "", PACK_CREATE_NEW, false));
        Check(pack.AppendFile("a.txt", "alpha", 5, false));
        const std::string data(700, 'b');
        Check(pack.AppendFile("dir\\b.bin", data.data(), uint32_t(data.size()), true));
        Check(pack.Close());
        Bytes b = ReadAll(path);
        std::memset(b.data(), 0, 12);
        return b;
    }();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        VFileModuleInit(fuzzutil::ScratchDir().c_str());
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    const Bytes& package = OlderPackage();
    const std::string path = fuzzutil::ScratchPath("old.pck");
    const std::string journalPath = path + "-journal";
    const std::string partPath = fuzzutil::ScratchPath("old.pkx");
    Bytes journal(data + 1, data + size);
    if ((data[0] & 1) && journal.size() >= 40) {
        std::memcpy(journal.data(), "VPACKJNL", 8);
        PutLE(journal, 8, 2);
        PutLE(journal, 12, uint32_t(journal.size()));
        const uint32_t offset = GetLE(journal, 24);
        if (offset <= package.size())
            PutLE(journal, 28, uint32_t(crc32(0, package.data(), uInt(offset))));
        if (data[0] & 2) PutLE(journal, 32, uint32_t(journal.size() - 40));
        PutLE(journal, journal.size() - 4,
              uint32_t(crc32(0, journal.data(), uInt(journal.size() - 4))));
    }
    Check(fuzzutil::WriteFile(path, package.data(), package.size()));
    Check(fuzzutil::WriteFile(journalPath, journal.data(), journal.size()));

    // A reader first: it changes nothing at all.
    {
        VFilePackage reader;
        if (reader.Open(path.c_str(), "", PACK_OPEN_READ_ONLY, false)) reader.Close();
        Check(ReadAll(path) == package && ReadAll(journalPath) == journal);
    }
    VPackRecovery outcome;
    VPackRecover(path.c_str(), false, false, &outcome);
    std::error_code ec;
    Check(!std::filesystem::exists(partPath, ec));
    const Bytes now = ReadAll(path);
    if (outcome == VPackRecovery::RolledBack) {
        const uint32_t offset = GetLE(journal, 24);
        Check(now.size() == GetLE(journal, 16) && offset <= package.size());
        Check(std::memcmp(now.data(), package.data(), offset) == 0);
        Check(std::memcmp(now.data() + offset, journal.data() + 36, now.size() - offset) == 0);
    } else {
        Check(now == package);
    }
    std::filesystem::remove(journalPath, ec);
    return 0;
}
