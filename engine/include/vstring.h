// Copy-on-write strings: VString holds narrow text in the active code page, VWString UTF-16
// code units. A string is one pointer to its characters; the 12 bytes before them hold the
// reference count (0 the static empty buffer all empty strings share, 1 one owner, n > 1
// shared, -1 locked by LockBuffer), the length and the capacity; text[length] is always zero.
// Buffers come from VMemAlloc. Strings are not locked: share a buffer across threads only
// while no one changes it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "include/vmemory.h"

struct VStrHeader {
    int32_t nRefs;     // 0 static empty, 1 owned, n > 1 shared, -1 locked
    int32_t nLength;   // characters in use, without the terminator
    int32_t nCapacity; // characters the buffer holds, without the terminator
};

template <class C> VStrHeader* VStrHeaderOf(C* text) {
    return reinterpret_cast<VStrHeader*>(reinterpret_cast<char*>(text) - sizeof(VStrHeader));
}

// Lets go of a string's buffer: the static empty one stays, an owned or locked one is freed,
// a shared one loses one owner.
template <class C> void VStrRelease(C* text) {
    VStrHeader* header = VStrHeaderOf(text);
    if (header->nRefs > 1)
        --header->nRefs;
    else if (header->nRefs != 0)
        VMemFree(header);
}

// The shared design of VString and VWString. C is the character type, S the string class,
// so that operations return the class itself. Members are defined in vstring.cpp for the two
// classes only, except the sharing paths of copy, assignment and destruction, which are
// inline here (a count change; the rare cases call out).
template <class C, class S> class VStringT {
public:
    using CharType = C;

    VStringT() : str_(EmptyText()) {}
    // Shares the buffer; a locked one is copied.
    VStringT(const VStringT& other) : str_(other.str_) {
        const int32_t refs = Header()->nRefs;
        if (refs > 0)
            Header()->nRefs = refs + 1;
        else if (refs < 0)
            CopyLocked(other);
    }
    // Takes the buffer, the source becomes empty.
    VStringT(VStringT&& other) noexcept : str_(other.str_) { other.str_ = EmptyText(); }
    VStringT(const C* text);             // null or "" give the empty string
    VStringT(const C* text, int length); // exactly length characters; <= 0 gives empty
    VStringT(C ch, int count);           // count copies; 0 gives "" in a buffer of its own
    ~VStringT() { VStrRelease(str_); }

    // Shares, except from a locked or empty source.
    VStringT& operator=(const VStringT& other) {
        if (str_ == other.str_) return *this;
        VStrHeader* src = other.Header();
        if (src->nRefs <= 0) return AssignUnshared(other);
        ++src->nRefs;
        VStrRelease(str_);
        str_ = other.str_;
        return *this;
    }
    VStringT& operator=(VStringT&& other) noexcept {
        if (this != &other) {
            VStrRelease(str_);
            str_ = other.str_;
            other.str_ = EmptyText();
        }
        return *this;
    }
    S& operator=(const C* text); // text may lie inside this string's buffer
    S& operator=(C ch);          // a zero character empties the string

    S& operator+=(C ch); // a zero character changes nothing
    S& operator+=(const C* text);
    S& operator+=(const VStringT& other);

    friend S operator+(const S& a, const S& b) {
        return Concat(a.str_, a.GetLength(), b.str_, b.GetLength());
    }
    friend S operator+(const S& a, const C* b) { return Concat(a.str_, a.GetLength(), b, -1); }
    friend S operator+(const C* a, const S& b) { return Concat(a, -1, b.str_, b.GetLength()); }
    friend S operator+(const S& a, C b) { return Concat(a.str_, a.GetLength(), &b, b ? 1 : 0); }
    // A zero character ends the text: prepended, it leaves nothing.
    friend S operator+(C a, const S& b) { return a ? Concat(&a, 1, b.str_, b.GetLength()) : S(); }

    int Compare(const C* text) const;       // -1, 0 or +1, characters compared unsigned
    int CompareNoCase(const C* text) const; // sign only; folds as VStrICmp / VWcsICmp
    bool operator==(const C* text) const;   // null compares as ""
    bool operator==(const VStringT& other) const;
    bool operator<(const C* text) const { return Compare(text) < 0; }

    int GetLength() const { return Header()->nLength; }
    int GetCapacity() const { return Header()->nCapacity; }
    int GetRefCount() const { return Header()->nRefs; }
    bool IsEmpty() const { return str_ == EmptyText(); } // the static empty buffer
    operator const C*() const { return str_; }
    C operator[](int index) const { return str_[index]; }
    C& operator[](int index); // makes the buffer writable; the index is not checked

    // Room for at least `length` characters plus the terminator (0 counts as 1); the
    // current text is kept. Null for a negative length or when memory cannot be had.
    C* GetBuffer(int length);
    // Acts only on an owned buffer (count 1): length -1 measures up to the first zero, a
    // length above the capacity is ignored, 0 empties the string.
    void ReleaseBuffer(int length = -1);
    // Count -1 until UnlockBuffer: copies of the string take their own buffer. Null for the
    // empty string, an already locked buffer, or when a private copy cannot be had.
    C* LockBuffer();
    void UnlockBuffer(); // re-measures the length up to the first zero; count back to 1

    void Empty();
    void CutLeft(int count);  // n <= 0 nothing, n >= length empties
    void CutRight(int count); // the same from the end
    void TrimLeft();          // characters whose code is 32 or below
    void TrimLeft(C ch);
    void TrimLeft(const C* set); // an empty or null set removes nothing
    void TrimRight();
    void TrimRight(C ch);
    void TrimRight(const C* set);
    // In place, after making the buffer writable. Narrow text keeps double-byte characters
    // of the active code page whole; see vwchar.h for what each mapping covers.
    const C* MakeUpper();
    const C* MakeLower();

    int Find(C ch, int start = 0) const;          // -1 when not found or start < 0
    int Find(const C* text, int start = 0) const; // -1 unless 0 <= start < length
    int ReverseFind(C ch) const;                  // last index of ch, -1 when absent
    int FindOneOf(const C* set) const;            // 0 when any character is in the set, else -1

    // printf-style formatting replaces the text. Conversions: c C s S d i o u x X p e E f
    // F g G a A n and %%; sizes I64, hh h l ll L j z t (l is 64-bit, as is p). s is text of
    // this class's width, S of the other width (converted through the active code page);
    // h and l on c/s pick narrow and wide. The result is never cut. On a formatter error or
    // when memory cannot be had the string becomes empty.
    S& Format(const C* format, ...);
    S& FormatV(const C* format, va_list args);
    // An upper estimate of Format's length in characters for these arguments (0 for a
    // null or empty format); `args` is read through a copy and stays usable.
    static int GetFormatLen(const C* format, va_list args);

protected:
    struct EmptyBuffer {
        VStrHeader header;
        C text[1];
    };
    static EmptyBuffer s_empty;

    static C* EmptyText() { return s_empty.text; }
    VStrHeader* Header() const { return VStrHeaderOf(str_); }
    void CopyLocked(const VStringT& other);          // this string points at other's text
    VStringT& AssignUnshared(const VStringT& other); // from an empty or locked source
    // Length -1 measures up to the terminator. Empty result: the empty string.
    static S Concat(const C* a, int lengthA, const C* b, int lengthB);
    // Keeps the count characters from start (count <= 0 empties): in place when the buffer
    // is ours alone, else in a new buffer; unchanged when none can be had.
    void KeepPart(int start, int count);

    C* str_;
};

// 8-bit text in the active code page (file names, log texts, paths).
class VString : public VStringT<char, VString> {
public:
    using VStringT::VStringT;
    using VStringT::operator=;
};

// UTF-16 code units (names read from Unicode script files).
class VWString : public VStringT<char16_t, VWString> {
public:
    using VStringT::VStringT;
    using VStringT::operator=;
};

extern template class VStringT<char, VString>;
extern template class VStringT<char16_t, VWString>;
