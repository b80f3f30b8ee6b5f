#include "include/vscriptfile.h"

#include <cstring>

#include "file/vscriptscan.h"
#include "include/vmemory.h"
#include "include/vwchar.h"

VScriptFile::VScriptFile()
    : fileData_(nullptr), textEnd_(nullptr), cursor_(nullptr), lineCount_(0) {
    token_[0] = '\0';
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
    fileData_ = block;
    textEnd_ = block + length;
    cursor_ = block;
    lineCount_ = 0;
    return true;
}

void VScriptFile::Close() {
    VMemFree(fileData_);
    fileData_ = nullptr;
    textEnd_ = nullptr;
    cursor_ = nullptr;
    lineCount_ = 0;
    token_[0] = '\0';
}

void VScriptFile::ResetScriptFile() {
    cursor_ = fileData_;
    lineCount_ = 0;
}

bool VScriptFile::GetNextToken(bool crossLine) {
    // Bytes are classified unsigned: the parts of multibyte characters are token bytes.
    const unsigned char* p = cursor_;
    vscript::TokenSpan<unsigned char> span;
    const vscript::Scan found =
        vscript::ScanToken(p, textEnd_, lineCount_, crossLine, MAX_TOKEN_LEN - 1, span);
    cursor_ = p;
    if (found == vscript::Scan::TooLong) token_[0] = '\0';
    if (found != vscript::Scan::Token) return false;
    const size_t n = size_t(span.last - span.first);
    std::memcpy(token_, span.first, n);
    token_[n] = '\0';
    return true;
}

bool VScriptFile::PeekNextToken(bool crossLine) {
    const uint8_t* savedCursor = cursor_;
    const int32_t savedLineCount = lineCount_;
    const bool ok = GetNextToken(crossLine);
    cursor_ = savedCursor;
    lineCount_ = savedLineCount;
    return ok;
}

bool VScriptFile::MatchToken(const char* text) {
    if (!text) return false;
    while (GetNextToken(true))
        if (VStrICmp(token_, text) == 0) return true;
    return false;
}

bool VScriptFile::SkipLine() {
    cursor_ = vscript::SkipLine(cursor_, textEnd_);
    ++lineCount_;
    return true;
}
