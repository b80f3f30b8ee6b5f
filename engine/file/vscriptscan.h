// The tokenizer shared by VWScriptFile (UTF-16 units) and VScriptFile (bytes): separators are
// codes up to 32, ',' and ';'; comments "//" to the line end and "/* */"; quoted tokens "..."
// and (...) without escapes. Only the line feed counts lines. Internal to the script files,
// as is the loading both share.
#pragma once

#include <cstdint>

#include "include/vfileimage.h"
#include "include/vlog.h"
#include "include/vmemory.h"

namespace vscript {

// Loads the file at path through a file image (empty folder, VF_READ | VF_BINARY |
// VF_TEMP_BUFFER) into script by its Open(VFile*). False when either fails.
template <class Script> bool OpenPath(Script& script, const char* path) {
    VFileImage image;
    const bool ok =
        image.Open("", path, VF_READ | VF_BINARY | VF_TEMP_BUFFER) && script.Open(&image);
    image.Close();
    return ok;
}

// Reads the whole content of an open file for the script class `owner` (named in messages):
// block gets a VMemAlloc block of length bytes, owned by the caller. True with a null block
// for an empty file ("Empty ini file" logged); false, with a message, when no memory can be
// had or the read is short.
inline bool LoadWhole(VFile& file, const char* owner, uint8_t*& block, int32_t& length) {
    block = nullptr;
    length = file.GetLength();
    if (length == 0) {
        LogFormat(g_pErrLog, "%s::Open, Empty ini file", owner);
        return true;
    }
    uint8_t* bytes =
        length > 0 ? static_cast<uint8_t*>(VMemAlloc(static_cast<uint32_t>(length))) : nullptr;
    if (!bytes) {
        LogFormat(g_pErrLog, "%s::Open, Not enough memory", owner);
        return false;
    }
    int32_t got = 0;
    if (!file.Read(bytes, length, got) || got < length) {
        VMemFree(bytes);
        LogFormat(g_pErrLog, "%s::Open, Failed to read file content", owner);
        return false;
    }
    block = bytes;
    return true;
}

template <class Unit> bool IsSeparator(Unit c) {
    return static_cast<uint32_t>(c) <= 32 || c == Unit(',') || c == Unit(';');
}

// Reads the token that begins at cursor (crossLine: it may begin on a later line) into token
// (capacity units, terminator included). On success cursor stands after the token (before the
// separator that ended it, after a closing quote). Fails at the end of the text; at a line
// end, a line comment's line feed or after a block comment holding one while !crossLine
// (cursor on that line feed, or after the comment); and when the token exceeds capacity - 1
// units (cursor on the first unit too many, token empty). Only the last failure touches token.
// On success begin, when given, receives where the token starts (its opening quote if any).
template <class Unit>
bool ScanToken(const Unit*& cursor, const Unit* end, int32_t& lineCount, bool crossLine,
               Unit* token, int capacity, const Unit** begin = nullptr) {
    const Unit* p = cursor;
    const Unit lf = Unit('\n');
    for (;;) {
        if (!p || p >= end) {
            cursor = p;
            return false;
        }
        while (p < end && IsSeparator(*p)) {
            if (*p == lf) {
                if (!crossLine) {
                    cursor = p;
                    return false;
                }
                ++lineCount;
            }
            ++p;
        }
        if (p >= end) {
            cursor = p;
            return false;
        }
        if (*p == Unit('/') && p + 1 < end && p[1] == Unit('/')) {
            while (p < end && *p != lf)
                ++p;
            if (p >= end || !crossLine) {
                cursor = p;
                return false;
            }
            ++p;
            ++lineCount;
            continue;
        }
        if (*p == Unit('/') && p + 1 < end && p[1] == Unit('*')) {
            p += 2;
            bool heldLineFeed = false;
            while (p < end && !(*p == Unit('*') && p + 1 < end && p[1] == Unit('/'))) {
                if (*p == lf) {
                    ++lineCount;
                    heldLineFeed = true;
                }
                ++p;
            }
            if (p >= end) {
                cursor = end;
                return false;
            }
            p += 2;
            if (heldLineFeed && !crossLine) {
                cursor = p;
                return false;
            }
            continue;
        }
        break;
    }

    if (begin) *begin = p;
    Unit closing = 0;
    if (*p == Unit('"'))
        closing = Unit('"');
    else if (*p == Unit('('))
        closing = Unit(')');
    if (closing) ++p;
    int n = 0;
    while (p < end && (closing ? *p != closing : !IsSeparator(*p))) {
        if (n == capacity - 1) {
            token[0] = 0;
            cursor = p;
            return false;
        }
        token[n++] = *p++;
    }
    if (closing && p < end) ++p;
    token[n] = 0;
    cursor = p;
    return true;
}

// Past the next line feed, or to the end when there is none.
template <class Unit> const Unit* SkipLine(const Unit* cursor, const Unit* end) {
    if (!cursor) return cursor;
    while (cursor < end && *cursor != Unit('\n'))
        ++cursor;
    return cursor < end ? cursor + 1 : cursor;
}

} // namespace vscript
