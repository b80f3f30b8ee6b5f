#include "include/vpacknameindex.h"

#include <cstring>

#include "include/vfilemodule.h"
#include "include/vlog.h"
#include "include/vmemory.h"

namespace {

constexpr uint32_t kEmpty = 0;
constexpr uint32_t kRemoved = UINT32_MAX;
constexpr uint32_t kFolder = 0x200;     // in CELL::meta
constexpr uint32_t kLengthMask = 0x1FF; // a key holds at most 259 characters
constexpr uint32_t kHashMask = ~uint32_t(0x3FF);
constexpr uint32_t kFnvOffset = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

} // namespace

VPackNameIndex::~VPackNameIndex() {
    Clear();
}

void VPackNameIndex::Clear() {
    VMemFree(cells_);
    cells_ = nullptr;
    capacity_ = used_ = 0;
}

uint32_t VPackNameIndex::Key(const char* path, char* key) {
    uint32_t n = 0;
    bool separator = true; // at the start, or after one: a further one adds nothing
    for (uint32_t i = 0; path[i] && i < MAX_PATH_LEN - 1; ++i) {
        char c = path[i];
        if (c == '/' || c == '\\') {
            if (!separator) key[n++] = '\\';
            separator = true;
            continue;
        }
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        key[n++] = c;
        separator = false;
    }
    if (n > 0 && key[n - 1] == '\\') --n;
    return n;
}

uint32_t VPackNameIndex::Hash(const char* key, uint32_t length) {
    uint32_t h = kFnvOffset;
    for (uint32_t i = 0; i < length; ++i)
        h = (h ^ uint8_t(key[i])) * kFnvPrime;
    return h;
}

uint32_t VPackNameIndex::Meta(uint32_t hash, bool folder, uint32_t length) {
    return (hash & kHashMask) | (folder ? kFolder : 0) | length;
}

VPackNameIndex::CELL* VPackNameIndex::Lookup(const char* key, uint32_t length,
                                             uint32_t hash) const {
    if (!cells_) return nullptr;
    const uint32_t mask = capacity_ - 1;
    const uint32_t wanted = Meta(hash, false, length);
    char owner[MAX_PATH_LEN];
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
        CELL& cell = cells_[i];
        if (cell.ref == kEmpty) return nullptr;
        if (cell.ref == kRemoved || (cell.meta & ~kFolder) != wanted) continue;
        // The cell's key is its entry's key, or the part of it before a separator.
        const uint32_t ownerLength = Key(nameOf_(context_, int32_t(cell.ref - 1)), owner);
        if (ownerLength >= length && std::memcmp(owner, key, length) == 0 &&
            (ownerLength == length || owner[length] == '\\'))
            return &cell;
    }
}

void VPackNameIndex::Put(uint32_t ref, uint32_t meta, uint32_t hash) {
    const uint32_t mask = capacity_ - 1;
    uint32_t i = hash & mask;
    while (cells_[i].ref != kEmpty)
        i = (i + 1) & mask;
    cells_[i] = {ref, meta};
    ++used_;
}

bool VPackNameIndex::Grow(uint32_t capacity) {
    CELL* old = cells_;
    const uint32_t oldCapacity = capacity_;
    cells_ = static_cast<CELL*>(VMemAlloc(capacity * uint32_t(sizeof(CELL))));
    if (!cells_) {
        cells_ = old;
        return false;
    }
    std::memset(cells_, 0, size_t(capacity) * sizeof(CELL));
    capacity_ = capacity;
    used_ = 0;
    char key[MAX_PATH_LEN];
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        const CELL& cell = old[i];
        if (cell.ref == kEmpty || cell.ref == kRemoved) continue;
        Key(nameOf_(context_, int32_t(cell.ref - 1)), key);
        Put(cell.ref, cell.meta, Hash(key, cell.meta & kLengthMask));
    }
    VMemFree(old);
    return true;
}

bool VPackNameIndex::Reserve(uint32_t names) {
    const uint64_t needed = (uint64_t(used_) + names) * 2; // at most half full
    if (needed <= capacity_) return true;
    uint64_t capacity = capacity_ ? capacity_ : 16;
    while (capacity < needed)
        capacity *= 2;
    return capacity <= (uint64_t(1) << 29) && Grow(uint32_t(capacity));
}

bool VPackNameIndex::Insert(int32_t index, bool* noMemory) {
    if (noMemory) *noMemory = false;
    const char* name = nameOf_(context_, index);
    char key[MAX_PATH_LEN];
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
    // The folders above it, each hashed as the key is read: a folder exists, or is made;
    // a file there is a conflict. The folders above a file all exist, so a conflict is met
    // before anything is made.
    uint32_t h = kFnvOffset;
    for (uint32_t i = 0; i < length; ++i) {
        if (key[i] == '\\') {
            const CELL* cell = Lookup(key, i, h);
            if (cell && !(cell->meta & kFolder)) {
                LogFormat(g_pErrLog, "VFilePackage::InsertFileToDir(), Directory conflict:%s",
                          name);
                return false;
            }
            if (!cell) Put(ref, Meta(h, true, i), h);
        }
        h = (h ^ uint8_t(key[i])) * kFnvPrime;
    }
    if (CELL* cell = Lookup(key, length, h)) {
        if (cell->meta & kFolder) return false;
        cell->ref = ref;
        return true;
    }
    Put(ref, Meta(h, false, length), h);
    return true;
}

bool VPackNameIndex::Remove(const char* path) {
    char key[MAX_PATH_LEN];
    const uint32_t length = Key(path, key);
    CELL* cell = length ? Lookup(key, length, Hash(key, length)) : nullptr;
    if (!cell || (cell->meta & kFolder)) return false;
    cell->ref = kRemoved;
    return true;
}

int32_t VPackNameIndex::Find(const char* path) const {
    char key[MAX_PATH_LEN];
    const uint32_t length = Key(path, key);
    const CELL* cell = length ? Lookup(key, length, Hash(key, length)) : nullptr;
    return cell && !(cell->meta & kFolder) ? int32_t(cell->ref - 1) : -1;
}
