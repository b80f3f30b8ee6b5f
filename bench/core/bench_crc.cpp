// The string CRCs against zlib's crc32 on file names of 16 to 64 bytes. zlib needs the length
// first, and for the folded form a folded copy, as a caller of it would do. Counted by
// instructions too (benchcounted.h).
#include "include/vcrc.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "benchcounted.h"

namespace {

const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        static const char CHARS[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_\\.";
        std::mt19937 random(936);
        std::uniform_int_distribution<int> length(16, 64);
        std::uniform_int_distribution<int> pick(0, int(sizeof(CHARS)) - 2);
        std::vector<std::string> n(1024);
        for (std::string& name : n) {
            const int size = length(random);
            for (int i = 0; i < size; ++i)
                name.push_back(CHARS[pick(random)]);
        }
        return n;
    }();
    return names;
}

// One step: every name hashed once.
template <uint32_t (*CRC)(const char*)> struct HashNames {
    void Step() {
        uint32_t sum = 0;
        for (const std::string& name : Names())
            sum += CRC(name.c_str());
        benchmark::DoNotOptimize(sum);
    }
};

uint32_t ZlibPlain(const char* name) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(name), uInt(strlen(name))));
}

uint32_t ZlibFolded(const char* name) {
    char folded[260];
    size_t n = 0;
    for (; name[n] && n < sizeof(folded); ++n)
        folded[n] = name[n] >= 'A' && name[n] <= 'Z' ? char(name[n] + 0x20) : name[n];
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(folded), uInt(n)));
}

const bool registered = [] {
    AddCounted<HashNames<VStrCRC>>("crc_name/vantor", 200);
    AddCounted<HashNames<ZlibPlain>>("crc_name/zlib", 200);
    AddCounted<HashNames<VStrCRCNoCase>>("crc_name_nocase/vantor", 200);
    AddCounted<HashNames<ZlibFolded>>("crc_name_nocase/zlib", 200);
    return true;
}();

} // namespace
