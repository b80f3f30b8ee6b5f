#include "include/vpackdirtree.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#include "include/vfilemodule.h"
#include "include/vlog.h"
#include "include/vmemory.h"
#include "include/vwchar.h"

// Sixteen bytes at a time from the 16-byte boundary at or before the text: an aligned block
// never crosses into another page, so reading bytes before the text or past its terminator
// inside one is safe (as VStrCRC does with words). Each block gives one bit per byte for the
// terminator, '\\' and '/'.
__attribute__((no_sanitize("address", "thread"))) size_t VPackNormalLength(const char* text) {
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
