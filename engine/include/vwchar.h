// C-library text functions the engine needs, with the engine's own rules: the UTF-16
// counterparts over char16_t (wchar_t is 32-bit here), and the narrow ones glibc does not
// have (_stricmp, _mbsupr, _mbslwr, a truncating strncpy_s). All take zero-terminated texts, keep
// no state and may run on any thread.
//
// Wide case mapping covers ASCII, Latin-1, Latin Extended-A, basic Greek, basic Cyrillic and
// the fullwidth Latin letters, one code unit to one code unit. It leaves unchanged every other
// character, among them the dotted/dotless i (U+0130, U+0131), the long s, sharp s, micro sign
// and final sigma, title-case letters and everything outside the Basic Multilingual Plane.
#pragma once

#include <cstddef>

char16_t VWToUpper(char16_t ch);
char16_t VWToLower(char16_t ch);
bool VWIsSpace(char16_t ch); // the Unicode white-space characters of the BMP

size_t VWcsLen(const char16_t* s);
int VWcsCmp(const char16_t* a, const char16_t* b); // <0, 0, >0, units compared unsigned
int VWcsNCmp(const char16_t* a, const char16_t* b, size_t count);
int VWcsICmp(const char16_t* a, const char16_t* b); // case-folded to lower, as _wcsicmp
int VWcsNICmp(const char16_t* a, const char16_t* b, size_t count);
char16_t* VWcsUpr(char16_t* s); // in place; returns s
char16_t* VWcsLwr(char16_t* s);
const char16_t* VWcsChr(const char16_t* s, char16_t ch);          // ch 0 finds the terminator
const char16_t* VWcsRChr(const char16_t* s, char16_t ch);         // ch 0 finds the terminator
const char16_t* VWcsStr(const char16_t* s, const char16_t* find); // "" finds s itself
size_t VWcsCSpn(const char16_t* s, const char16_t* set);          // leading units not in set
size_t VWcsSpn(const char16_t* s, const char16_t* set);           // leading units in set
// Leading white space, an optional sign, decimal digits; anything else ends the number.
// No digits give 0; out of range clamps to INT_MIN / INT_MAX.
int VWToI(const char16_t* s);

// The engine's bounded copy (strncpy_s with _TRUNCATE): text (null: empty) into out, cut to
// size - 1 characters and always terminated. Returns the characters copied; size 0 writes
// nothing.
size_t VStrCopyCut(char* out, size_t size, const char* text);

// ASCII case folding in the C locale: only 'A'..'Z' fold (to lower).
int VStrICmp(const char* a, const char* b);
int VStrNICmp(const char* a, const char* b, size_t count);
// Upper/lower case in place for the active code page: ASCII letters change; in the
// double-byte code pages (936, 950, 949, 932) a lead byte and its trail byte are skipped
// together, so a trail byte such as 'A' stays. Bytes above 0x7F never change. Returns s.
char* VMbsUpr(char* s);
char* VMbsLwr(char* s);
