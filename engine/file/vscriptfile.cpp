#include "include/vscriptfile.h"

#include "file/vscriptscan.h"
#include "include/vfileimage.h"
#include "include/vlog.h"
#include "include/vmemory.h"
#include "include/vwchar.h"

VScriptFile::VScriptFile() : fileData(nullptr), textEnd(nullptr), cursor(nullptr), lineCount(0) {
    token[0] = '\0';
}

VScriptFile::~VScriptFile() {
    Close();
}

bool VScriptFile::Open(const char* path) {
    VFileImage image;
    const bool ok = image.Open("", path, VF_READ | VF_BINARY | VF_TEMP_BUFFER) && Open(&image);
    image.Close();
    return ok;
}

bool VScriptFile::Open(VFile* file) {
    Close();
    if (!file) return false;
    const int32_t length = file->GetLength();
    if (length == 0) {
        if (g_pErrLog) LogFormat(g_pErrLog, "VScriptFile::Open, Empty ini file");
        return true;
    }
    uint8_t* block =
        length > 0 ? static_cast<uint8_t*>(VMemAlloc(static_cast<uint32_t>(length))) : nullptr;
    if (!block) {
        if (g_pErrLog) LogFormat(g_pErrLog, "VScriptFile::Open, Not enough memory");
        return false;
    }
    int32_t got = 0;
    if (!file->Read(block, length, got) || got < length) {
        VMemFree(block);
        if (g_pErrLog) LogFormat(g_pErrLog, "VScriptFile::Open, Failed to read file content");
        return false;
    }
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
    cursor = savedCursor;
    lineCount = savedLineCount;
    return ok;
}

bool VScriptFile::MatchToken(const char* text) {
    if (!text) return false;
    while (GetNextToken(true))
        if (VStrICmp(token, text) == 0) return true;
    return false;
}

bool VScriptFile::SkipLine() {
    cursor = vscript::SkipLine(cursor, textEnd);
    ++lineCount;
    return true;
}
