#include "include/vpacknameindex.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

#include "include/vfilemodule.h"
#include "include/vlog.h"
#include "include/vmemory.h"
#include "platform/vvirtualmem.h"

namespace {

constexpr uint32_t kEmpty = 0;
constexpr uint32_t kRemoved = UINT32_MAX;
constexpr uint32_t kFolder = 0x200;     // in CELL::meta
constexpr uint32_t kLengthMask = 0x1FF; // a key holds at most 259 characters
constexpr uint64_t kHashSeed = 0x243F6A8885A308D3u;
constexpr uint64_t kHashMultiplier = 0x9E3779B97F4A7C15u;
// A key buffer: the longest key, and room for Key's and Hash's whole blocks past its end.
constexpr uint32_t kKeyBytes = MAX_PATH_LEN + 16;
constexpr uint32_t kLimit = MAX_PATH_LEN - 1; // characters of a name that count

// Keys are read sixteen bytes at a time while a block holds no run of separators and stays
// inside one page (reading past the terminator there is safe, as VPackNormalLength does);
// other blocks go byte by byte.
bool InOnePage(const char* p) {
    return (reinterpret_cast<uintptr_t>(p) & 4095) <= 4096 - 16;
}

// Sixteen bytes of a name as its key has them ('A'..'Z' lowered, '/' made '\\'), with a bit
// a byte for the terminator and for the separators.
struct BLOCK {
    __m128i lowered;
    uint32_t zero, separators;
};

__attribute__((no_sanitize("address", "thread"))) BLOCK ReadBlock(const char* text) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i slash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/'));
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('A' - 1)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8('Z' + 1)));
    const __m128i lowered = _mm_add_epi8(bytes, _mm_and_si128(upper, _mm_set1_epi8(32)));
    BLOCK block;
    block.lowered = _mm_or_si128(_mm_andnot_si128(slash, lowered), _mm_and_si128(slash, backslash));
    block.zero = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    block.separators = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(block.lowered, backslash)));
    return block;
}

// A table of a large page or more comes straight from the system, on large pages: lookups
// land anywhere in it, and on small pages nearly each one in a table of many megabytes misses
// the address translation cache too (memory a heap hands out again was touched on small
// pages). The bytes it takes from the system, or 0.
size_t SystemBytes(uint32_t bytes) {
    return bytes < kVirtualHugePage ? 0 : (bytes + kVirtualHugePage - 1) & ~(kVirtualHugePage - 1);
}

// A table of `bytes`, zeroed, or null.
void* AllocTable(uint32_t bytes) {
    if (const size_t system = SystemBytes(bytes)) {
        void* table = VVirtualAlloc(system, true);
        if (table) VVirtualAdviseHuge(table, system);
        return table;
    }
    void* table = VMemAlloc(bytes);
    if (table) std::memset(table, 0, bytes);
    return table;
}

void FreeTable(void* table, uint32_t bytes) {
    if (!table) return;
    if (const size_t system = SystemBytes(bytes))
        VVirtualFree(table, system);
    else
        VMemFree(table);
}

} // namespace

VPackNameIndex::~VPackNameIndex() {
    Clear();
}

void VPackNameIndex::Clear() {
    FreeTable(cells_, capacity_ * uint32_t(sizeof(CELL)));
    cells_ = nullptr;
    capacity_ = used_ = 0;
}

// The blocks that ReadBlock can take are stored whole, the bytes past the key being
// overwritten by the next block or left as they are.
__attribute__((no_sanitize("address", "thread"))) uint32_t VPackNameIndex::Key(const char* path,
                                                                               char* key) {
    uint32_t n = 0, i = 0;
    bool separator = true; // at the start, or after one: a further one adds nothing
    for (;;) {
        if (InOnePage(path + i)) {
            const BLOCK block = ReadBlock(path + i);
            uint32_t end = block.zero ? uint32_t(__builtin_ctz(block.zero)) : 16;
            if (end > kLimit - i) end = kLimit - i;
            const uint32_t separators = block.separators & ((uint32_t{1} << end) - 1);
            if (!(separators & ((separators << 1) | uint32_t{separator}))) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(key + n), block.lowered);
                n += end;
                i += end;
                if (end < 16) break;
                separator = separators >> 15;
                continue;
            }
        }
        const uint32_t stop = i + 16;
        for (; i < stop; ++i) {
            char c = path[i];
            if (!c || i >= kLimit) goto done;
            if (c == '/' || c == '\\') {
                if (!separator) key[n++] = '\\';
                separator = true;
                continue;
            }
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
            key[n++] = c;
            separator = false;
        }
    }
done:
    if (n > 0 && key[n - 1] == '\\') --n;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(key + n), _mm_setzero_si128());
    return n;
}

// While the name's first length + 1 characters need no separator dropped, its key begins
// with them: they are compared as they stand, the last one must end the name or a component.
__attribute__((no_sanitize("address", "thread"))) bool
VPackNameIndex::NameHasKey(const char* name, const char* key, uint32_t length) {
    if (length < kLimit) {
        uint32_t carry = 1; // a separator at the start is dropped
        for (uint32_t i = 0; InOnePage(name + i); i += 16) {
            const BLOCK block = ReadBlock(name + i);
            const uint32_t left = length - i; // key bytes from this block on
            const uint32_t counted = left < 16 ? (uint32_t{2} << left) - 1 : 0xFFFF;
            const uint32_t separators = block.separators & counted;
            if (separators & ((separators << 1) | carry)) break;
            const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + i));
            const uint32_t same = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(block.lowered, want)));
            if (left < 16) {
                const uint32_t below = (uint32_t{1} << left) - 1;
                return (same & below) == below && ((block.zero | separators) >> left & 1);
            }
            if (same != 0xFFFF) return false;
            carry = separators >> 15;
        }
    }
    // Out of line: the common case above needs no key buffer.
    const auto byKey =
        [](const char* name, const char* key, uint32_t length) __attribute__((noinline)) {
        char owner[kKeyBytes];
        const uint32_t ownerLength = Key(name, owner);
        return ownerLength >= length && std::memcmp(owner, key, length) == 0 &&
               (ownerLength == length || owner[length] == '\\');
    };
    return byKey(name, key, length);
}

// Eight bytes at a time, the last word cut to the key.
uint32_t VPackNameIndex::Hash(const char* key, uint32_t length) {
    uint64_t h = kHashSeed ^ length;
    for (uint32_t i = 0; i < length; i += 8) {
        uint64_t word;
        std::memcpy(&word, key + i, 8);
        if (length - i < 8) word &= ~uint64_t(0) >> (64 - 8 * (length - i));
        h = (h ^ word) * kHashMultiplier;
        h ^= h >> 32;
    }
    h *= kHashMultiplier;
    return uint32_t(h ^ (h >> 29));
}

// The probe starts at the hash's high bits (Home), the cell keeps the low ones.
uint32_t VPackNameIndex::Meta(uint32_t hash, bool folder, uint32_t length) {
    return (hash << 10) | (folder ? kFolder : 0) | length;
}

VPackNameIndex::CELL* VPackNameIndex::Lookup(const char* key, uint32_t length,
                                             uint32_t hash) const {
    if (!cells_) return nullptr;
    const uint32_t wanted = Meta(hash, false, length);
    for (uint32_t i = Home(hash);; i = i + 1 == capacity_ ? 0 : i + 1) {
        CELL& cell = cells_[i];
        if (cell.ref == kEmpty) return nullptr;
        if (cell.ref == kRemoved || (cell.meta & ~kFolder) != wanted) continue;
        // The cell's key is its entry's key, or the part of it before a separator.
        if (NameHasKey(nameOf_(context_, int32_t(cell.ref - 1)), key, length)) return &cell;
    }
}

void VPackNameIndex::Put(uint32_t ref, uint32_t meta, uint32_t hash) {
    uint32_t i = Home(hash);
    while (cells_[i].ref != kEmpty)
        i = i + 1 == capacity_ ? 0 : i + 1;
    cells_[i] = {ref, meta};
    ++used_;
}

bool VPackNameIndex::Grow(uint32_t capacity) {
    CELL* old = cells_;
    const uint32_t oldCapacity = capacity_;
    cells_ = static_cast<CELL*>(AllocTable(capacity * uint32_t(sizeof(CELL))));
    if (!cells_) {
        cells_ = old;
        return false;
    }
    capacity_ = capacity;
    used_ = 0;
    char key[kKeyBytes];
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        const CELL& cell = old[i];
        if (cell.ref == kEmpty || cell.ref == kRemoved) continue;
        Key(nameOf_(context_, int32_t(cell.ref - 1)), key);
        Put(cell.ref, cell.meta, Hash(key, cell.meta & kLengthMask));
    }
    FreeTable(old, oldCapacity * uint32_t(sizeof(CELL)));
    return true;
}

bool VPackNameIndex::Reserve(uint32_t names) {
    // A probe passes few cells while the table is at most 4/5 full. A table made for a number
    // of names holds them at 7/10 (tables that stay in the caches make lookups cheaper), and
    // one that fills up doubles.
    const uint64_t wanted = uint64_t(used_) + names;
    if (wanted * 5 <= uint64_t{capacity_} * 4) return true;
    const uint64_t capacity =
        std::max({uint64_t{16}, wanted * 10 / 7 + 1, uint64_t{capacity_} * 2});
    // The table's bytes must fit the memory manager's 32-bit sizes.
    return capacity <= (uint64_t(1) << 28) && Grow(uint32_t(capacity));
}

bool VPackNameIndex::Insert(int32_t index, bool* noMemory) {
    if (noMemory) *noMemory = false;
    const char* name = nameOf_(context_, index);
    char key[kKeyBytes];
    const uint32_t length = Key(name, key);
    if (length == 0) return true;
    uint32_t components = 1;
    for (uint32_t i = 0; i < length; ++i)
        components += key[i] == '\\';
    if (!Reserve(components)) {
        if (noMemory) *noMemory = true;
        return false;
    }
    const uint32_t ref = uint32_t(index) + 1;
    // The folders above it: a folder exists, or is made;
    // a file there is a conflict. The folders above a file all exist, so a conflict is met
    // before anything is made.
    for (uint32_t i = 0; i < length; ++i) {
        if (key[i] == '\\') {
            const uint32_t h = Hash(key, i);
            const CELL* cell = Lookup(key, i, h);
            if (cell && !(cell->meta & kFolder)) {
                LogFormat(g_pErrLog, "VFilePackage::InsertFileToDir(), Directory conflict:%s",
                          name);
                return false;
            }
            if (!cell) Put(ref, Meta(h, true, i), h);
        }
    }
    const uint32_t h = Hash(key, length);
    if (CELL* cell = Lookup(key, length, h)) {
        if (cell->meta & kFolder) return false;
        cell->ref = ref;
        return true;
    }
    Put(ref, Meta(h, false, length), h);
    return true;
}

bool VPackNameIndex::Remove(const char* path) {
    char key[kKeyBytes];
    const uint32_t length = Key(path, key);
    CELL* cell = length ? Lookup(key, length, Hash(key, length)) : nullptr;
    if (!cell || (cell->meta & kFolder)) return false;
    cell->ref = kRemoved;
    return true;
}

int32_t VPackNameIndex::Find(const char* path) const {
    char key[kKeyBytes];
    const uint32_t length = Key(path, key);
    const CELL* cell = length ? Lookup(key, length, Hash(key, length)) : nullptr;
    return cell && !(cell->meta & kFolder) ? int32_t(cell->ref - 1) : -1;
}
