// UTF-16 counterparts of the C-library text functions, and the narrow case functions that
// keep a double-byte character's trail byte as it is.
#include "include/vwchar.h"

#include <climits>
#include <cstring>

#include "platform/vcodepage.h"

namespace {

// Latin Extended-A alternates upper (even) and lower (odd) code points, except in
// U+0139..U+0148 and U+0179..U+017E where the upper case is odd.
bool ExtAUpperIsOdd(char16_t ch) {
    // Only the two ranges themselves matter here. The callers ask this after ExtAHasCase has
    // accepted the character, so the answer for anything else is never used.
    return (ch >= 0x139 && ch <= 0x148) || (ch >= 0x179 && ch <= 0x17E);
}

// The excluded code points have no case partner one away. Pairing them by parity would turn U+0131
// into U+0130, a different letter. U+0178 pairs with U+00FF outside the block, so both case
// functions treat that pair on its own.
bool ExtAHasCase(char16_t ch) {
    return ch >= 0x100 && ch <= 0x17E && ch != 0x130 && ch != 0x131 && ch != 0x138 && ch != 0x149 &&
           ch != 0x178;
}

} // namespace

// Maps one unit to one unit by range and returns everything outside the listed ranges unchanged,
// so a string never changes length and surrogate halves pass through intact. U+00DF, for example,
// stays as it is.
char16_t VWToUpper(char16_t ch) {
    if (ch < 0x80) return ch >= 'a' && ch <= 'z' ? static_cast<char16_t>(ch - 32) : ch;
    // U+00F7 is the division sign. Subtracting 32 would make it U+00D7, the multiplication sign.
    if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) return static_cast<char16_t>(ch - 32);
    if (ch == 0xFF) return 0x178;
    if (ExtAHasCase(ch)) {
        const bool odd = ch & 1;
        // A character is lower case when its parity differs from that of the upper case in its
        // range. U+0101 is odd where upper is even, so it becomes U+0100; U+013A is even where
        // upper is odd, so it becomes U+0139.
        return odd != ExtAUpperIsOdd(ch) ? static_cast<char16_t>(ch - 1) : ch;
    }
    // The final sigma U+03C2 is left alone because U+03A2, 32 below it, is not a letter. It
    // therefore does not compare equal to U+03C3 in the case-insensitive functions either.
    if (ch >= 0x3B1 && ch <= 0x3C9 && ch != 0x3C2) return static_cast<char16_t>(ch - 32);
    if (ch >= 0x430 && ch <= 0x44F) return static_cast<char16_t>(ch - 32);
    if (ch >= 0x450 && ch <= 0x45F) return static_cast<char16_t>(ch - 80);
    if (ch >= 0xFF41 && ch <= 0xFF5A) return static_cast<char16_t>(ch - 32);
    return ch;
}

// The reverse of VWToUpper over the same ranges. The case-insensitive comparisons fold with this
// function, so a change here also changes their results and sort order.
char16_t VWToLower(char16_t ch) {
    if (ch < 0x80) return ch >= 'A' && ch <= 'Z' ? static_cast<char16_t>(ch + 32) : ch;
    if (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7) return static_cast<char16_t>(ch + 32);
    if (ch == 0x178) return 0xFF;
    if (ExtAHasCase(ch)) {
        const bool odd = ch & 1;
        // U+0139 is odd where upper is odd, so it becomes U+013A. U+013A fails the test and stays.
        return odd == ExtAUpperIsOdd(ch) ? static_cast<char16_t>(ch + 1) : ch;
    }
    if (ch >= 0x391 && ch <= 0x3A9 && ch != 0x3A2) return static_cast<char16_t>(ch + 32);
    if (ch >= 0x410 && ch <= 0x42F) return static_cast<char16_t>(ch + 32);
    if (ch >= 0x400 && ch <= 0x40F) return static_cast<char16_t>(ch + 80);
    if (ch >= 0xFF21 && ch <= 0xFF3A) return static_cast<char16_t>(ch + 32);
    return ch;
}

bool VWIsSpace(char16_t ch) {
    return (ch >= 0x09 && ch <= 0x0D) || ch == 0x20 || ch == 0x85 || ch == 0xA0 || ch == 0x1680 ||
           (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F ||
           ch == 0x205F || ch == 0x3000;
}

size_t VWcsLen(const char16_t* s) {
    const char16_t* p = s;
    // Four units a round: the compiler will not vectorise a loop that may stop at any unit.
    for (;; p += 4) {
        // The units are tested in order, so nothing behind the terminator is read even when it
        // falls in the middle of a round.
        if (!p[0]) return static_cast<size_t>(p - s);
        if (!p[1]) return static_cast<size_t>(p - s) + 1;
        if (!p[2]) return static_cast<size_t>(p - s) + 2;
        if (!p[3]) return static_cast<size_t>(p - s) + 3;
    }
}

int VWcsCmp(const char16_t* a, const char16_t* b) {
    // Testing only a for the end is enough: if b ends first, its zero differs from the unit in a.
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

// Stops at the first difference, at a shared terminator or after count units. With a count of 0
// neither pointer is read.
int VWcsNCmp(const char16_t* a, const char16_t* b, size_t count) {
    for (; count > 0; --count, ++a, ++b) {
        if (*a != *b || !*a) return static_cast<int>(*a) - static_cast<int>(*b);
    }
    return 0;
}

// Folding to lower case decides the order as well as equality: '_' (95) sorts before 'A', which
// counts as 97.
int VWcsICmp(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        const int ca = VWToLower(*a);
        const int cb = VWToLower(*b);
        if (ca != cb || !ca) return ca - cb;
    }
}

int VWcsNICmp(const char16_t* a, const char16_t* b, size_t count) {
    for (; count > 0; --count, ++a, ++b) {
        const int ca = VWToLower(*a);
        const int cb = VWToLower(*b);
        if (ca != cb || !ca) return ca - cb;
    }
    return 0;
}

char16_t* VWcsUpr(char16_t* s) {
    for (char16_t* p = s; *p; ++p)
        *p = VWToUpper(*p);
    return s;
}

char16_t* VWcsLwr(char16_t* s) {
    for (char16_t* p = s; *p; ++p)
        *p = VWToLower(*p);
    return s;
}

const char16_t* VWcsChr(const char16_t* s, char16_t ch) {
    for (;; ++s) {
        // The match is tested before the end, so searching for 0 returns the terminator's
        // position, not null.
        if (*s == ch) return s;
        if (!*s) return nullptr;
    }
}

const char16_t* VWcsRChr(const char16_t* s, char16_t ch) {
    const char16_t* found = nullptr;
    for (;; ++s) {
        if (*s == ch) found = s;
        if (!*s) return found;
    }
}

const char16_t* VWcsStr(const char16_t* s, const char16_t* find) {
    if (!*find) return s;
    for (; *s; ++s) {
        if (*s != *find) continue;
        const char16_t* a = s;
        const char16_t* b = find;
        // The terminator of s differs from any unit left in find, so this loop cannot run past the
        // end of s. After a partial match the search resumes one unit further: "aab" in "aaab"
        // fails at 0 and matches at 1.
        while (*b && *a == *b) {
            ++a;
            ++b;
        }
        if (!*b) return s;
    }
    return nullptr;
}

// With no match, or an empty set, the result is the whole length of s.
size_t VWcsCSpn(const char16_t* s, const char16_t* set) {
    size_t n = 0;
    for (; s[n]; ++n) {
        for (const char16_t* c = set; *c; ++c)
            if (*c == s[n]) return n;
    }
    return n;
}

size_t VWcsSpn(const char16_t* s, const char16_t* set) {
    size_t n = 0;
    for (; s[n]; ++n) {
        const char16_t* c = set;
        while (*c && *c != s[n])
            ++c;
        // Reaching the end of the set means the unit is not in it. An empty set therefore gives 0.
        if (!*c) return n;
    }
    return n;
}

int VWToI(const char16_t* s) {
    while (VWIsSpace(*s))
        ++s;
    bool negative = false;
    // One sign at most is taken, so "+-5" has no digits after the sign and gives 0.
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    long long value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        value = value * 10 + (*s - '0');
        // The limit is one above INT_MAX so that the magnitude of INT_MIN still fits. Clamping on
        // each digit also keeps the next multiplication by 10 far inside long long, however many
        // digits follow.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1; // saturated; keep reading digits
        }
    }
    if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

namespace {

// Folds only A to Z, whatever the locale. Taking an unsigned char keeps bytes from 0x80 up
// positive, so they sort after ASCII.
int AsciiLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

} // namespace

int VStrICmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int ca = AsciiLower(static_cast<unsigned char>(*a));
        const int cb = AsciiLower(static_cast<unsigned char>(*b));
        if (ca != cb || !ca) return ca - cb;
    }
}

// Cuts at size - 1 bytes and always terminates when size is not 0: "hello" into 4 bytes stores
// "hel" and returns 3. The cut counts bytes, so it can split a multi-byte character. A null text
// gives an empty string.
size_t VStrCopyCut(char* out, size_t size, const char* text) {
    if (size == 0) return 0;
    const size_t n = text ? strnlen(text, size - 1) : 0;
    std::memcpy(out, text ? text : "", n);
    out[n] = '\0';
    return n;
}

int VStrNICmp(const char* a, const char* b, size_t count) {
    for (; count > 0; --count, ++a, ++b) {
        const int ca = AsciiLower(static_cast<unsigned char>(*a));
        const int cb = AsciiLower(static_cast<unsigned char>(*b));
        if (ca != cb || !ca) return ca - cb;
    }
    return 0;
}

namespace {

// A trail byte can have the value of an ASCII letter, so lead and trail bytes are skipped as a
// pair. The code page is read once, so the whole string is judged by the same one.
template <bool Upper> char* MbsCase(char* s) {
    const uint32_t codePage = VCodePageGetActive();
    for (unsigned char* p = reinterpret_cast<unsigned char*>(s); *p; ++p) {
        if (VCodePageIsLeadByte(codePage, *p)) {
            if (!p[1]) // a lead byte cut off by the terminator stays as it is
                break;
            // Together with the loop's own step this passes both bytes of the character.
            ++p;
            continue;
        }
        if (Upper && *p >= 'a' && *p <= 'z')
            *p = static_cast<unsigned char>(*p - 32);
        else if (!Upper && *p >= 'A' && *p <= 'Z')
            *p = static_cast<unsigned char>(*p + 32);
    }
    return s;
}

} // namespace

char* VMbsUpr(char* s) {
    return MbsCase<true>(s);
}

char* VMbsLwr(char* s) {
    return MbsCase<false>(s);
}
