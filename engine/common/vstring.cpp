// VString and VWString: buffer management, editing, searching and formatting. Both classes
// are one template instantiated twice; the character-width differences live in CharOps.
#include "include/vstring.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "include/vmemory.h"
#include "include/vwchar.h"
#include "platform/vcodepage.h"

template <class C, class S>
typename VStringT<C, S>::EmptyBuffer VStringT<C, S>::s_empty = {{0, 0, 0}, {0}};

namespace {

// Longest text a buffer may hold: 12 + 2 * (n + 1) bytes must fit the allocator's 32 bits.
constexpr int64_t kMaxLength = INT_MAX - 64;

template <class C> struct CharOps;

template <> struct CharOps<char> {
    static size_t Len(const char* s) { return strlen(s); }
    static int ICmp(const char* a, const char* b) { return VStrICmp(a, b); }
    static void Upper(char* s) { VMbsUpr(s); }
    static void Lower(char* s) { VMbsLwr(s); }
    static const char* Str(const char* s, const char* f) { return strstr(s, f); }
    static const char* RChr(const char* s, char c) { return strrchr(s, c); }
    static size_t CSpn(const char* s, const char* set) { return strcspn(s, set); }
};

template <> struct CharOps<char16_t> {
    static size_t Len(const char16_t* s) { return VWcsLen(s); }
    static int ICmp(const char16_t* a, const char16_t* b) { return VWcsICmp(a, b); }
    static void Upper(char16_t* s) { VWcsUpr(s); }
    static void Lower(char16_t* s) { VWcsLwr(s); }
    static const char16_t* Str(const char16_t* s, const char16_t* f) { return VWcsStr(s, f); }
    static const char16_t* RChr(const char16_t* s, char16_t c) { return VWcsRChr(s, c); }
    static size_t CSpn(const char16_t* s, const char16_t* set) { return VWcsCSpn(s, set); }
};

int CapacityFor(int length) {
    if (length < 64) return 63;
    if (length < 128) return 127;
    if (length < 256) return 255;
    if (length < 512) return 511;
    return length;
}

// A buffer with count 1 and room for `request` characters, holding `length` (<= request)
// characters whose terminator is written. Null when memory cannot be had.
template <class C> C* NewBuffer(int64_t request, int length) {
    if (request < 0 || request > kMaxLength) return nullptr;
    const int capacity = CapacityFor(static_cast<int>(request));
    const uint32_t bytes = static_cast<uint32_t>(sizeof(VStrHeader) +
                                                 (static_cast<uint32_t>(capacity) + 1) * sizeof(C));
    VStrHeader* header = static_cast<VStrHeader*>(VMemAlloc(bytes));
    if (!header) return nullptr;
    header->nRefs = 1;
    header->nLength = length;
    header->nCapacity = capacity;
    C* text = reinterpret_cast<C*>(header + 1);
    text[length] = 0;
    return text;
}

template <class C> C* CopyToNewBuffer(const C* text, int length) {
    C* copy = NewBuffer<C>(length, length);
    if (copy) memcpy(copy, text, static_cast<size_t>(length) * sizeof(C));
    return copy;
}

bool IsOwned(const VStrHeader* header) {
    return header->nRefs == 1 || header->nRefs == -1;
}

template <class C> int MeasureWithin(const C* text, int capacity) {
    if constexpr (std::is_same_v<C, char>) {
        return static_cast<int>(strnlen(text, static_cast<size_t>(capacity)));
    } else {
        int n = 0;
        while (n < capacity && text[n])
            ++n;
        return n;
    }
}

template <class C> bool InSet(C ch, const C* set) {
    for (; *set; ++set)
        if (*set == ch) return true;
    return false;
}

} // namespace

// ---- Construction and assignment ----

template <class C, class S> void VStringT<C, S>::CopyLocked(const VStringT& other) {
    C* copy = CopyToNewBuffer(other.m_pStr, other.GetLength());
    m_pStr = copy ? copy : EmptyText();
}

template <class C, class S> VStringT<C, S>::VStringT(const C* text) : m_pStr(EmptyText()) {
    if (!text || !text[0]) return;
    const size_t length = CharOps<C>::Len(text);
    if (length > static_cast<size_t>(kMaxLength)) return;
    C* copy = CopyToNewBuffer(text, static_cast<int>(length));
    if (copy) m_pStr = copy;
}

template <class C, class S>
VStringT<C, S>::VStringT(const C* text, int length) : m_pStr(EmptyText()) {
    if (!text || length <= 0) return;
    C* copy = CopyToNewBuffer(text, length);
    if (copy) m_pStr = copy;
}

template <class C, class S> VStringT<C, S>::VStringT(C ch, int count) : m_pStr(EmptyText()) {
    if (count < 0) return;
    C* text = NewBuffer<C>(count, count);
    if (!text) return;
    for (int i = 0; i < count; ++i)
        text[i] = ch;
    m_pStr = text;
}

template <class C, class S> VStringT<C, S>& VStringT<C, S>::AssignUnshared(const VStringT& other) {
    VStrHeader* src = other.Header();
    if (src->nRefs == 0) {
        Empty();
        return *this;
    }
    // A locked source is copied by characters, in place when this buffer is ours and fits.
    VStrHeader* own = Header();
    if (IsOwned(own) && own->nCapacity >= src->nLength) {
        memcpy(m_pStr, other.m_pStr, static_cast<size_t>(src->nLength) * sizeof(C));
        m_pStr[src->nLength] = 0;
        own->nLength = src->nLength;
        return *this;
    }
    C* copy = CopyToNewBuffer(other.m_pStr, src->nLength);
    VStrRelease(m_pStr);
    m_pStr = copy ? copy : EmptyText();
    return *this;
}

template <class C, class S> S& VStringT<C, S>::operator=(const C* text) {
    if (!text || !text[0]) {
        Empty();
        return static_cast<S&>(*this);
    }
    const size_t length = CharOps<C>::Len(text);
    VStrHeader* own = Header();
    if (IsOwned(own) && static_cast<size_t>(own->nCapacity) >= length) {
        memmove(m_pStr, text, length * sizeof(C)); // the text may be a part of this buffer
        m_pStr[length] = 0;
        own->nLength = static_cast<int>(length);
        return static_cast<S&>(*this);
    }
    // Copy before releasing: the text may lie inside the old buffer.
    C* copy = length > static_cast<size_t>(kMaxLength)
                  ? nullptr
                  : CopyToNewBuffer(text, static_cast<int>(length));
    VStrRelease(m_pStr);
    m_pStr = copy ? copy : EmptyText();
    return static_cast<S&>(*this);
}

template <class C, class S> S& VStringT<C, S>::operator=(C ch) {
    if (!ch) {
        Empty();
        return static_cast<S&>(*this);
    }
    VStrHeader* own = Header();
    if (IsOwned(own)) {
        m_pStr[0] = ch;
        m_pStr[1] = 0;
        own->nLength = 1;
        own->nRefs = 1;
        return static_cast<S&>(*this);
    }
    C* text = NewBuffer<C>(1, 1);
    VStrRelease(m_pStr);
    m_pStr = text ? text : EmptyText();
    if (text) text[0] = ch;
    return static_cast<S&>(*this);
}

// ---- Appending and concatenation ----

namespace {

// Appends `count` characters (which may lie inside the string's own buffer). On exhausted
// memory the string stays as it was.
template <class C> void AppendChars(C*& str, const C* text, int count) {
    VStrHeader* header = VStrHeaderOf(str);
    const int length = header->nLength;
    const int64_t total = static_cast<int64_t>(length) + count;
    if (IsOwned(header) && header->nCapacity >= total) {
        memmove(str + length, text, static_cast<size_t>(count) * sizeof(C));
        str[total] = 0;
        header->nLength = static_cast<int>(total);
        return;
    }
    C* grown = NewBuffer<C>(total, static_cast<int>(total));
    if (!grown) return;
    if (length) memcpy(grown, str, static_cast<size_t>(length) * sizeof(C));
    memcpy(grown + length, text, static_cast<size_t>(count) * sizeof(C));
    VStrRelease(str);
    str = grown;
}

} // namespace

template <class C, class S> S& VStringT<C, S>::operator+=(C ch) {
    if (ch) AppendChars(m_pStr, &ch, 1);
    return static_cast<S&>(*this);
}

template <class C, class S> S& VStringT<C, S>::operator+=(const C* text) {
    if (text && text[0]) {
        const size_t length = CharOps<C>::Len(text);
        if (length <= static_cast<size_t>(kMaxLength))
            AppendChars(m_pStr, text, static_cast<int>(length));
    }
    return static_cast<S&>(*this);
}

template <class C, class S> S& VStringT<C, S>::operator+=(const VStringT& other) {
    if (other.GetLength() > 0) AppendChars(m_pStr, other.m_pStr, other.GetLength());
    return static_cast<S&>(*this);
}

template <class C, class S>
S VStringT<C, S>::Concat(const C* a, int lengthA, const C* b, int lengthB) {
    if (lengthA < 0) lengthA = a ? static_cast<int>(CharOps<C>::Len(a)) : 0;
    if (lengthB < 0) lengthB = b ? static_cast<int>(CharOps<C>::Len(b)) : 0;
    S result;
    const int64_t total = static_cast<int64_t>(lengthA) + lengthB;
    if (total == 0) return result;
    C* text = NewBuffer<C>(total, static_cast<int>(total));
    if (!text) return result;
    if (lengthA > 0) memcpy(text, a, static_cast<size_t>(lengthA) * sizeof(C));
    if (lengthB > 0) memcpy(text + lengthA, b, static_cast<size_t>(lengthB) * sizeof(C));
    static_cast<VStringT&>(result).m_pStr = text;
    return result;
}

// ---- Comparison and access ----

template <class C, class S> int VStringT<C, S>::Compare(const C* text) const {
    if (text == m_pStr) return 0;
    static const C kNone[1] = {0};
    const C* a = m_pStr;
    const C* b = text ? text : kNone;
    using U = std::make_unsigned_t<C>;
    for (;; ++a, ++b) {
        const U ca = static_cast<U>(*a);
        const U cb = static_cast<U>(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) return 0;
    }
}

template <class C, class S> int VStringT<C, S>::CompareNoCase(const C* text) const {
    if (text == m_pStr) return 0;
    static const C kNone[1] = {0};
    return CharOps<C>::ICmp(m_pStr, text ? text : kNone);
}

template <class C, class S> bool VStringT<C, S>::operator==(const C* text) const {
    static const C kNone[1] = {0};
    if (!text) text = kNone;
    const int length = GetLength();
    // Stops at the text's terminator, so a shorter text is never read past its end.
    for (int i = 0; i <= length; ++i) {
        if (text[i] != m_pStr[i]) return false;
        if (!text[i] && i < length) return false;
    }
    return true;
}

template <class C, class S> bool VStringT<C, S>::operator==(const VStringT& other) const {
    if (m_pStr == other.m_pStr) return true;
    return GetLength() == other.GetLength() &&
           memcmp(m_pStr, other.m_pStr, static_cast<size_t>(GetLength()) * sizeof(C)) == 0;
}

namespace {

// Gives the string a buffer of its own before a change. False when the copy cannot be had.
template <class C> bool MakeWritable(C*& str) {
    VStrHeader* header = VStrHeaderOf(str);
    if (header->nRefs <= 1) return true;
    C* copy = CopyToNewBuffer(str, header->nLength);
    if (!copy) return false;
    --header->nRefs;
    str = copy;
    return true;
}

} // namespace

template <class C, class S> C& VStringT<C, S>::operator[](int index) {
    if (!MakeWritable(m_pStr)) {
        // Out of memory: writing into the shared buffer would change the other owners' text.
        static thread_local C discard;
        return discard;
    }
    return m_pStr[index];
}

// ---- Buffer access ----

template <class C, class S> C* VStringT<C, S>::GetBuffer(int length) {
    if (length < 0) return nullptr;
    if (length == 0) length = 1;
    VStrHeader* header = Header();
    if (header->nRefs == 0) {
        C* text = NewBuffer<C>(length, 0);
        if (!text) return nullptr;
        m_pStr = text;
        return m_pStr;
    }
    const int current = header->nLength;
    if (header->nRefs > 1) {
        C* copy = NewBuffer<C>(current >= length ? current : length, current);
        if (!copy) return nullptr;
        memcpy(copy, m_pStr, static_cast<size_t>(current) * sizeof(C));
        --header->nRefs;
        m_pStr = copy;
        return m_pStr;
    }
    if (header->nCapacity < length) {
        C* bigger = NewBuffer<C>(length, current);
        if (!bigger) return nullptr;
        memcpy(bigger, m_pStr, static_cast<size_t>(current) * sizeof(C));
        VStrHeaderOf(bigger)->nRefs = header->nRefs; // a locked buffer stays locked
        VMemFree(header);
        m_pStr = bigger;
    }
    return m_pStr;
}

template <class C, class S> void VStringT<C, S>::ReleaseBuffer(int length) {
    VStrHeader* header = Header();
    if (header->nRefs != 1) return;
    if (length == -1) length = MeasureWithin(m_pStr, header->nCapacity);
    if (length < 0 || length > header->nCapacity) return;
    if (length == 0) {
        Empty();
        return;
    }
    header->nLength = length;
    m_pStr[length] = 0;
}

template <class C, class S> C* VStringT<C, S>::LockBuffer() {
    if (Header()->nRefs <= 0 || !MakeWritable(m_pStr)) return nullptr;
    Header()->nRefs = -1;
    return m_pStr;
}

template <class C, class S> void VStringT<C, S>::UnlockBuffer() {
    VStrHeader* header = Header();
    if (header->nRefs != -1) return;
    header->nLength = MeasureWithin(m_pStr, header->nCapacity);
    m_pStr[header->nLength] = 0;
    header->nRefs = 1;
}

// ---- Editing ----

template <class C, class S> void VStringT<C, S>::Empty() {
    VStrRelease(m_pStr);
    m_pStr = EmptyText();
}

template <class C, class S> void VStringT<C, S>::KeepPart(int start, int count) {
    if (count <= 0) {
        Empty();
        return;
    }
    VStrHeader* header = Header();
    if (IsOwned(header)) {
        if (start > 0) memmove(m_pStr, m_pStr + start, static_cast<size_t>(count) * sizeof(C));
        m_pStr[count] = 0;
        header->nLength = count;
        return;
    }
    C* copy = CopyToNewBuffer(m_pStr + start, count);
    if (!copy) return;
    VStrRelease(m_pStr);
    m_pStr = copy;
}

template <class C, class S> void VStringT<C, S>::CutLeft(int count) {
    const int length = GetLength();
    if (length == 0 || count <= 0) return;
    KeepPart(count < length ? count : length, length - count);
}

template <class C, class S> void VStringT<C, S>::CutRight(int count) {
    const int length = GetLength();
    if (length == 0 || count <= 0) return;
    KeepPart(0, length - count);
}

namespace {

template <class C> bool IsBlankOrControl(C ch) {
    return static_cast<std::make_unsigned_t<C>>(ch) <= 32;
}

// How many of the first (Leading) or last (Trailing) characters of text satisfy is.
template <class C, class P> int Leading(const C* text, int length, P is) {
    int n = 0;
    while (n < length && is(text[n]))
        ++n;
    return n;
}

template <class C, class P> int Trailing(const C* text, int length, P is) {
    int n = 0;
    while (n < length && is(text[length - 1 - n]))
        ++n;
    return n;
}

} // namespace

template <class C, class S> void VStringT<C, S>::TrimLeft() {
    CutLeft(Leading(m_pStr, GetLength(), IsBlankOrControl<C>));
}

template <class C, class S> void VStringT<C, S>::TrimLeft(C ch) {
    CutLeft(Leading(m_pStr, GetLength(), [ch](C c) { return c == ch; }));
}

template <class C, class S> void VStringT<C, S>::TrimLeft(const C* set) {
    if (!set || !set[0]) return;
    CutLeft(Leading(m_pStr, GetLength(), [set](C c) { return InSet(c, set); }));
}

template <class C, class S> void VStringT<C, S>::TrimRight() {
    CutRight(Trailing(m_pStr, GetLength(), IsBlankOrControl<C>));
}

template <class C, class S> void VStringT<C, S>::TrimRight(C ch) {
    CutRight(Trailing(m_pStr, GetLength(), [ch](C c) { return c == ch; }));
}

template <class C, class S> void VStringT<C, S>::TrimRight(const C* set) {
    if (!set || !set[0]) return;
    CutRight(Trailing(m_pStr, GetLength(), [set](C c) { return InSet(c, set); }));
}

template <class C, class S> const C* VStringT<C, S>::MakeUpper() {
    if (GetLength() > 0 && MakeWritable(m_pStr)) CharOps<C>::Upper(m_pStr);
    return m_pStr;
}

template <class C, class S> const C* VStringT<C, S>::MakeLower() {
    if (GetLength() > 0 && MakeWritable(m_pStr)) CharOps<C>::Lower(m_pStr);
    return m_pStr;
}

// ---- Searching ----

template <class C, class S> int VStringT<C, S>::Find(C ch, int start) const {
    const int length = GetLength();
    if (length == 0 || start < 0) return -1;
    for (int i = start; i < length; ++i)
        if (m_pStr[i] == ch) return i;
    return -1;
}

template <class C, class S> int VStringT<C, S>::Find(const C* text, int start) const {
    if (!text || start < 0 || start >= GetLength()) return -1;
    const C* found = CharOps<C>::Str(m_pStr + start, text);
    return found ? static_cast<int>(found - m_pStr) : -1;
}

template <class C, class S> int VStringT<C, S>::ReverseFind(C ch) const {
    if (GetLength() == 0) return -1;
    const C* found = CharOps<C>::RChr(m_pStr, ch);
    return found ? static_cast<int>(found - m_pStr) : -1;
}

template <class C, class S> int VStringT<C, S>::FindOneOf(const C* set) const {
    if (GetLength() == 0 || !set) return -1;
    return m_pStr[CharOps<C>::CSpn(m_pStr, set)] ? 0 : -1;
}

// ---- Formatting ----

namespace {

enum class SizeMod { kNone, kHH, kH, kL, kLL, kLongDouble, kJ, kZ, kT, kI64, kI32, kI, kW, kFar };

struct FormatSpec {
    bool minus = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    bool grouping = false; // glibc's ' flag
    int hashes = 0;
    int width = 0;
    bool hasPrecision = false;
    int precision = 0; // 0 without a point
    SizeMod size = SizeMod::kNone;
    char conv = 0; // 0 at the end of the format; '?' for a character beyond ASCII
};

bool IsConversion(int ch) {
    return ch > 0 && ch < 0x80 && strchr("diouxXpncCsSeEfFgGaA", ch) != nullptr;
}

template <class C> int ParseNumber(const C*& p) {
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) value = INT_MAX;
    }
    return static_cast<int>(value);
}

// Reads one conversion specification after its '%'; '*' takes its value from `args`.
// Returns the position after the conversion character (at the terminator if there is none).
template <class C> const C* ParseSpec(const C* p, FormatSpec& spec, va_list* args) {
    // Most conversions come bare ("%d", "%s"). 'F' is left to the full parse, where it is a
    // size when a conversion follows.
    static constexpr auto kBare = [] {
        std::array<bool, 128> bare{};
        for (const char* c = "diouxXpncCsSeEfgGaA"; *c; ++c)
            bare[static_cast<unsigned char>(*c)] = true;
        return bare;
    }();
    if (*p >= 0 && *p < 0x80 && kBare[static_cast<size_t>(*p)]) {
        spec.conv = static_cast<char>(*p);
        return p + 1;
    }
    bool widthFromStar = false;
    for (;; ++p) {
        if (*p == '#')
            ++spec.hashes;
        else if (*p == '-')
            spec.minus = true;
        else if (*p == '+')
            spec.plus = true;
        else if (*p == ' ')
            spec.space = true;
        else if (*p == '0')
            spec.zero = true;
        else if (*p == '\'')
            spec.grouping = true;
        else if (*p == '*') {
            spec.width = va_arg(*args, int);
            widthFromStar = true;
        } else
            break;
    }
    if (!widthFromStar || spec.width == 0) spec.width = ParseNumber(p);
    if (*p == '.') {
        ++p;
        spec.hasPrecision = true;
        if (*p == '*') {
            spec.precision = va_arg(*args, int);
            ++p;
        } else {
            spec.precision = ParseNumber(p);
        }
    }
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        spec.size = SizeMod::kI64;
        p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
        spec.size = SizeMod::kI32;
        p += 3;
    } else if (p[0] == 'I') {
        spec.size = SizeMod::kI;
        ++p;
    } else if (p[0] == 'h') {
        spec.size = p[1] == 'h' ? SizeMod::kHH : SizeMod::kH;
        p += p[1] == 'h' ? 2 : 1;
    } else if (p[0] == 'l') {
        spec.size = p[1] == 'l' ? SizeMod::kLL : SizeMod::kL;
        p += p[1] == 'l' ? 2 : 1;
    } else if (p[0] == 'L' || p[0] == 'q' || p[0] == 'j' || p[0] == 'z' || p[0] == 't' ||
               p[0] == 'w') {
        spec.size = p[0] == 'L'   ? SizeMod::kLongDouble
                    : p[0] == 'q' ? SizeMod::kLL
                    : p[0] == 'j' ? SizeMod::kJ
                    : p[0] == 'z' ? SizeMod::kZ
                    : p[0] == 't' ? SizeMod::kT
                                  : SizeMod::kW;
        ++p;
    } else if ((p[0] == 'F' || p[0] == 'N') && IsConversion(p[1])) {
        spec.size = SizeMod::kFar; // 16-bit pointer sizes: no meaning here
        ++p;
    }
    if (!*p) return p;
    spec.conv = *p < 0x80 ? static_cast<char>(*p) : '?';
    return p + 1;
}

bool IsWideInteger(SizeMod size) {
    return size == SizeMod::kI64 || size == SizeMod::kL || size == SizeMod::kLL ||
           size == SizeMod::kJ || size == SizeMod::kZ || size == SizeMod::kT ||
           size == SizeMod::kI || size == SizeMod::kLongDouble;
}

// Whether a c/C/s/S argument is UTF-16: s and c are the class's own width, S and C the other;
// h forces narrow, l and w force wide.
template <class C> bool TakesWideText(const FormatSpec& spec) {
    if (spec.size == SizeMod::kH) return false;
    if (spec.size == SizeMod::kL || spec.size == SizeMod::kW) return true;
    const bool upper = spec.conv == 'S' || spec.conv == 'C';
    return std::is_same_v<C, char16_t> != upper;
}

// Whether PutFloat writes this floating conversion with its own digit code: e, E, f, F, g
// and G of a double, without '#' or the locale's ' flag. The rest is left to the platform.
bool FloatByOwnCode(const FormatSpec& spec) {
    return spec.conv != 'a' && spec.conv != 'A' && spec.size != SizeMod::kLongDouble &&
           !spec.hashes && !spec.grouping;
}

// GetFormatLen's share of a number conversion: the larger of `least` and width + precision.
int64_t SizedItem(const FormatSpec& spec, int64_t least) {
    return std::max<int64_t>(least, static_cast<int64_t>(spec.width) + spec.precision);
}

// GetFormatLen's share of a c, C, s or S conversion whose argument counts `item`: a positive
// precision below it cuts it (a negative one from '*' is none), a larger width raises it.
int64_t TextItem(const FormatSpec& spec, int64_t item) {
    if (spec.precision > 0 && spec.precision < item) item = spec.precision;
    return spec.width > item ? spec.width : item;
}

// What a s or S argument counts before TextItem: 6 for a null pointer, 1 for an empty text,
// else its length in its own units.
template <class C> int64_t TextArgItem(const FormatSpec& spec, const void* arg) {
    if (!arg) return 6;
    const int64_t n = TakesWideText<C>(spec) ? VWcsLen(static_cast<const char16_t*>(arg))
                                             : strlen(static_cast<const char*>(arg));
    return n ? n : 1;
}

// The length "%*.*f" gives for this width and precision + 6. Ordinary values are counted
// without formatting them (what the formatter would write: sign, integer digits, point and
// fraction); huge values, NaN, infinities and a rounding that may carry into a new integer
// digit are measured by the formatter itself.
template <class T> int64_t FloatEstimate(const FormatSpec& spec, T value) {
    int precision = spec.precision > INT_MAX - 6 ? INT_MAX : spec.precision + 6;
    if (precision < 0) precision = 6; // a negative precision means the default
    const int64_t width = spec.width < 0 ? -static_cast<int64_t>(spec.width) : spec.width;
    const T magnitude = value < 0 ? -value : value;
    if (magnitude < static_cast<T>(1e15)) { // false for NaN
        const int64_t whole = static_cast<int64_t>(magnitude);
        int64_t digits = 1;
        int64_t limit = 10;
        while (limit <= whole) {
            ++digits;
            limit *= 10;
        }
        const bool mayCarry = limit - 1 == whole && magnitude - static_cast<T>(whole) > T(0.5);
        if (!mayCarry) {
            const int64_t length = (std::signbit(value) ? 1 : 0) + digits +
                                   (precision > 0 ? 1 + static_cast<int64_t>(precision) : 0);
            return length > width ? length : width;
        }
    }
    const int n =
        std::is_same_v<T, long double>
            ? snprintf(nullptr, 0, "%*.*Lf", spec.width, precision, static_cast<long double>(value))
            : snprintf(nullptr, 0, "%*.*f", spec.width, precision, static_cast<double>(value));
    return n > 0 ? n : 0;
}

// GetFormatLen's estimate, walking the arguments as the formatter will. FormatOwn counts the
// same figure while it writes.
template <class C> int64_t ScanFormat(const C* format, va_list* args) {
    int64_t total = 0;
    const C* p = format;
    while (*p) {
        if (*p != '%') {
            ++total;
            ++p;
            continue;
        }
        if (p[1] == '%') {
            ++total;
            p += 2;
            continue;
        }
        if (!p[1]) break; // a final '%' counts nothing
        FormatSpec spec;
        p = ParseSpec(p + 1, spec, args);
        total += 2 * spec.hashes;
        switch (spec.conv) {
        case 'c':
        case 'C':
            (void)va_arg(*args, int);
            total += TextItem(spec, 2);
            break;
        case 's':
        case 'S':
            total += TextItem(spec, TextArgItem<C>(spec, va_arg(*args, const void*)));
            break;
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (IsWideInteger(spec.size))
                (void)va_arg(*args, long long);
            else
                (void)va_arg(*args, int);
            total += SizedItem(spec, 32);
            break;
        case 'p':
            (void)va_arg(*args, void*);
            total += SizedItem(spec, 32);
            break;
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (spec.size == SizeMod::kLongDouble)
                (void)va_arg(*args, long double);
            else
                (void)va_arg(*args, double);
            total += SizedItem(spec, 128);
            break;
        case 'f':
        case 'F':
            total += spec.size == SizeMod::kLongDouble
                         ? FloatEstimate(spec, va_arg(*args, long double))
                         : FloatEstimate(spec, va_arg(*args, double));
            break;
        case 'n':
            (void)va_arg(*args, void*);
            break;
        default:
            break;
        }
    }
    return total;
}

// Output of the own formatter: counts everything, stores what fits before the terminator.
template <class C> struct Writer {
    C* buf;
    int64_t size; // elements, terminator included; at least 1
    int64_t count = 0;
    bool failed = false;

    void Put(C ch) {
        if (count < size - 1) buf[count] = ch;
        ++count;
    }
    void Put(const C* text, int64_t n) {
        const int64_t room = size - 1 - count;
        if (room > 0) memcpy(buf + count, text, static_cast<size_t>(std::min(room, n)) * sizeof(C));
        count += n;
    }
    void PutNarrow(const char* text, int64_t n) {
        if constexpr (std::is_same_v<C, char>) {
            Put(text, n);
        } else {
            for (int64_t i = 0; i < n; ++i)
                Put(static_cast<C>(static_cast<unsigned char>(text[i])));
        }
    }
    void Pad(int64_t n, C ch = C(' ')) {
        if (n <= 0) return;
        const int64_t room = std::min(size - 1 - count, n);
        for (int64_t i = 0; i < room; ++i)
            buf[count + i] = ch;
        count += n;
    }
    int Finish() {
        buf[std::min(count, size - 1)] = 0;
        return failed || count > INT_MAX ? -1 : static_cast<int>(count);
    }
};

// Formats one value with the platform formatter and appends it.
template <class C, class T>
void PutNumber(Writer<C>& out, const char* spec, int width, int precision, T value) {
    char small[256];
    const int n = snprintf(small, sizeof(small), spec, width, precision, value);
    if (n < 0) {
        out.failed = true;
        return;
    }
    if (n < static_cast<int>(sizeof(small))) {
        out.PutNarrow(small, n);
        return;
    }
    char* big = static_cast<char*>(VMemAlloc(static_cast<uint32_t>(n) + 1));
    if (!big) {
        out.failed = true;
        return;
    }
    snprintf(big, static_cast<size_t>(n) + 1, spec, width, precision, value);
    out.PutNarrow(big, n);
    VMemFree(big);
}

// Bytes of the character that starts at `p` in the active code page (at most `left`).
int NarrowCharLength(uint32_t codePage, const unsigned char* p, int left) {
    int n = 1;
    if (VCodePageIsLeadByte(codePage, p[0]))
        n = 2;
    else if (codePage == 65001 && p[0] >= 0xC0)
        n = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : 2;
    return n < left ? n : left;
}

// Text of the other width, converted through the active code page, cut to the precision
// without splitting a character.
template <class C> void PutConvertedText(Writer<C>& out, const FormatSpec& spec, const void* arg) {
    const uint32_t codePage = VCodePageGetActive();
    C* converted = nullptr;
    int length = 0;
    if constexpr (std::is_same_v<C, char>) {
        const char16_t* wide = static_cast<const char16_t*>(arg);
        const int units = static_cast<int>(VWcsLen(wide));
        const int needed = units ? VUtf16ToCodePage(codePage, wide, units, nullptr, 0) : 0;
        if (needed > 0 && (converted = static_cast<C*>(VMemAlloc(static_cast<uint32_t>(needed)))))
            length = VUtf16ToCodePage(codePage, wide, units, converted, needed);
        if (spec.hasPrecision && spec.precision >= 0 && spec.precision < length) {
            int cut = 0;
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(converted);
            while (cut < spec.precision) {
                const int n = NarrowCharLength(codePage, bytes + cut, length - cut);
                if (cut + n > spec.precision) break;
                cut += n;
            }
            length = cut;
        }
    } else {
        const char* narrow = static_cast<const char*>(arg);
        const int bytes = static_cast<int>(strlen(narrow));
        const int needed = bytes ? VCodePageToUtf16(codePage, narrow, bytes, nullptr, 0) : 0;
        if (needed > 0 &&
            (converted = static_cast<C*>(VMemAlloc(static_cast<uint32_t>(needed) * 2))))
            length = VCodePageToUtf16(codePage, narrow, bytes, converted, needed);
        if (spec.hasPrecision && spec.precision >= 0 && spec.precision < length) {
            length = spec.precision;
            if (length > 0 && converted[length - 1] >= 0xD800 && converted[length - 1] <= 0xDBFF)
                --length; // keep a surrogate pair whole
        }
    }
    const int64_t pad = static_cast<int64_t>(spec.width) - length;
    if (!spec.minus) out.Pad(pad);
    if (converted) out.Put(converted, length);
    if (spec.minus) out.Pad(pad);
    VMemFree(converted);
}

// Writes one s or S conversion. Returns what the argument counts towards GetFormatLen's
// estimate (TextArgItem's figure, or a figure TextItem turns into the same), so that the
// text is measured once.
template <class C> int64_t PutText(Writer<C>& out, const FormatSpec& spec, const void* arg) {
    static const char kNull[] = "(null)";
    if (!arg) { // glibc prints "(null)" only when the precision leaves room for all of it
        const int n = spec.hasPrecision && spec.precision >= 0 && spec.precision < 6 ? 0 : 6;
        const int64_t pad = static_cast<int64_t>(spec.width) - n;
        if (!spec.minus) out.Pad(pad);
        out.PutNarrow(kNull, n);
        if (spec.minus) out.Pad(pad);
        return 6;
    }
    if (TakesWideText<C>(spec) != std::is_same_v<C, char16_t>) {
        PutConvertedText(out, spec, arg);
        return TextArgItem<C>(spec, arg);
    }
    const C* text = static_cast<const C*>(arg);
    const bool limited = spec.hasPrecision && spec.precision >= 0;
    // Within a positive precision the measure may stop there: TextItem cuts the full length
    // to the precision anyway. A precision of 0 writes nothing but counts the whole text.
    const int64_t length = limited ? static_cast<int64_t>(MeasureWithin(text, spec.precision))
                                   : static_cast<int64_t>(CharOps<C>::Len(text));
    const int64_t pad = static_cast<int64_t>(spec.width) - length;
    if (!spec.minus) out.Pad(pad);
    out.Put(text, length);
    if (spec.minus) out.Pad(pad);
    if (limited && spec.precision == 0) return TextArgItem<C>(spec, arg);
    return length ? length : 1;
}

template <class C> void PutChar(Writer<C>& out, const FormatSpec& spec, int value) {
    C chars[4];
    int length = 1;
    if (TakesWideText<C>(spec) == std::is_same_v<C, char16_t>) {
        chars[0] = static_cast<C>(value);
    } else if constexpr (std::is_same_v<C, char>) {
        const char16_t unit = static_cast<char16_t>(value);
        length = VUtf16ToCodePage(VCodePageGetActive(), &unit, 1, chars, 4);
    } else {
        const char byte = static_cast<char>(value);
        length = VCodePageToUtf16(VCodePageGetActive(), &byte, 1, chars, 4);
    }
    const int64_t pad = static_cast<int64_t>(spec.width) - length;
    if (!spec.minus) out.Pad(pad);
    out.Put(chars, length);
    if (spec.minus) out.Pad(pad);
}

// Two decimal digits for each value 0..99.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The digits of v for the conversion (o octal, x and X hexadecimal, else decimal), written
// backwards so that they end just before `end`. Returns the first digit.
char* WriteDigits(char* end, unsigned long long v, char conv) {
    if (conv == 'o') {
        do {
            *--end = static_cast<char>('0' + (v & 7));
            v >>= 3;
        } while (v);
        return end;
    }
    if (conv == 'x' || conv == 'X') {
        const char* hex = conv == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        do {
            *--end = hex[v & 15];
            v >>= 4;
        } while (v);
        return end;
    }
    while (v >= 100) {
        const unsigned pair = static_cast<unsigned>(v % 100);
        v /= 100;
        end -= 2;
        memcpy(end, &kDigitPairs[2 * pair], 2);
    }
    if (v >= 10) {
        end -= 2;
        memcpy(end, &kDigitPairs[2 * v], 2);
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

// Prefix (sign, "0x"), leading zeros and digits of one number, padded to the width the way
// the C formatter pads: spaces before, or after with '-', or with zeroPad zeros after the
// prefix. A negative width from '*' means '-'.
template <class C>
void PutPadded(Writer<C>& out, const FormatSpec& spec, const char* prefix, int prefixLength,
               int64_t zeros, const char* digits, int64_t digitCount, bool zeroPad) {
    int64_t width = spec.width;
    bool minus = spec.minus;
    if (width < 0) {
        minus = true;
        width = -width;
    }
    const int64_t pad = width - prefixLength - zeros - digitCount;
    const bool padWithZeros = zeroPad && !minus;
    if (!minus && !padWithZeros) out.Pad(pad);
    out.PutNarrow(prefix, prefixLength);
    out.Pad(padWithZeros && pad > 0 ? zeros + pad : zeros, static_cast<C>('0'));
    out.PutNarrow(digits, digitCount);
    if (minus) out.Pad(pad);
}

// One d, i, o, u, x or X conversion with its flags, width, precision and size, written as
// the C formatter writes it.
template <class C> void PutInteger(Writer<C>& out, const FormatSpec& spec, va_list* args) {
    const bool isSigned = spec.conv == 'd' || spec.conv == 'i';
    unsigned long long magnitude;
    bool negative = false;
    if (IsWideInteger(spec.size)) {
        const long long v = va_arg(*args, long long);
        negative = isSigned && v < 0;
        magnitude = static_cast<unsigned long long>(v);
    } else {
        int v = va_arg(*args, int);
        if (spec.size == SizeMod::kHH)
            v = isSigned ? static_cast<signed char>(v) : static_cast<unsigned char>(v);
        else if (spec.size == SizeMod::kH)
            v = isSigned ? static_cast<short>(v) : static_cast<unsigned short>(v);
        negative = isSigned && v < 0;
        magnitude = isSigned ? static_cast<unsigned long long>(static_cast<long long>(v))
                             : static_cast<unsigned int>(v);
    }
    if (negative) magnitude = 0 - magnitude;

    char digits[24]; // at most 22 octal digits: the 2 bytes before them take the prefix
    char* const end = digits + sizeof(digits);
    const bool hasPrecision = spec.hasPrecision && spec.precision >= 0;
    // Precision 0 writes no digit for the value 0.
    char* const first = magnitude != 0 || !hasPrecision || spec.precision != 0
                            ? WriteDigits(end, magnitude, spec.conv)
                            : end;
    const int64_t count = end - first;
    int64_t zeros = hasPrecision && spec.precision > count ? spec.precision - count : 0;
    char prefix[2];
    int prefixLength = 0;
    if (isSigned) {
        if (negative)
            prefix[prefixLength++] = '-';
        else if (spec.plus)
            prefix[prefixLength++] = '+';
        else if (spec.space)
            prefix[prefixLength++] = ' ';
    } else if (spec.hashes) {
        if (spec.conv == 'o') {
            if (zeros == 0 && (count == 0 || *first != '0')) zeros = 1;
        } else if (spec.conv != 'u' && magnitude != 0) {
            prefix[prefixLength++] = '0';
            prefix[prefixLength++] = spec.conv;
        }
    }
    // Nothing to pad (the common case): the prefix goes before the digits, one copy of both.
    if (zeros == 0 && (spec.width >= 0 ? spec.width : -static_cast<int64_t>(spec.width)) <=
                          count + prefixLength) {
        char* const at = first - prefixLength;
        memcpy(at, prefix, static_cast<size_t>(prefixLength));
        out.PutNarrow(at, count + prefixLength);
        return;
    }
    PutPadded(out, spec, prefix, prefixLength, zeros, first, count, spec.zero && !hasPrecision);
}

// Longest precision the own float code takes; beyond it the platform formats the value.
constexpr int kOwnFloatPrecision = 128;

// One f, F, e, E, g or G conversion of a double. std::to_chars gives the digits the C
// formatter gives (both round the exact binary value to the nearest, ties to even); sign and
// padding are ours. Infinities and NaN, and precisions beyond kOwnFloatPrecision, go to the
// platform with `conv`, the specification for PutNumber.
template <class C>
void PutFloat(Writer<C>& out, const FormatSpec& spec, const char* conv, double value) {
    const int precision = spec.hasPrecision && spec.precision >= 0 ? spec.precision : 6;
    if (std::isfinite(value) && precision <= kOwnFloatPrecision) {
        const char lower = static_cast<char>(spec.conv | 0x20);
        const std::chars_format form = lower == 'f'   ? std::chars_format::fixed
                                       : lower == 'e' ? std::chars_format::scientific
                                                      : std::chars_format::general;
        char digits[DBL_MAX_10_EXP + kOwnFloatPrecision + 16];
        const std::to_chars_result r =
            std::to_chars(digits, digits + sizeof(digits), std::fabs(value), form, precision);
        if (r.ec == std::errc()) {
            if (spec.conv == 'E' || spec.conv == 'G')
                for (char* q = digits; q < r.ptr; ++q)
                    if (*q == 'e') *q = 'E';
            char sign[1];
            int signLength = 0;
            if (std::signbit(value))
                sign[signLength++] = '-';
            else if (spec.plus)
                sign[signLength++] = '+';
            else if (spec.space)
                sign[signLength++] = ' ';
            PutPadded(out, spec, sign, signLength, 0, digits, r.ptr - digits, spec.zero);
            return;
        }
    }
    PutNumber(out, conv, spec.width, spec.hasPrecision ? spec.precision : -1, value);
}

struct Formatted {
    int written;         // what vsnprintf would return: the full length, -1 on a formatter error
    int64_t estimate;    // GetFormatLen's figure for the same format and arguments
    bool textInBuffer;   // a text argument lies inside [bufferBegin, bufferEnd)
    bool charConversion; // a c or C conversion may have put a zero into the text
};

// The printf family's grammar over either width, in one walk of the format that also counts
// GetFormatLen's estimate (each conversion's share as ScanFormat takes it). Integers, text
// and finite doubles in f, e and g are written by our own code; the rest goes through
// snprintf one value at a time.
template <class C>
Formatted FormatOwn(C* buf, int64_t size, const C* format, va_list* args, const void* bufferBegin,
                    const void* bufferEnd) {
    Writer<C> out{buf, size};
    Formatted result{0, 0, false, false};
    int64_t estimate = 0;
    const C* p = format;
    while (*p) {
        if (*p != '%') {
            const C* run = p;
            while (*p && *p != '%')
                ++p;
            out.Put(run, p - run);
            estimate += p - run;
            continue;
        }
        const C* start = p;
        if (!p[1]) break; // glibc rejects a final '%'; we write nothing for it
        if (p[1] == '%') {
            out.Put(static_cast<C>('%'));
            ++estimate;
            p += 2;
            continue;
        }
        FormatSpec spec;
        p = ParseSpec(p + 1, spec, args);
        estimate += 2 * spec.hashes;
        const bool integer = spec.conv == 'd' || spec.conv == 'i' || spec.conv == 'o' ||
                             spec.conv == 'u' || spec.conv == 'x' || spec.conv == 'X';
        if (integer && !spec.grouping) {
            PutInteger(out, spec, args);
            estimate += SizedItem(spec, 32);
            continue;
        }
        // The specification for the platform formatter, with width and precision from '*'.
        char conv[32];
        int k = 0;
        conv[k++] = '%';
        if (spec.minus) conv[k++] = '-';
        if (spec.plus) conv[k++] = '+';
        if (spec.space) conv[k++] = ' ';
        if (spec.hashes) conv[k++] = '#';
        if (spec.zero) conv[k++] = '0';
        if (spec.grouping) conv[k++] = '\'';
        conv[k++] = '*';
        conv[k++] = '.';
        conv[k++] = '*';
        const int precision = spec.hasPrecision ? spec.precision : -1;
        switch (spec.conv) {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (IsWideInteger(spec.size)) {
                conv[k++] = 'l';
                conv[k++] = 'l';
                conv[k++] = spec.conv;
                conv[k] = 0;
                PutNumber(out, conv, spec.width, precision, va_arg(*args, long long));
            } else {
                if (spec.size == SizeMod::kH || spec.size == SizeMod::kHH) conv[k++] = 'h';
                if (spec.size == SizeMod::kHH) conv[k++] = 'h';
                conv[k++] = spec.conv;
                conv[k] = 0;
                PutNumber(out, conv, spec.width, precision, va_arg(*args, int));
            }
            estimate += SizedItem(spec, 32);
            break;
        case 'p':
            conv[k++] = 'p';
            conv[k] = 0;
            PutNumber(out, conv, spec.width, precision, va_arg(*args, void*));
            estimate += SizedItem(spec, 32);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            const bool fixed = spec.conv == 'f' || spec.conv == 'F';
            if (spec.size == SizeMod::kLongDouble) {
                conv[k++] = 'L';
                conv[k++] = spec.conv;
                conv[k] = 0;
                const long double value = va_arg(*args, long double);
                PutNumber(out, conv, spec.width, precision, value);
                estimate += fixed ? FloatEstimate(spec, value) : SizedItem(spec, 128);
            } else {
                conv[k++] = spec.conv;
                conv[k] = 0;
                const double value = va_arg(*args, double);
                if (FloatByOwnCode(spec))
                    PutFloat(out, spec, conv, value);
                else
                    PutNumber(out, conv, spec.width, precision, value);
                estimate += fixed ? FloatEstimate(spec, value) : SizedItem(spec, 128);
            }
            break;
        }
        case 'c':
        case 'C':
            estimate += TextItem(spec, 2);
            result.charConversion = true;
            if (spec.width < 0) {
                spec.minus = true;
                spec.width = spec.width == INT_MIN ? INT_MAX : -spec.width;
            }
            PutChar(out, spec, va_arg(*args, int));
            break;
        case 's':
        case 'S': {
            const void* arg = va_arg(*args, const void*);
            const uintptr_t at = reinterpret_cast<uintptr_t>(arg);
            if (arg && at >= reinterpret_cast<uintptr_t>(bufferBegin) &&
                at < reinterpret_cast<uintptr_t>(bufferEnd))
                result.textInBuffer = true;
            const FormatSpec counted = spec; // the estimate takes width and precision as given
            if (spec.width < 0) {
                spec.minus = true;
                spec.width = spec.width == INT_MIN ? INT_MAX : -spec.width;
            }
            estimate += TextItem(counted, PutText(out, spec, arg));
            break;
        }
        case 'n': {
            void* target = va_arg(*args, void*);
            const int64_t n = out.count;
            if (spec.size == SizeMod::kHH)
                *static_cast<signed char*>(target) = static_cast<signed char>(n);
            else if (spec.size == SizeMod::kH)
                *static_cast<short*>(target) = static_cast<short>(n);
            else if (IsWideInteger(spec.size))
                *static_cast<long long*>(target) = n;
            else
                *static_cast<int*>(target) = static_cast<int>(n);
            break;
        }
        case '%':
            out.Put(static_cast<C>('%'));
            break;
        default: // not a conversion: written as it stands, as glibc does
            out.Put(start, p - start);
            break;
        }
    }
    result.written = out.Finish();
    result.estimate = estimate;
    return result;
}

// Characters Format writes on the stack before it knows the estimate that sizes the buffer.
constexpr int kFormatStack = 512;

} // namespace

template <class C, class S> int VStringT<C, S>::GetFormatLen(const C* format, va_list args) {
    if (!format || !format[0]) return 0;
    va_list copy;
    va_copy(copy, args);
    const int64_t n = ScanFormat(format, &copy);
    va_end(copy);
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

template <class C, class S> S& VStringT<C, S>::Format(const C* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    return static_cast<S&>(*this);
}

// One walk formats onto the stack and counts the estimate; the text then goes into this
// buffer when it is ours, holds estimate + 1 characters and no text argument reads from it,
// else into a new buffer made for estimate + 1 (or for the text, when the estimate fell short
// of it). A text longer than the stack space is formatted again, into the buffer it goes to.
template <class C, class S> S& VStringT<C, S>::FormatV(const C* format, va_list args) {
    S& self = static_cast<S&>(*this);
    if (!format || !format[0]) {
        Empty();
        return self;
    }
    C local[kFormatStack];
    VStrHeader* const header = Header();
    va_list copy;
    va_copy(copy, args);
    const Formatted f =
        FormatOwn(local, kFormatStack, format, &copy, m_pStr, m_pStr + header->nCapacity + 1);
    va_end(copy);
    if (f.written <= 0) { // an error, or no characters at all
        Empty();
        return self;
    }
    const bool inPlace = IsOwned(header) && header->nCapacity >= f.estimate + 1 && !f.textInBuffer;
    C* target = m_pStr;
    if (!inPlace || f.written > header->nCapacity) {
        int64_t request = f.written;
        if (!inPlace) {
            if (f.estimate + 1 > kMaxLength) { // as no buffer for the estimate can be had
                Empty();
                return self;
            }
            if (f.written <= CapacityFor(static_cast<int>(f.estimate + 1)))
                request = f.estimate + 1;
        }
        target = NewBuffer<C>(request, 0);
        if (!target) {
            Empty();
            return self;
        }
    }
    if (f.written < kFormatStack) {
        memcpy(target, local, static_cast<size_t>(f.written) * sizeof(C));
    } else {
        va_copy(copy, args);
        FormatOwn(target, static_cast<int64_t>(f.written) + 1, format, &copy, nullptr, nullptr);
        va_end(copy);
    }
    if (target != m_pStr) {
        VStrRelease(m_pStr);
        m_pStr = target;
    }
    // The length is that of the text before the first zero; only a character conversion can
    // put a zero inside.
    VStrHeader* result = Header();
    result->nLength = f.charConversion ? MeasureWithin(m_pStr, f.written) : f.written;
    m_pStr[result->nLength] = 0;
    if (result->nLength == 0) Empty();
    return self;
}

template class VStringT<char, VString>;
template class VStringT<char16_t, VWString>;
