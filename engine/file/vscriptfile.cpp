/*
 * Splits a text of bytes into tokens, held one at a time in token. Open loads the whole file into
 * a block that Close frees, and the shared scanner then moves cursor towards textEnd, counting
 * lines on the way. An empty file opens successfully with null pointers, on which every scan
 * fails.
 */
#include "include/vscriptfile.h"

#include "file/vscriptscan.h"
#include "include/vmemory.h"
#include "include/vwchar.h"

VScriptFile::VScriptFile() : fileData(nullptr), textEnd(nullptr), cursor(nullptr), lineCount(0) {
    token[0] = '\0';
}

VScriptFile::~VScriptFile() {
    Close();
}

bool VScriptFile::Open(const char* path) {
    return vscript::OpenPath(*this, path);
}

bool VScriptFile::Open(VFile* file) {
    Close();
    if (!file) return false;
    uint8_t* block = nullptr;
    int32_t length = 0;
    if (!vscript::LoadWhole(*file, "VScriptFile", block, length)) return false;
    if (!block) return true;
    fileData = block;
    textEnd = block + length;
    cursor = block;
    lineCount = 0;
    return true;
}

void VScriptFile::Close() {
    VMemFree(fileData);
    fileData = nullptr;
    textEnd = nullptr;
    cursor = nullptr;
    lineCount = 0;
    token[0] = '\0';
}

void VScriptFile::ResetScriptFile() {
    cursor = fileData;
    lineCount = 0;
}

bool VScriptFile::GetNextToken(bool crossLine) {
    // Bytes are classified unsigned: the parts of multibyte characters are token bytes.
    const unsigned char* p = cursor;
    const bool ok = vscript::ScanToken(p, textEnd, lineCount, crossLine,
                                       reinterpret_cast<unsigned char*>(token), MAX_TOKEN_LEN);
    cursor = p;
    return ok;
}

bool VScriptFile::PeekNextToken(bool crossLine) {
    const uint8_t* savedCursor = cursor;
    const int32_t savedLineCount = lineCount;
    const bool ok = GetNextToken(crossLine);
    // Only the place in the text is restored; token keeps what was peeked, or is empty if it was
    // too long.
    cursor = savedCursor;
    lineCount = savedLineCount;
    return ok;
}

bool VScriptFile::MatchToken(const char* text) {
    if (!text) return false;
    // The search starts at the cursor, not at the beginning; after a miss, ResetScriptFile is
    // needed to search the text again.
    while (GetNextToken(true))
        if (VStrICmp(token, text) == 0) return true;
    return false;
}

bool VScriptFile::SkipLine() {
    cursor = vscript::SkipLine(cursor, textEnd);
    ++lineCount;
    return true;
}
