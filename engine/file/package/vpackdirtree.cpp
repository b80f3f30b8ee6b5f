#include "include/vpackdirtree.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <new>

#include "include/vfilemodule.h"
#include "include/vlog.h"
#include "include/vmemory.h"
#include "include/vwchar.h"

namespace {

// A working copy of a path: at most 259 characters, lower case for 'A'..'Z', '\' only.
void PreparePath(char* out, const char* path, bool lower) {
    size_t n = 0;
    for (; path[n] && n < size_t(MAX_PATH_LEN) - 1; ++n) {
        char c = path[n];
        if (c == '/') c = '\\';
        if (lower && c >= 'A' && c <= 'Z') c = char(c + 32);
        out[n] = c;
    }
    out[n] = 0;
}

// The next non-empty component of *cursor (cut at '\' in place), or null at the end.
char* NextComponent(char** cursor) {
    char* p = *cursor;
    while (*p == '\\')
        ++p;
    if (!*p) {
        *cursor = p;
        return nullptr;
    }
    char* start = p;
    while (*p && *p != '\\')
        ++p;
    if (*p) *p++ = 0;
    *cursor = p;
    return start;
}

// Whether only separators follow.
bool AtEnd(const char* cursor) {
    while (*cursor == '\\')
        ++cursor;
    return *cursor == 0;
}

} // namespace

// Sixteen bytes at a time from the 16-byte boundary at or before the text: an aligned block
// never crosses into another page, so reading bytes before the text or past its terminator
// inside one is safe (as VStrCRC does with words). Each block gives one bit per byte for the
// terminator, '\\' and '/'.
__attribute__((no_sanitize("address", "thread")))
size_t VPackNormalLength(const char* text) {
    if (text[0] == '.' && (text[1] == '\\' || text[1] == '/')) return VPACK_NOT_NORMAL;
    const uintptr_t skip = reinterpret_cast<uintptr_t>(text) & 15;
    const char* block = text - skip;
    uint32_t before = (1u << skip) - 1; // bits of the bytes before the text, first block only
    bool afterBackslash = false;
    for (;; block += 16, before = 0) {
        const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
        const uint32_t zero =
            uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()))) & ~before;
        // The bytes of the text in this block: below the first terminator.
        const uint32_t inText = (zero ? (zero & (0 - zero)) - 1 : 0xFFFFu) & ~before;
        const uint32_t backslash =
            uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')))) & inText;
        const uint32_t slash =
            uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')))) & inText;
        if (slash || (backslash & (backslash << 1)) || (afterBackslash && (backslash & 1)))
            return VPACK_NOT_NORMAL;
        if (zero) {
            const char* end = block + __builtin_ctz(zero);
            return end == text || end[-1] != ' ' ? size_t(end - text) : VPACK_NOT_NORMAL;
        }
        afterBackslash = (backslash >> 15) != 0;
    }
}

bool NormalizeFileName(char* text) {
    // Names mostly arrive in normal form (stored names, names built by the engine): one
    // read-only pass tells, and then nothing is written.
    if (VPackNormalLength(text) != VPACK_NOT_NORMAL) return true;
    const size_t original = std::strlen(text);
    size_t w = 0;
    for (size_t r = 0; text[r]; ++r) {
        const char c = text[r] == '/' ? '\\' : text[r];
        if (c == '\\' && w > 0 && text[w - 1] == '\\') continue;
        text[w++] = c;
    }
    text[w] = 0;
    // Every leading ".\" goes (not only the first), so that a normalized name stays the same
    // when normalized again: names are normalized when added and again at every open.
    for (bool first = true;
         w >= 2 && text[0] == '.' && text[1] == '\\' && (w > 2 || (first && original > 2));
         first = false) {
        std::memmove(text, text + 2, w - 1);
        w -= 2;
    }
    while (w > 0 && text[w - 1] == ' ')
        text[--w] = 0;
    return true;
}

void VPackLowerName(char* text) {
    for (; *text; ++text)
        if (*text >= 'A' && *text <= 'Z') *text = char(*text + 32);
}

void VPackFolderName(char* out, const char* folder) {
    VStrCopyCut(out, MAX_PATH_LEN, folder);
    VPackLowerName(out);
    NormalizeFileName(out);
    const size_t length = std::strlen(out);
    if (length == 0 || out[length - 1] == '\\') return;
    if (length + 1 >= size_t(MAX_PATH_LEN)) {
        out[length - 1] = '\\';
    } else {
        out[length] = '\\';
        out[length + 1] = 0;
    }
}

bool VPackFolderOfPath(const char* cls, const char* packPath, char* path, char* folder) {
    const size_t n = VStrCopyCut(path, MAX_PATH_LEN, packPath);
    if (n == 0) {
        LogFormat(g_pErrLog, "%s::Open(), can not open a null or empty file name!", cls);
        return false;
    }
    size_t dot = n - 1;
    while (dot > 0 && path[dot] != '.')
        --dot;
    if (dot == 0) {
        LogFormat(g_pErrLog, "%s::Open(), only file with extension can be opened!", cls);
        return false;
    }
    std::memcpy(folder, path, dot);
    folder[dot] = '\\';
    folder[dot + 1] = 0;
    return true;
}

void VPackStripFolder(char* text, const char* folder) {
    size_t i = 0;
    for (; folder[i]; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        char f = folder[i];
        if (f >= 'A' && f <= 'Z') f = char(f + 32);
        if (!c || c != f) return;
    }
    if (text[i] == '\\') ++i;
    std::memmove(text, text + i, std::strlen(text + i) + 1);
}

// ---- nodes ------------------------------------------------------------------------------

VPackDirTree::entry::~entry() {
    VMemFree(name_);
}

bool VPackDirTree::entry::SetName(const char* name) {
    const size_t n = std::strlen(name);
    name_ = static_cast<char*>(VMemAlloc(uint32_t(n + 1)));
    if (!name_) return false;
    std::memcpy(name_, name, n + 1);
    return true;
}

VPackDirTree::file* VPackDirTree::file::Create(const char* name, int32_t index) {
    file* node = new (std::nothrow) file(index);
    if (node && !node->SetName(name)) {
        delete node;
        return nullptr;
    }
    return node;
}

VPackDirTree::directory::~directory() {
    Clear();
}

VPackDirTree::directory* VPackDirTree::directory::Create(const char* name) {
    directory* node = new (std::nothrow) directory;
    if (node && !node->SetName(name)) {
        delete node;
        return nullptr;
    }
    return node;
}

VPackDirTree::entry* VPackDirTree::directory::SearchItem(const char* name) const {
    return GetItem(SearchEntry(name));
}

int32_t VPackDirTree::directory::SearchEntry(const char* name, int32_t* pos) const {
    int32_t lo = 0;
    int32_t hi = int32_t(children_.size()) - 1;
    int32_t mid = 0;
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        const int c = VStrICmp(name, children_[mid]->GetName());
        if (c < 0)
            hi = mid - 1;
        else if (c > 0)
            lo = mid + 1;
        else
            return mid;
    }
    if (pos) *pos = mid;
    return -1;
}

int32_t VPackDirTree::directory::AppendEntry(entry* node) {
    int32_t p = 0;
    if (SearchEntry(node->GetName(), &p) >= 0) return -1;
    if (children_.empty()) return children_.push_back(node) ? 0 : -1;
    if (VStrICmp(node->GetName(), children_[p]->GetName()) > 0) ++p;
    return children_.insert(children_.begin() + p, node) ? 0 : -1;
}

int32_t VPackDirTree::directory::RemoveEntry(const char* name) {
    const int32_t pos = SearchEntry(name);
    if (pos < 0) return -1;
    delete children_[pos];
    children_.erase(children_.begin() + pos);
    return 0;
}

VPackDirTree::entry* VPackDirTree::directory::GetItem(int32_t pos) const {
    if (pos < 0 || pos >= int32_t(children_.size())) return nullptr;
    return children_[pos];
}

int32_t VPackDirTree::directory::GetCount() const {
    return int32_t(children_.size());
}

void VPackDirTree::directory::Clear() {
    for (entry* child : children_)
        delete child;
    children_.clear();
}

// ---- tree -------------------------------------------------------------------------------

bool VPackDirTree::InsertFileToDir(const char* path, int32_t index, bool* noMemory) {
    if (noMemory) *noMemory = false;
    char work[MAX_PATH_LEN];
    PreparePath(work, path, true);
    char* cursor = work;
    directory* dir = &root_;
    // The first directory this call made, so that running out of memory leaves the tree as
    // it was (an empty directory left behind would refuse a later file of its name).
    directory* madeIn = nullptr;
    const char* madeName = nullptr;
    auto outOfMemory = [&] {
        if (madeIn) madeIn->RemoveEntry(madeName);
        if (noMemory) *noMemory = true;
        return false;
    };
    for (char* name = NextComponent(&cursor); name; name = NextComponent(&cursor)) {
        entry* node = dir->SearchItem(name);
        if (AtEnd(cursor)) {
            if (node) {
                if (node->IsContainer()) return false;
                static_cast<file*>(node)->SetIndex(index);
                return true;
            }
            file* leaf = file::Create(name, index);
            if (leaf && dir->AppendEntry(leaf) == 0) return true;
            delete leaf; // the name is not there, so only memory can have failed
            return outOfMemory();
        }
        if (node) {
            if (!node->IsContainer()) {
                LogFormat(g_pErrLog, "VFilePackage::InsertFileToDir(), Directory conflict:%s",
                          path);
                return false;
            }
            dir = static_cast<directory*>(node);
            continue;
        }
        directory* sub = directory::Create(name);
        if (!sub || dir->AppendEntry(sub) != 0) {
            delete sub;
            return outOfMemory();
        }
        if (!madeIn) {
            madeIn = dir;
            madeName = name; // in `work`, which outlives the node
        }
        dir = sub;
    }
    return true;
}

bool VPackDirTree::RemoveFileFromDir(const char* path) {
    char work[MAX_PATH_LEN];
    PreparePath(work, path, true);
    char* cursor = work;
    directory* dir = &root_;
    for (char* name = NextComponent(&cursor); name; name = NextComponent(&cursor)) {
        entry* node = dir->SearchItem(name);
        if (!node) return false;
        if (AtEnd(cursor)) {
            if (node->IsContainer()) return false;
            return dir->RemoveEntry(name) == 0;
        }
        if (!node->IsContainer()) return false;
        dir = static_cast<directory*>(node);
    }
    return false;
}

int32_t VPackDirTree::FindFileIndex(const char* path) const {
    char work[MAX_PATH_LEN];
    PreparePath(work, path, false);
    char* cursor = work;
    const directory* dir = &root_;
    for (char* name = NextComponent(&cursor); name; name = NextComponent(&cursor)) {
        const entry* node = dir->SearchItem(name);
        if (!node) return -1;
        if (AtEnd(cursor)) return node->GetIndex();
        if (!node->IsContainer()) return -1;
        dir = static_cast<const directory*>(node);
    }
    return -1;
}

VPackDirTree::directory* VPackDirTree::FindDirectory(const char* path) {
    char work[MAX_PATH_LEN];
    PreparePath(work, path, true);
    char* cursor = work;
    directory* dir = &root_;
    for (char* name = NextComponent(&cursor); name; name = NextComponent(&cursor)) {
        entry* node = dir->SearchItem(name);
        if (!node || !node->IsContainer()) return nullptr;
        dir = static_cast<directory*>(node);
    }
    return dir;
}
