// VString and VWString: buffer management, editing, searching, and formatting through
// vformat. Both classes are one template instantiated twice; the character-width differences
// live in CharOps.
#include "include/vstring.h"

#include <climits>
#include <cstring>
#include <type_traits>

#include "include/vformat.h"
#include "include/vmemory.h"
#include "include/vwchar.h"

// Keeps a string's text directly behind a header holding count, length and capacity, and lets
// several strings use one buffer until one of them changes it. The count carries the state: 0 is
// the static empty buffer defined here, 1 a sole owner, above 1 a shared buffer, -1 a locked one.
// Editing methods look at that count, then work in place or fill a buffer from NewBuffer and swap
// it in. Source text may lie inside the old buffer, so that one is let go after the copy. Writing
// through GetBuffer leaves the length stale until ReleaseBuffer sets it.
template <class C, class S>
typename VStringT<C, S>::EmptyBuffer VStringT<C, S>::s_empty = {{0, 0, 0}, {0}};

namespace {

// Longest text a buffer may hold: 12 + 2 * (n + 1) bytes must fit the allocator's 32 bits.
constexpr int64_t kMaxLength = INT_MAX - 64;

// Left undefined, so instantiating the string for a character type without a specialisation fails
// to compile.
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

// Rounds small requests up so that short strings can grow in place: 64 gives 127, 511 gives 511.
// From 512 on the capacity is exactly the request, so the next longer text needs a new buffer.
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
    // The request is 64-bit so that callers can pass the sum of two lengths; one past the limit is
    // refused here before it is narrowed to int.
    if (request < 0 || request > kMaxLength) return nullptr;
    const int capacity = CapacityFor(static_cast<int>(request));
    // The extra character is the terminator, which the capacity does not count: 100 wide
    // characters get capacity 127 and 12 + 128 * 2 = 268 bytes.
    const uint32_t bytes = static_cast<uint32_t>(sizeof(VStrHeader) +
                                                 (static_cast<uint32_t>(capacity) + 1) * sizeof(C));
    VStrHeader* header = static_cast<VStrHeader*>(VMemAlloc(bytes));
    if (!header) return nullptr;
    header->nRefs = 1;
    header->nLength = length;
    header->nCapacity = capacity;
    C* text = reinterpret_cast<C*>(header + 1);
    // The characters before this terminator are still uninitialised; the caller has to fill them.
    text[length] = 0;
    return text;
}

template <class C> C* CopyToNewBuffer(const C* text, int length) {
    // A negative length is refused by NewBuffer and gives null. The terminator is already in
    // place, so just the characters are copied.
    C* copy = NewBuffer<C>(length, length);
    if (copy) memcpy(copy, text, static_cast<size_t>(length) * sizeof(C));
    return copy;
}

// True for a sole owner, locked or not: its text may be changed in place. False for a shared
// buffer and for the static empty one, whose count is 0.
bool IsOwned(const VStrHeader* header) {
    return header->nRefs == 1 || header->nRefs == -1;
}

// The set's own terminator is not a member, so a zero character matches nothing.
template <class C> bool InSet(C ch, const C* set) {
    for (; *set; ++set)
        if (*set == ch) return true;
    return false;
}

} // namespace

// ---- Construction and assignment ----

template <class C, class S> void VStringT<C, S>::CopyLocked(const VStringT& other) {
    // Overwrites str_ without releasing it, so this string must not hold a buffer yet. Without
    // memory it becomes empty.
    C* copy = CopyToNewBuffer(other.str_, other.GetLength());
    str_ = copy ? copy : EmptyText();
}

template <class C, class S> VStringT<C, S>::VStringT(const C* text) : str_(EmptyText()) {
    if (!text || !text[0]) return;
    const size_t length = CharOps<C>::Len(text);
    if (length > static_cast<size_t>(kMaxLength)) return;
    C* copy = CopyToNewBuffer(text, static_cast<int>(length));
    if (copy) str_ = copy;
}

template <class C, class S>
VStringT<C, S>::VStringT(const C* text, int length) : str_(EmptyText()) {
    // Takes exactly `length` characters without looking for a terminator, so that many must be
    // readable; zeros among them are copied and counted.
    if (!text || length <= 0) return;
    C* copy = CopyToNewBuffer(text, length);
    if (copy) str_ = copy;
}

template <class C, class S> VStringT<C, S>::VStringT(C ch, int count) : str_(EmptyText()) {
    if (count < 0) return;
    // A count of 0 passes too and yields a buffer of its own with length 0 and capacity 63, not
    // the static empty one.
    C* text = NewBuffer<C>(count, count);
    if (!text) return;
    for (int i = 0; i < count; ++i)
        text[i] = ch;
    str_ = text;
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
        memcpy(str_, other.str_, static_cast<size_t>(src->nLength) * sizeof(C));
        str_[src->nLength] = 0;
        own->nLength = src->nLength;
        return *this;
    }
    // Reached when this buffer is shared, static or too small. If the copy fails, the old text is
    // given up all the same and the string ends empty.
    C* copy = CopyToNewBuffer(other.str_, src->nLength);
    VStrRelease(str_);
    str_ = copy ? copy : EmptyText();
    return *this;
}

template <class C, class S> S& VStringT<C, S>::operator=(const C* text) {
    if (!text || !text[0]) {
        Empty();
        return static_cast<S&>(*this);
    }
    const size_t length = CharOps<C>::Len(text);
    VStrHeader* own = Header();
    // The terminator has its own place beyond the capacity, so a text of exactly nCapacity
    // characters still fits.
    if (IsOwned(own) && static_cast<size_t>(own->nCapacity) >= length) {
        memmove(str_, text, length * sizeof(C)); // the text may be a part of this buffer
        str_[length] = 0;
        own->nLength = static_cast<int>(length);
        return static_cast<S&>(*this);
    }
    // Copy before releasing: the text may lie inside the old buffer.
    C* copy = length > static_cast<size_t>(kMaxLength)
                  ? nullptr
                  : CopyToNewBuffer(text, static_cast<int>(length));
    VStrRelease(str_);
    str_ = copy ? copy : EmptyText();
    return static_cast<S&>(*this);
}

template <class C, class S> S& VStringT<C, S>::operator=(C ch) {
    if (!ch) {
        Empty();
        return static_cast<S&>(*this);
    }
    VStrHeader* own = Header();
    // No capacity test is needed: NewBuffer makes no buffer with room for fewer than 63
    // characters.
    if (IsOwned(own)) {
        str_[0] = ch;
        str_[1] = 0;
        own->nLength = 1;
        // Also ends a lock, unlike the in-place path for a text, which leaves the count as it is.
        own->nRefs = 1;
        return static_cast<S&>(*this);
    }
    C* text = NewBuffer<C>(1, 1);
    VStrRelease(str_);
    str_ = text ? text : EmptyText();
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
    // Summed in 64 bits, as two int lengths can exceed INT_MAX; NewBuffer then refuses the total.
    const int64_t total = static_cast<int64_t>(length) + count;
    if (IsOwned(header) && header->nCapacity >= total) {
        // The old terminator is overwritten here and a new one is set behind the added text.
        // Appending "abc" to itself moves 3 characters to offset 3 and puts the zero at 6.
        memmove(str + length, text, static_cast<size_t>(count) * sizeof(C));
        str[total] = 0;
        header->nLength = static_cast<int>(total);
        return;
    }
    C* grown = NewBuffer<C>(total, static_cast<int>(total));
    if (!grown) return;
    if (length) memcpy(grown, str, static_cast<size_t>(length) * sizeof(C));
    memcpy(grown + length, text, static_cast<size_t>(count) * sizeof(C));
    // Released after both copies, because `text` may point into this buffer.
    VStrRelease(str);
    str = grown;
}

} // namespace

template <class C, class S> S& VStringT<C, S>::operator+=(C ch) {
    // A zero is ignored, as it would end the text without lengthening it.
    if (ch) AppendChars(str_, &ch, 1);
    return static_cast<S&>(*this);
}

template <class C, class S> S& VStringT<C, S>::operator+=(const C* text) {
    if (text && text[0]) {
        const size_t length = CharOps<C>::Len(text);
        if (length <= static_cast<size_t>(kMaxLength))
            AppendChars(str_, text, static_cast<int>(length));
    }
    return static_cast<S&>(*this);
}

template <class C, class S> S& VStringT<C, S>::operator+=(const VStringT& other) {
    // Appending a string to itself works: pointer and length are passed by value before str_ can
    // change.
    if (other.GetLength() > 0) AppendChars(str_, other.str_, other.GetLength());
    return static_cast<S&>(*this);
}

template <class C, class S>
S VStringT<C, S>::Concat(const C* a, int lengthA, const C* b, int lengthB) {
    // A negative length asks for the text to be measured, and a null text then counts as empty.
    // With a length given, the pointer must hold that many characters.
    if (lengthA < 0) lengthA = a ? static_cast<int>(CharOps<C>::Len(a)) : 0;
    if (lengthB < 0) lengthB = b ? static_cast<int>(CharOps<C>::Len(b)) : 0;
    S result;
    const int64_t total = static_cast<int64_t>(lengthA) + lengthB;
    if (total == 0) return result;
    C* text = NewBuffer<C>(total, static_cast<int>(total));
    if (!text) return result;
    if (lengthA > 0) memcpy(text, a, static_cast<size_t>(lengthA) * sizeof(C));
    if (lengthB > 0) memcpy(text + lengthA, b, static_cast<size_t>(lengthB) * sizeof(C));
    // Nothing is released here, which relies on a default-constructed S having no buffer of its
    // own.
    static_cast<VStringT&>(result).str_ = text;
    return result;
}

// ---- Comparison and access ----

template <class C, class S> int VStringT<C, S>::Compare(const C* text) const {
    if (text == str_) return 0;
    static const C kNone[1] = {0};
    const C* a = str_;
    const C* b = text ? text : kNone;
    using U = std::make_unsigned_t<C>;
    for (;; ++a, ++b) {
        // Compared as unsigned, so that bytes from 0x80 up sort after ASCII even where char is
        // signed: 0xE9 against 'z' is 233 against 122 and gives 1.
        const U ca = static_cast<U>(*a);
        const U cb = static_cast<U>(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) return 0;
    }
}

template <class C, class S> int VStringT<C, S>::CompareNoCase(const C* text) const {
    if (text == str_) return 0;
    static const C kNone[1] = {0};
    // Null compares as an empty text, as in Compare.
    return CharOps<C>::ICmp(str_, text ? text : kNone);
}

template <class C, class S> bool VStringT<C, S>::operator==(const C* text) const {
    static const C kNone[1] = {0};
    if (!text) text = kNone;
    const int length = GetLength();
    // Stops at the text's terminator, so a shorter text is never read past its end.
    for (int i = 0; i <= length; ++i) {
        if (text[i] != str_[i]) return false;
        // Matters when this string has a zero inside: "a", zero, "b" against the text "a" agrees
        // at index 1, where the text ends but the string goes on.
        if (!text[i] && i < length) return false;
    }
    return true;
}

template <class C, class S> bool VStringT<C, S>::operator==(const VStringT& other) const {
    if (str_ == other.str_) return true;
    // Lengths are compared first, so memcmp stays inside both buffers, and characters after an
    // inner zero count too.
    return GetLength() == other.GetLength() &&
           memcmp(str_, other.str_, static_cast<size_t>(GetLength()) * sizeof(C)) == 0;
}

namespace {

// Gives the string a buffer of its own before a change. False when the copy cannot be had.
template <class C> bool MakeWritable(C*& str) {
    VStrHeader* header = VStrHeaderOf(str);
    // Counts of 1, -1 and 0 all pass without a copy, so true does not rule out the static empty
    // buffer; callers that write test the length or the count themselves.
    if (header->nRefs <= 1) return true;
    C* copy = CopyToNewBuffer(str, header->nLength);
    if (!copy) return false;
    // The count was above 1, so the buffer stays with its remaining owners and is not freed here.
    --header->nRefs;
    str = copy;
    return true;
}

} // namespace

// Cannot tell a read from a write, so even reading through it gives a shared string its own copy.
// The index is not checked.
template <class C, class S> C& VStringT<C, S>::operator[](int index) {
    if (!MakeWritable(str_)) {
        // Out of memory: writing into the shared buffer would change the other owners' text.
        static thread_local C discard;
        return discard;
    }
    return str_[index];
}

// ---- Buffer access ----

template <class C, class S> C* VStringT<C, S>::GetBuffer(int length) {
    if (length < 0) return nullptr;
    // A request for 0 still yields a writable buffer instead of the static empty one.
    if (length == 0) length = 1;
    VStrHeader* header = Header();
    if (header->nRefs == 0) {
        C* text = NewBuffer<C>(length, 0);
        if (!text) return nullptr;
        str_ = text;
        return str_;
    }
    const int current = header->nLength;
    if (header->nRefs > 1) {
        // Sized for the longer of the text and the request, so the existing text survives: 10
        // characters with a request of 300 get capacity 511. On failure the string keeps its
        // shared buffer.
        C* copy = NewBuffer<C>(current >= length ? current : length, current);
        if (!copy) return nullptr;
        memcpy(copy, str_, static_cast<size_t>(current) * sizeof(C));
        --header->nRefs;
        str_ = copy;
        return str_;
    }
    if (header->nCapacity < length) {
        C* bigger = NewBuffer<C>(length, current);
        if (!bigger) return nullptr;
        memcpy(bigger, str_, static_cast<size_t>(current) * sizeof(C));
        VStrHeaderOf(bigger)->nRefs = header->nRefs; // a locked buffer stays locked
        // Freed directly: the count here is 1 or -1, so no other string uses this buffer.
        VMemFree(header);
        str_ = bigger;
    }
    return str_;
}

template <class C, class S> void VStringT<C, S>::ReleaseBuffer(int length) {
    VStrHeader* header = Header();
    // Does nothing for a locked, shared or static buffer; a locked one gets its length from
    // UnlockBuffer.
    if (header->nRefs != 1) return;
    // -1 asks for the text to be measured up to its terminator, within the capacity. Any other
    // negative length, or one above the capacity, leaves the string as it was.
    if (length == -1) length = VTextLengthWithin(str_, header->nCapacity);
    if (length < 0 || length > header->nCapacity) return;
    if (length == 0) {
        Empty();
        return;
    }
    header->nLength = length;
    str_[length] = 0;
}

template <class C, class S> C* VStringT<C, S>::LockBuffer() {
    // Refuses an empty static buffer and a second lock, then splits off a shared text so that the
    // lock concerns this string alone.
    if (Header()->nRefs <= 0 || !MakeWritable(str_)) return nullptr;
    // The header is looked up again because MakeWritable may have replaced str_.
    Header()->nRefs = -1;
    return str_;
}

template <class C, class S> void VStringT<C, S>::UnlockBuffer() {
    VStrHeader* header = Header();
    if (header->nRefs != -1) return;
    // The holder of the pointer may have changed the text, so the stored length is measured anew.
    // A text that became empty keeps its buffer here, unlike in ReleaseBuffer.
    header->nLength = VTextLengthWithin(str_, header->nCapacity);
    str_[header->nLength] = 0;
    header->nRefs = 1;
}

// ---- Editing ----

template <class C, class S> void VStringT<C, S>::Empty() {
    VStrRelease(str_);
    str_ = EmptyText();
}

// Reduces the string to `count` characters from `start`; the caller ensures that this range lies
// inside the text. An owned buffer keeps its capacity and its lock. If a shared text cannot be
// copied, the string stays uncut.
template <class C, class S> void VStringT<C, S>::KeepPart(int start, int count) {
    if (count <= 0) {
        Empty();
        return;
    }
    VStrHeader* header = Header();
    if (IsOwned(header)) {
        // The ranges can overlap, hence memmove: for "xxabc" with start 2 and count 3, "abc" moves
        // to the front and the zero goes to index 3.
        if (start > 0) memmove(str_, str_ + start, static_cast<size_t>(count) * sizeof(C));
        str_[count] = 0;
        header->nLength = count;
        return;
    }
    C* copy = CopyToNewBuffer(str_ + start, count);
    if (!copy) return;
    VStrRelease(str_);
    str_ = copy;
}

template <class C, class S> void VStringT<C, S>::CutLeft(int count) {
    const int length = GetLength();
    if (length == 0 || count <= 0) return;
    // Cutting more than there is empties the string: 7 off a text of 5 calls KeepPart(5, -2).
    KeepPart(count < length ? count : length, length - count);
}

template <class C, class S> void VStringT<C, S>::CutRight(int count) {
    const int length = GetLength();
    if (length == 0 || count <= 0) return;
    KeepPart(0, length - count);
}

namespace {

template <class C> bool IsBlankOrControl(C ch) {
    // The cast keeps bytes from 0x80 up out of the blanks; as a signed char, 0xE9 would be -23 and
    // pass the test.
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
    // Counts back from the end: "ab" with two blanks has length 4, tests indices 3, 2 and 1, and
    // returns 2.
    while (n < length && is(text[length - 1 - n]))
        ++n;
    return n;
}

} // namespace

template <class C, class S> void VStringT<C, S>::TrimLeft() {
    // With nothing to trim the count is 0 and CutLeft returns at once, so a shared text is not
    // copied.
    CutLeft(Leading(str_, GetLength(), IsBlankOrControl<C>));
}

template <class C, class S> void VStringT<C, S>::TrimLeft(C ch) {
    CutLeft(Leading(str_, GetLength(), [ch](C c) { return c == ch; }));
}

template <class C, class S> void VStringT<C, S>::TrimLeft(const C* set) {
    if (!set || !set[0]) return;
    CutLeft(Leading(str_, GetLength(), [set](C c) { return InSet(c, set); }));
}

template <class C, class S> void VStringT<C, S>::TrimRight() {
    CutRight(Trailing(str_, GetLength(), IsBlankOrControl<C>));
}

template <class C, class S> void VStringT<C, S>::TrimRight(C ch) {
    CutRight(Trailing(str_, GetLength(), [ch](C c) { return c == ch; }));
}

template <class C, class S> void VStringT<C, S>::TrimRight(const C* set) {
    // A null or empty set trims nothing; it does not fall back to blanks.
    if (!set || !set[0]) return;
    CutRight(Trailing(str_, GetLength(), [set](C c) { return InSet(c, set); }));
}

template <class C, class S> const C* VStringT<C, S>::MakeUpper() {
    // The length test keeps the static empty buffer from being written, as MakeWritable lets it
    // through. Without memory for a copy, the text is returned unchanged.
    if (GetLength() > 0 && MakeWritable(str_)) CharOps<C>::Upper(str_);
    return str_;
}

template <class C, class S> const C* VStringT<C, S>::MakeLower() {
    if (GetLength() > 0 && MakeWritable(str_)) CharOps<C>::Lower(str_);
    return str_;
}

// ---- Searching ----

template <class C, class S> int VStringT<C, S>::Find(C ch, int start) const {
    const int length = GetLength();
    if (length == 0 || start < 0) return -1;
    // Runs by length, so it also finds characters behind an inner zero; the text search below
    // stops at that zero.
    for (int i = start; i < length; ++i)
        if (str_[i] == ch) return i;
    return -1;
}

template <class C, class S> int VStringT<C, S>::Find(const C* text, int start) const {
    if (!text || start < 0 || start >= GetLength()) return -1;
    const C* found = CharOps<C>::Str(str_ + start, text);
    // Counted from the start of the string, not from `start`: "bc" in "abcabc" from 2 gives 4.
    return found ? static_cast<int>(found - str_) : -1;
}

template <class C, class S> int VStringT<C, S>::ReverseFind(C ch) const {
    if (GetLength() == 0) return -1;
    const C* found = CharOps<C>::RChr(str_, ch);
    return found ? static_cast<int>(found - str_) : -1;
}

template <class C, class S> int VStringT<C, S>::FindOneOf(const C* set) const {
    if (GetLength() == 0 || !set) return -1;
    // Tells whether a character of the set occurs, not where: CSpn stops at the first match or at
    // the terminator, and a nonzero character there gives 0.
    return str_[CharOps<C>::CSpn(str_, set)] ? 0 : -1;
}

// ---- Formatting ----

namespace {

// Characters Format writes on the stack before it knows the estimate that sizes the buffer.
constexpr int kFormatStack = 512;

} // namespace

template <class C, class S> int VStringT<C, S>::GetFormatLen(const C* format, va_list args) {
    if (!format || !format[0]) return 0;
    va_list copy;
    // The walk consumes the copy, so the caller can still format with its own list.
    va_copy(copy, args);
    const int64_t n = VFormatEstimate(format, &copy);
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
    const VFormatResult f =
        VFormatText(local, kFormatStack, format, &copy, str_, str_ + header->nCapacity + 1);
    va_end(copy);
    if (f.written <= 0) { // an error, or no characters at all
        Empty();
        return self;
    }
    // Requires room for estimate + 1 characters, even when the text written turned out shorter.
    const bool inPlace = IsOwned(header) && header->nCapacity >= f.estimate + 1 && !f.textInBuffer;
    C* target = str_;
    if (!inPlace || f.written > header->nCapacity) {
        // An owned buffer that met the estimate but is too small for the actual text gets one
        // sized by that text.
        int64_t request = f.written;
        if (!inPlace) {
            if (f.estimate + 1 > kMaxLength) { // as no buffer for the estimate can be had
                Empty();
                return self;
            }
            // The estimate is used when its rounded capacity holds the text: with estimate 70, a
            // request of 71 gives 127, enough for 100 characters; 200 written characters make the
            // request 200.
            if (f.written <= CapacityFor(static_cast<int>(f.estimate + 1)))
                request = f.estimate + 1;
        }
        target = NewBuffer<C>(request, 0);
        if (!target) {
            Empty();
            return self;
        }
    }
    // A text of up to 511 characters is complete on the stack with its terminator; from 512 on it
    // was cut off there.
    if (f.written < kFormatStack) {
        memcpy(target, local, static_cast<size_t>(f.written) * sizeof(C));
    } else {
        va_copy(copy, args);
        // Writing straight into str_ is possible here because the in-place case excludes arguments
        // that read from it.
        VFormatText(target, static_cast<int64_t>(f.written) + 1, format, &copy, nullptr, nullptr);
        va_end(copy);
    }
    if (target != str_) {
        // Has to follow the second walk, whose arguments may still point into the old buffer.
        VStrRelease(str_);
        str_ = target;
    }
    // The length is that of the text before the first zero; only a character conversion can
    // put a zero inside.
    VStrHeader* result = Header();
    // With "a", a zero and "b" written, f.written is 3 but the length becomes 1.
    result->nLength = f.charConversion ? VTextLengthWithin(str_, f.written) : f.written;
    str_[result->nLength] = 0;
    if (result->nLength == 0) Empty();
    return self;
}

// The template bodies above are in this source file, so other files link against these two
// instantiations; another character type needs a line here and its own CharOps.
template class VStringT<char, VString>;
template class VStringT<char16_t, VWString>;
