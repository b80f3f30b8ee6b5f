#include "include/vcrc.h"

#include <bit>
#include <cstring>

// Slicing by 8: eight tables let one step consume a 64-bit word with eight independent
// lookups instead of eight dependent ones, with exactly the byte-wise result. Table 0 is the
// usual byte table of the reflected polynomial; table k advances a byte through k more zero
// bytes.
static_assert(std::endian::native == std::endian::little, "the word steps assume little endian");

namespace {

struct CRCTABLES {
    uint32_t t[8][256];
};

constexpr CRCTABLES MakeTables() {
    CRCTABLES tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables.t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k)
            tables.t[k][i] = (tables.t[k - 1][i] >> 8) ^ tables.t[0][tables.t[k - 1][i] & 0xFF];
    return tables;
}

constexpr CRCTABLES CRC = MakeTables();

constexpr uint64_t ONES = 0x0101010101010101ull;
constexpr uint64_t HIGHS = 0x8080808080808080ull;

inline uint32_t StepByte(uint32_t crc, unsigned char byte) {
    return (crc >> 8) ^ CRC.t[0][(crc ^ byte) & 0xFF];
}

inline uint32_t StepWord(uint32_t crc, uint64_t word) {
    word ^= crc;
    return CRC.t[7][word & 0xFF] ^ CRC.t[6][(word >> 8) & 0xFF] ^ CRC.t[5][(word >> 16) & 0xFF] ^
           CRC.t[4][(word >> 24) & 0xFF] ^ CRC.t[3][(word >> 32) & 0xFF] ^
           CRC.t[2][(word >> 40) & 0xFF] ^ CRC.t[1][(word >> 48) & 0xFF] ^ CRC.t[0][word >> 56];
}

inline unsigned char FoldByte(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? byte + 0x20 : byte;
}

// 'A'..'Z' to 'a'..'z' in all eight bytes at once. Each byte is tested on its low seven
// bits (so no carry crosses bytes) and only bytes below 0x80 qualify; capitals have bit 0x20
// clear, so setting it adds 0x20.
inline uint64_t FoldWord(uint64_t word) {
    const uint64_t low = word & ~HIGHS;
    const uint64_t atLeastA = low + 0x3F * ONES; // high bit set when low >= 'A'
    const uint64_t pastZ = low + 0x25 * ONES;    // high bit set when low > 'Z'
    const uint64_t capitals = atLeastA & ~pastZ & ~word & HIGHS;
    return word | (capitals >> 2);
}

inline bool HasZeroByte(uint64_t word) {
    return ((word - ONES) & ~word & HIGHS) != 0;
}

// One pass over a terminated text: byte steps up to an 8-byte boundary, word steps while the
// word holds no terminator, byte steps for the rest. An aligned word never crosses into
// another page, so reading the bytes past the terminator inside it is safe.
template <bool FOLD>
__attribute__((no_sanitize("address", "thread"))) uint32_t TextCRC(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    uint32_t crc = 0xFFFFFFFFu;
    for (; reinterpret_cast<uintptr_t>(p) & 7; ++p) {
        if (!*p) return ~crc;
        crc = StepByte(crc, FOLD ? FoldByte(*p) : *p);
    }
    for (;; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof(word));
        if (HasZeroByte(word)) break;
        crc = StepWord(crc, FOLD ? FoldWord(word) : word);
    }
    for (; *p; ++p)
        crc = StepByte(crc, FOLD ? FoldByte(*p) : *p);
    return ~crc;
}

} // namespace

uint32_t VStrCRC(const char* text) {
    return TextCRC<false>(text);
}

uint32_t VStrCRCNoCase(const char* text) {
    return TextCRC<true>(text);
}

uint32_t VCRC32(uint32_t crc, const void* data, size_t size) {
    if (!data) return 0;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (; size >= 8; size -= 8, p += 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof(word));
        crc = StepWord(crc, word);
    }
    for (; size; --size, ++p)
        crc = StepByte(crc, *p);
    return ~crc;
}
