#include "common/vmemtemp.h"

#include "common/vmemsmall.h"
#include "include/vcslock.h"

namespace {
constexpr uint32_t RoundUp16(uint32_t n) {
    return (n + 15) & ~15u;
}
char* DataOf(TEMPBLOCK* piece) {
    return reinterpret_cast<char*>(piece) + kTempHeaderSize;
}
} // namespace

VMemTemp::VMemTemp(VMemSmall& general, uint32_t regionSize)
    : general_(general), regionSize_(regionSize & ~15u) {}

VMemTemp::~VMemTemp() {
    Release();
}

bool VMemTemp::SetUp() {
    if (regionSize_ <= kTempHeaderSize) return false;
    base_ = static_cast<TEMPBLOCK*>(general_.Allocate(regionSize_));
    if (!base_) return false;
    base_->size = static_cast<int32_t>(regionSize_ - kTempHeaderSize);
    base_->prev = nullptr;
    base_->next = nullptr;
    rover_ = base_;
    ready_ = true;
    return true;
}

TEMPBLOCK* VMemTemp::FirstFree(TEMPBLOCK* from) {
    for (TEMPBLOCK* piece = from; piece; piece = piece->prev)
        if (piece->size >= 0) return piece;
    for (TEMPBLOCK* piece = from; piece; piece = piece->next)
        if (piece->size >= 0) return piece;
    return nullptr;
}

// The rover is taken on an exact fit; any other piece must be strictly larger than n.
TEMPBLOCK* VMemTemp::FindFit(uint32_t n) const {
    if (rover_->size >= 0 && n <= static_cast<uint32_t>(rover_->size)) return rover_;
    for (TEMPBLOCK* piece = rover_->prev; piece; piece = piece->prev)
        if (piece->size >= 0 && static_cast<uint32_t>(piece->size) > n) return piece;
    for (TEMPBLOCK* piece = rover_->next; piece; piece = piece->next)
        if (piece->size >= 0 && static_cast<uint32_t>(piece->size) > n) return piece;
    return nullptr;
}

void* VMemTemp::Fallback(uint32_t n) {
    return general_.Allocate(n);
}

void* VMemTemp::Allocate(uint32_t n) {
    VCSLock lock(&cs_);
    if (!ready_ && !SetUp()) return nullptr;
    ++allocCalls_;
    if (n == 0 || n > regionSize_ - kTempHeaderSize || !rover_) return Fallback(n);
    TEMPBLOCK* piece = FindFit(n);
    if (!piece) return Fallback(n);

    // Sizes count whole 16-byte steps, so a piece released next to free ones merges back exactly.
    const uint32_t rounded = RoundUp16(n);
    piece->size = -static_cast<int32_t>(rounded);
    char* const end = piece->next ? reinterpret_cast<char*>(piece->next)
                                  : reinterpret_cast<char*>(base_) + regionSize_;
    char* const split = DataOf(piece) + rounded;
    if (split + kTempHeaderSize >= end) {
        // No room for another piece: this one keeps the spare bytes.
        rover_ = FirstFree(piece);
    } else {
        TEMPBLOCK* rest = reinterpret_cast<TEMPBLOCK*>(split);
        rest->size = static_cast<int32_t>(end - split - kTempHeaderSize);
        rest->prev = piece;
        rest->next = piece->next;
        if (rest->next) rest->next->prev = rest;
        piece->next = rest;
        rover_ = rest;
    }
    return DataOf(piece);
}

void VMemTemp::Free(void* p) {
    VCSLock lock(&cs_);
    ++freeCalls_;
    if (!p) return;
    char* const address = static_cast<char*>(p);
    char* const region = reinterpret_cast<char*>(base_);
    if (!base_ || address < region || address >= region + regionSize_) {
        general_.Free(p);
        return;
    }
    TEMPBLOCK* piece = reinterpret_cast<TEMPBLOCK*>(address - kTempHeaderSize);
    piece->size = -piece->size;
    bool merged = false;
    if (piece->prev && piece->prev->size >= 0) {
        TEMPBLOCK* prev = piece->prev;
        prev->size += piece->size + static_cast<int32_t>(kTempHeaderSize);
        prev->next = piece->next;
        if (piece->next) piece->next->prev = prev;
        piece = prev;
        merged = true;
    }
    if (piece->next && piece->next->size >= 0) {
        TEMPBLOCK* next = piece->next;
        piece->size += next->size + static_cast<int32_t>(kTempHeaderSize);
        piece->next = next->next;
        if (next->next) next->next->prev = piece;
        merged = true;
    }
    if (!rover_ || merged) rover_ = piece;
}

void VMemTemp::Release() {
    VCSLock lock(&cs_);
    if (!ready_) return;
    general_.Free(base_);
    base_ = nullptr;
    rover_ = nullptr;
    ready_ = false;
}
