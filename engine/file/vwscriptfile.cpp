#include "include/vwscriptfile.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "file/vscriptscan.h"
#include "include/vlog.h"
#include "include/vmemory.h"
#include "include/vwchar.h"

namespace {

bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigitOf(char c, bool hex) {
    if (c >= '0' && c <= '9') return true;
    return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// For a number too large or too small for a float: whether it is too large. The decimal (or,
// for hex, binary) exponent of its first significant digit decides.
bool Overflows(const char* p, const char* end, bool hex) {
    const int digitWeight = hex ? 4 : 1;
    long long magnitude = 0;
    bool seenSignificant = false;
    bool afterPoint = false;
    for (; p < end && (IsDigitOf(*p, hex) || (*p == '.' && !afterPoint)); ++p) {
        if (*p == '.') {
            afterPoint = true;
        } else if (!seenSignificant && *p == '0') {
            if (afterPoint) magnitude -= digitWeight;
        } else {
            seenSignificant = true;
            if (!afterPoint) magnitude += digitWeight;
        }
    }
    if (p < end && (*p == (hex ? 'p' : 'e') || *p == (hex ? 'P' : 'E'))) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        long long exponent = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude > 0;
}

// The leading number of a text as strtof reads it in the C locale (white space, sign,
// decimal or hexadecimal digits, inf, nan), independent of the process locale; 0 when the
// text does not begin with one. end is the text's terminator.
float ParseLeadingFloat(const char* text, const char* end) {
    const char* p = text;
    while (IsCSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p == '+' || *p == '-') return 0.0f;
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    const char* digits = hex ? p + 2 : p;
    float value = 0.0f;
    const std::from_chars_result r = std::from_chars(
        digits, end, value, hex ? std::chars_format::hex : std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) {
        if (!hex) return 0.0f;
        value = 0.0f; // "0x" without hex digits: the 0 is the number
    } else if (r.ec == std::errc::result_out_of_range) {
        value = Overflows(digits, end, hex) ? HUGE_VALF : 0.0f;
    }
    return negative ? -value : value;
}

// The common case of a whole token of the form [-]digits[.digits] with at most 24 bits of
// digits and at most 10 of them after the point: both the digits and the power of ten are
// exact floats, so one float division rounds exactly as strtof does. False for anything else.
bool ParsePlainDecimal(const char16_t* text, float& value) {
    const char16_t* p = text;
    const bool negative = *p == u'-';
    if (negative) ++p;
    // Digits wrap around past 9 of them; such tokens are refused below.
    uint32_t digits = 0;
    const char16_t* start = p;
    while (uint32_t(*p - u'0') < 10)
        digits = digits * 10 + uint32_t(*p++ - u'0');
    int count = int(p - start);
    int fraction = 0;
    if (*p == u'.') {
        const char16_t* after = ++p;
        while (uint32_t(*p - u'0') < 10)
            digits = digits * 10 + uint32_t(*p++ - u'0');
        fraction = int(p - after);
        count += fraction;
    }
    if (*p != 0 || count == 0 || count > 9 || digits > (1u << 24)) return false;
    static const float kPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                    1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const float magnitude = float(digits) / kPowers[fraction];
    value = negative ? -magnitude : magnitude;
    return true;
}

} // namespace

VWScriptFile::VWScriptFile()
    : fileData_(nullptr), dataLength_(0), textStart_(nullptr), textEnd_(nullptr), cursor_(nullptr),
      lineCount_(0), tokenStart_(nullptr), tokenEnd_(nullptr) {
    token_[0] = 0;
}

VWScriptFile::~VWScriptFile() {
    Close();
}

bool VWScriptFile::Open(const char* path) {
    return vscript::OpenPath(*this, path);
}

bool VWScriptFile::Open(VFile* file) {
    Close();
    if (!file) return false;
    uint8_t* block = nullptr;
    int32_t length = 0;
    if (!vscript::LoadWhole(*file, "VWScriptFile", block, length)) return false;
    if (!block) return true;
    if (length < 2 || block[0] != 0xFF || block[1] != 0xFE) {
        VMemFree(block);
        LogFormat(g_pErrLog, "VWScriptFile::Open, Couldn't handle non-unicode file !");
        return false;
    }
    fileData_ = block;
    dataLength_ = length;
    // The memory manager's blocks are 16-byte aligned, so the units after the mark are too.
    textStart_ = reinterpret_cast<const char16_t*>(block + 2);
    textEnd_ = textStart_ + (length - 2) / 2; // an odd last byte is not part of the text
    cursor_ = textStart_;
    lineCount_ = 0;
    tokenStart_ = nullptr;
    return true;
}

void VWScriptFile::Close() {
    VMemFree(fileData_);
    fileData_ = nullptr;
    dataLength_ = 0;
    textStart_ = nullptr;
    textEnd_ = nullptr;
    cursor_ = nullptr;
    lineCount_ = 0;
    tokenStart_ = nullptr;
    token_[0] = 0;
}

void VWScriptFile::ResetScriptFile() {
    cursor_ = textStart_;
    lineCount_ = 0;
    tokenStart_ = nullptr;
}

void VWScriptFile::Seek(int32_t offset) {
    if (!textStart_) return;
    const int32_t units = GetTextUnits();
    cursor_ = textStart_ + (offset < 0 ? 0 : offset > units ? units : offset);
    lineCount_ = 0;
}

bool VWScriptFile::GetNextToken(bool crossLine) {
    const char16_t* begin = nullptr;
    if (!vscript::ScanToken(cursor_, textEnd_, lineCount_, crossLine, token_, MAX_TOKEN_LEN,
                            &begin))
        return false;
    tokenStart_ = begin;
    tokenEnd_ = cursor_;
    return true;
}

bool VWScriptFile::IsSeparator(char16_t c) {
    return vscript::IsSeparator(c);
}

// 1-based units from the start of at's line; 0 when nothing is loaded.
int32_t VWScriptFile::ColumnOf(const char16_t* at) const {
    if (!at || !textStart_) return 0;
    const char16_t* lineStart = at;
    while (lineStart > textStart_ && lineStart[-1] != u'\n')
        --lineStart;
    return int32_t(at - lineStart) + 1;
}

bool VWScriptFile::PeekNextToken(bool crossLine) {
    const char16_t* savedCursor = cursor_;
    const int32_t savedLineCount = lineCount_;
    const bool ok = GetNextToken(crossLine);
    cursor_ = savedCursor;
    lineCount_ = savedLineCount;
    return ok;
}

bool VWScriptFile::MatchToken(const char16_t* text) {
    if (!text) return false;
    while (GetNextToken(true))
        if (VWcsICmp(token_, text) == 0) return true;
    return false;
}

bool VWScriptFile::SkipLine() {
    cursor_ = vscript::SkipLine(cursor_, textEnd_);
    ++lineCount_;
    return true;
}

int32_t VWScriptFile::GetNextTokenAsInt(bool crossLine) {
    GetNextToken(crossLine);
    return VWToI(token_);
}

float VWScriptFile::GetNextTokenAsFloat(bool crossLine) {
    GetNextToken(crossLine);
    return GetTokenAsFloat();
}

float VWScriptFile::GetTokenAsFloat() const {
    float plain;
    if (ParsePlainDecimal(token_, plain)) return plain;
    // A number is ASCII: the first other unit ends it, as it ends the wide scan.
    char narrow[MAX_TOKEN_LEN];
    int n = 0;
    while (token_[n] != 0 && token_[n] < 0x80) {
        narrow[n] = static_cast<char>(token_[n]);
        ++n;
    }
    narrow[n] = '\0';
    return ParseLeadingFloat(narrow, narrow + n);
}
