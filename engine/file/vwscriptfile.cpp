#include "include/vwscriptfile.h"

#include <charconv>
#include <climits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstring>
#include <system_error>

#include "file/vscriptscan.h"
#include "include/vfileimage.h"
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

// digits / 10^fraction rounded to a float, for digits up to 2^24 and fraction up to 9: the
// float division of the two exact operands would round correctly, and so does the product in
// double with the nearest double of 10^-fraction, rounded to float, for every such pair (all
// were tried); a multiplication takes a third of a division's time.
inline float ScaleDown(uint32_t digits, int fraction) {
    static const double kInverse[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9};
    return float(double(digits) * kInverse[fraction]);
}

// magnitude, negated when negative, without a branch: signs come in no order a predictor
// could learn.
inline float WithSign(float magnitude, bool negative) {
    uint32_t bits;
    std::memcpy(&bits, &magnitude, 4);
    bits |= uint32_t(negative) << 31;
    std::memcpy(&magnitude, &bits, 4);
    return magnitude;
}

#if defined(__SSE2__)
// For a plain decimal of n units (up to 8), with a sign or not and its point at k (n for
// none): each unit's weight in the number its digits make, split as 10^e = 10^(4h + e') so
// that each part fits 16 bits (digits before the point weigh as if it were not there; the
// sign and the point weigh nothing).
struct DigitWeights {
    alignas(16) int16_t low[8] = {};  // 10^e for e < 4
    alignas(16) int16_t high[8] = {}; // 10^(e - 4) for e >= 4
};
struct WeightTable {
    DigitWeights w[2][9][9]; // [sign][n][k]
    constexpr WeightTable() : w() {
        for (int sign = 0; sign < 2; ++sign)
            for (int n = 1; n <= 8; ++n)
                for (int k = sign; k <= n; ++k)
                    for (int i = sign; i < n; ++i) {
                        if (i == k) continue;
                        const int e = (n - 1 - i) - (i < k && k < n ? 1 : 0);
                        int16_t p = 1;
                        for (int j = 0; j < e % 4; ++j)
                            p = int16_t(p * 10);
                        (e < 4 ? w[sign][n][k].low : w[sign][n][k].high)[i] = p;
                    }
    }
};
constexpr WeightTable kWeights;

int32_t SumOfLanes(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}

// VWScriptFile::ReadPlainDecimal for n (1 to 8) units of which 8 can be read, without a
// branch that depends on where the point stands or how many digits there are.
bool ReadPlainDecimal8(const char16_t* units, int n, float& value) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i d = _mm_sub_epi16(v, _mm_set1_epi16('0'));
    const __m128i zero = _mm_setzero_si128();
    // One bit a unit: digits (0..9 after the subtraction, unsigned) and points.
    const unsigned digit = unsigned(_mm_movemask_epi8(
        _mm_packs_epi16(_mm_cmpeq_epi16(_mm_subs_epu16(d, _mm_set1_epi16(9)), zero), zero)));
    const unsigned point =
        unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(v, _mm_set1_epi16('.')), zero)));
    const unsigned token = (1u << n) - 1;
    const unsigned sign = units[0] == u'-';
    const unsigned points = point & token;
    if (((digit | points | sign) & token) != token || (points & (points - 1))) return false;
    const int k = points ? __builtin_ctz(points) : n;
    if (n - int(sign) - (points != 0) == 0) return false; // no digit
    const DigitWeights& w = kWeights.w[sign][n][k];
    const __m128i low = _mm_madd_epi16(d, _mm_load_si128(reinterpret_cast<const __m128i*>(w.low)));
    const __m128i high =
        _mm_madd_epi16(d, _mm_load_si128(reinterpret_cast<const __m128i*>(w.high)));
    const uint32_t digits = uint32_t(SumOfLanes(low) + 10000 * SumOfLanes(high));
    if (digits > (1u << 24)) return false;
    value = WithSign(ScaleDown(digits, points ? n - k - 1 : 0), sign);
    return true;
}
#endif

} // namespace

VWScriptFile::VWScriptFile()
    : fileData_(nullptr), dataLength_(0), textStart_(nullptr), textEnd_(nullptr), cursor_(nullptr),
      lineCount_(0), tokenStart_(nullptr), tokenEnd_(nullptr), block_(nullptr), blockSeparators_(0),
      blockLineFeeds_(0), blockMarks_(0) {
    EmptyToken();
}

// The common case of a token [-]digits[.digits] with at most 24 bits of digits and at most 9
// of them: ScaleDown rounds exactly as strtof does. False for anything else.
bool VWScriptFile::ReadPlainDecimal(const char16_t* units, int32_t count, float& value) {
    const char16_t* p = units;
    const char16_t* const end = units + count;
    const bool negative = p < end && *p == u'-';
    if (negative) ++p;
    // Digits wrap around past 9 of them; such tokens are refused below.
    uint32_t digits = 0;
    const char16_t* const start = p;
    while (p < end && uint32_t(*p - u'0') < 10)
        digits = digits * 10 + uint32_t(*p++ - u'0');
    int n = int(p - start);
    int fraction = 0;
    if (p < end && *p == u'.') {
        const char16_t* const after = ++p;
        while (p < end && uint32_t(*p - u'0') < 10)
            digits = digits * 10 + uint32_t(*p++ - u'0');
        fraction = int(p - after);
        n += fraction;
    }
    if (p != end || n == 0 || n > 9 || digits > (1u << 24)) return false;
    value = WithSign(ScaleDown(digits, fraction), negative);
    return true;
}

bool VWScriptFile::GetTokenAsPlainDecimal(float& value) const {
#if defined(__SSE2__)
    // Eight units from the token's first must be readable: in the text, or in token_.
    const int32_t n = tokenLength_;
    if (n >= 1 && n <= 8 && (tokenUnits_ == token_ || textEnd_ - tokenUnits_ >= 8))
        return ReadPlainDecimal8(tokenUnits_, n, value);
#endif
    return ReadPlainDecimal(tokenUnits_, tokenLength_, value);
}

void VWScriptFile::CopyToken() const {
    std::memcpy(token_, tokenUnits_, size_t(tokenLength_) * sizeof(char16_t));
    token_[tokenLength_] = 0;
    tokenCopied_ = true;
}

void VWScriptFile::EmptyToken() {
    token_[0] = 0;
    tokenUnits_ = token_;
    tokenLength_ = 0;
    tokenCopied_ = true;
}

VWScriptFile::~VWScriptFile() {
    Close();
}

bool VWScriptFile::Open(const char* path) {
    // The bytes go to the general allocator rather than the temporary arena, so that the text
    // is taken over instead of copied.
    VFileImage image;
    return image.Open("", path, VF_READ | VF_BINARY) && Open(image);
}

bool VWScriptFile::Open(VFile* file) {
    Close();
    if (!file) return false;
    uint8_t* block = nullptr;
    int32_t length = 0;
    if (!vscript::LoadWhole(*file, "VWScriptFile", block, length)) return false;
    if (!block) return true;
    return Adopt(block, length);
}

bool VWScriptFile::Open(VFileImage& image) {
    // Only the bytes from where the image stands are the content.
    if (image.Tell() == 0) {
        const int32_t length = image.GetLength();
        if (uint8_t* block = image.TakeData()) {
            Close();
            return Adopt(block, length);
        }
    }
    return Open(static_cast<VFile*>(&image));
}

bool VWScriptFile::Adopt(uint8_t* block, int32_t length) {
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

bool VWScriptFile::OpenText(const char16_t* text, int32_t units) {
    Close();
    if (units == 0) return true;
    if (units < 0 || units > (INT32_MAX - 2) / 2) {
        LogFormat(g_pErrLog, "VWScriptFile::OpenText, Not enough memory");
        return false;
    }
    const int32_t length = 2 + units * 2;
    uint8_t* block = static_cast<uint8_t*>(VMemAlloc(static_cast<uint32_t>(length)));
    if (!block) {
        LogFormat(g_pErrLog, "VWScriptFile::OpenText, Not enough memory");
        return false;
    }
    block[0] = 0xFF;
    block[1] = 0xFE;
    std::memcpy(block + 2, text, size_t(units) * 2);
    return Adopt(block, length);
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
    block_ = nullptr;
    EmptyToken();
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

bool VWScriptFile::ScanGeneralToken(bool crossLine) {
    vscript::TokenSpan<char16_t> span;
    const vscript::Scan found =
        vscript::ScanToken(cursor_, textEnd_, lineCount_, crossLine, MAX_TOKEN_LEN - 1, span);
    if (found != vscript::Scan::Token) {
        if (found == vscript::Scan::TooLong) EmptyToken();
        return false;
    }
    tokenUnits_ = span.first;
    tokenLength_ = int32_t(span.last - span.first);
    tokenCopied_ = false;
    tokenStart_ = span.start;
    tokenEnd_ = cursor_;
    return true;
}

void VWScriptFile::ClassifyBlock(const char16_t* at) {
    const vscript::UnitClasses c = vscript::Classify64(at);
    block_ = at;
    blockSeparators_ = c.separators;
    blockLineFeeds_ = c.lineFeeds;
    blockMarks_ = c.marks;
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
        if (VWcsICmp(GetToken(), text) == 0) return true;
    return false;
}

bool VWScriptFile::SkipLine() {
    cursor_ = vscript::SkipLine(cursor_, textEnd_);
    ++lineCount_;
    return true;
}

int32_t VWScriptFile::GetNextTokenAsInt(bool crossLine) {
    GetNextToken(crossLine);
    return VWToI(GetToken());
}

float VWScriptFile::GetNextTokenAsFloat(bool crossLine) {
    GetNextToken(crossLine);
    return GetTokenAsFloat();
}

float VWScriptFile::GetTokenAsFloat() const {
    float plain;
    if (GetTokenAsPlainDecimal(plain)) return plain;
    // A number is ASCII: the first other unit ends it, as it ends the wide scan; a zero unit
    // ends the token.
    char narrow[MAX_TOKEN_LEN];
    int n = 0;
    while (n < tokenLength_ && tokenUnits_[n] != 0 && tokenUnits_[n] < 0x80) {
        narrow[n] = static_cast<char>(tokenUnits_[n]);
        ++n;
    }
    narrow[n] = '\0';
    return ParseLeadingFloat(narrow, narrow + n);
}
