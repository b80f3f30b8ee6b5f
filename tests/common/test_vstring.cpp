/*
 * Exercises the reference-counted string class VString and, in part, its 16-bit counterpart
 * VWString through googletest cases. The early tests watch buffer identity, reference count and
 * capacity together, since those three show whether a call shared, copied or reused a buffer. The
 * formatting tests then treat the platform's printf family as the reference: helpers format the
 * same arguments both ways and compare texts. The length estimate is pinned first by exact figures
 * and then used to predict which buffer Format ends up with. Tests whose expected bytes depend on
 * the code page first assert that it is 936.
 */
#include "include/vstring.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "include/vtextconv.h"

namespace {

// Widens byte by byte without any code page, so the result is right only for ASCII input. The cast
// through unsigned char stops sign extension: where char is signed, byte 0xE4 would otherwise
// become 0xFFE4 instead of 0x00E4.
std::u16string Widen(const char* ascii) {
    std::u16string out;
    for (; *ascii; ++ascii)
        out += static_cast<char16_t>(static_cast<unsigned char>(*ascii));
    return out;
}

// The reference text from vsnprintf. A result of 1024 characters or more is recorded as a failure
// and returned cut to 1023, because EXPECT, unlike ASSERT, lets a function that returns a value go
// on. The result also ends at the first zero character, as it is built from a C string.
std::string Ref(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char buf[1024];
    const int n = vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    EXPECT_GE(n, 0);
    EXPECT_LT(n, static_cast<int>(sizeof(buf)));
    return buf;
}

// GetFormatLen takes a va_list, so this wrapper turns plain arguments into one. They undergo the
// usual promotions: a char arrives as int and a float as double, just as they do in a call to
// Format.
int NarrowLen(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = VString::GetFormatLen(format, args);
    va_end(args);
    return n;
}

int WideLen(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = VWString::GetFormatLen(format, args);
    va_end(args);
    return n;
}

} // namespace

// ---- The four reference-count states ----

TEST(VStringState, EveryEmptyStringSharesTheStaticBuffer) {
    // Four routes to an empty string: no argument, a null pointer, an empty text, and a text cut
    // to length 0. All must give the same address, which proves that no buffer was made for them.
    VString a;
    VString b(static_cast<const char*>(nullptr));
    VString c("");
    VString d("x", 0);
    EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(b));
    EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(c));
    EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(d));
    for (const VString* s : {&a, &b, &c, &d}) {
        EXPECT_TRUE(s->IsEmpty());
        EXPECT_EQ(s->GetLength(), 0);
        EXPECT_EQ(s->GetCapacity(), 0);
        // A count of 0 marks the static buffer. The tests below meet the other states: 1 for a
        // sole owner, more than 1 for shared text, and -1 for a locked buffer.
        EXPECT_EQ(s->GetRefCount(), 0);
        EXPECT_STREQ(*s, "");
    }
    VWString w;
    VWString w2(u"");
    EXPECT_EQ(static_cast<const char16_t*>(w), static_cast<const char16_t*>(w2));
    EXPECT_EQ(w.GetRefCount(), 0);
    EXPECT_EQ(w.GetCapacity(), 0);

    // Results without characters go back to the static buffer.
    VString e("abc");
    e = "";
    EXPECT_TRUE(e.IsEmpty());
    e = "abc";
    e.CutRight(3);
    EXPECT_TRUE(e.IsEmpty());
    // The first assignment gives the string a character, so the zero character that follows has
    // something to discard. Assigning zero empties the string rather than storing a text of length
    // 1.
    e = 'x';
    e = '\0';
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_TRUE((VString() + VString()).IsEmpty());
}

TEST(VStringState, CopySharesAndWritingUnshares) {
    VString a("hello");
    EXPECT_EQ(a.GetRefCount(), 1);
    VString b = a;
    EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(b));
    EXPECT_EQ(a.GetRefCount(), 2);
    // The append must not write into the buffer that a still reads. It moves b to a buffer of its
    // own, and a's count falls from 2 back to 1.
    b += " world";
    EXPECT_STREQ(a, "hello");
    EXPECT_STREQ(b, "hello world");
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(b.GetRefCount(), 1);

    VString c = a;
    // Writing through the index has to unshare before the character is stored, or a would turn
    // into "jello" as well.
    c[0] = 'j';
    EXPECT_STREQ(a, "hello");
    EXPECT_STREQ(c, "jello");
    EXPECT_EQ(a.GetRefCount(), 1);

    // Three owners share one buffer. MakeUpper takes d out of the group, leaving a and e with a
    // count of 2, and e shows that the remaining text was not touched.
    VString d = a;
    VString e = a;
    EXPECT_EQ(a.GetRefCount(), 3);
    d.MakeUpper();
    EXPECT_STREQ(d, "HELLO");
    EXPECT_STREQ(e, "hello");
    EXPECT_EQ(a.GetRefCount(), 2);
    {
        VString f = e;
        EXPECT_EQ(a.GetRefCount(), 3);
    }
    EXPECT_EQ(a.GetRefCount(), 2);

    // A move hands the reference over: moved takes e's place as an owner, so the count stays at 2
    // where a copy would have raised it to 3. The source is left as an ordinary empty string.
    VString moved = std::move(e);
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_EQ(a.GetRefCount(), 2);
    EXPECT_STREQ(moved, "hello");
}

TEST(VStringState, AssignmentSharesAndSelfAssignmentIsHarmless) {
    VString a("text");
    VString b("other");
    b = a;
    EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(b));
    EXPECT_EQ(a.GetRefCount(), 2);
    // Through the alias the source is the target itself, and the line after assigns between two
    // strings already on one buffer. In both cases the new reference and the released one must
    // cancel out, so the count ends at 2 and the text is never freed in between.
    const VString& alias = b;
    b = alias;
    a = b;
    EXPECT_EQ(a.GetRefCount(), 2);
    b = VString();
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(a.GetRefCount(), 1);
}

TEST(VStringState, LockedBufferIsCopiedNeverShared) {
    VString a("locked");
    char* p = a.LockBuffer();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a.GetRefCount(), -1);
    EXPECT_EQ(a.LockBuffer(), nullptr); // already locked

    // While the buffer is locked, its holder may write through the raw pointer at any time. A copy
    // that shared it would change along with it, so the copy gets its own characters and a count
    // of 1.
    VString copy(a);
    EXPECT_NE(static_cast<const char*>(copy), static_cast<const char*>(a));
    EXPECT_EQ(copy.GetRefCount(), 1);
    EXPECT_STREQ(copy, "locked");

    // This text is longer than "locked" and its buffer has a capacity of 63, so the six characters
    // fit and the address must stay the same.
    VString assigned("an old text of its own");
    const char* before = assigned;
    assigned = a; // copied by characters into its own, big enough buffer
    EXPECT_EQ(static_cast<const char*>(assigned), before);
    EXPECT_STREQ(assigned, "locked");

    // The zero written here shortens the text, but the stored length stays at 6 until UnlockBuffer
    // measures again. The measurement stops at the first zero, giving "lo" and length 2.
    p[2] = '\0';
    EXPECT_EQ(a.GetLength(), 6); // not re-measured while locked
    a.ReleaseBuffer();           // does not apply to a locked buffer
    EXPECT_EQ(a.GetRefCount(), -1);
    a.UnlockBuffer();
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(a.GetLength(), 2);
    EXPECT_STREQ(a, "lo");
    EXPECT_STREQ(copy, "locked");

    // An empty string has no buffer of its own to lock. Handing out the static one would let a
    // writer change every empty string, so the call gives null.
    VString empty;
    EXPECT_EQ(empty.LockBuffer(), nullptr);

    // Locking a shared buffer takes a private copy first.
    VString s("shared");
    VString t = s;
    char* q = t.LockBuffer();
    ASSERT_NE(q, nullptr);
    q[0] = 'S';
    EXPECT_STREQ(s, "shared");
    EXPECT_EQ(s.GetRefCount(), 1);
    t.UnlockBuffer();
    EXPECT_STREQ(t, "Shared");

    // Destroying a locked string frees it (checked by the sanitizer builds).
    VString gone("x");
    gone.LockBuffer();
}

TEST(VStringState, CapacityTiers) {
    // Capacities go up in steps of 63, 127, 255 and 511 characters; from 512 on the capacity is
    // exactly the length. The pairs sit on both sides of each step: 63 stays in the first tier,
    // while 64 moves to 127.
    struct Case {
        int length;
        int capacity;
    };
    const Case cases[] = {{1, 63},    {63, 63},   {64, 127},  {127, 127}, {128, 255},
                          {255, 255}, {256, 511}, {511, 511}, {512, 512}, {600, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        VString s('a', c.length);
        EXPECT_EQ(s.GetLength(), c.length);
        EXPECT_EQ(s.GetCapacity(), c.capacity);
        VWString w(u'a', c.length);
        EXPECT_EQ(w.GetCapacity(), c.capacity);
    }
    // IsEmpty and a length of 0 are different things: a fill count of 0 still gives an owned
    // buffer, for which IsEmpty is false. A negative count gives the static buffer.
    VString zero('a', 0); // an empty text in a buffer of its own
    EXPECT_FALSE(zero.IsEmpty());
    EXPECT_EQ(zero.GetLength(), 0);
    EXPECT_EQ(zero.GetCapacity(), 63);
    EXPECT_TRUE(VString('a', -1).IsEmpty());
}

TEST(VStringState, AppendingInPlaceWithinTheTier) {
    // The loop adds 60 characters to the first 3 and so fills the 63 places exactly, without a
    // move. The next character is the 64th, at index 63, and needs the 127 tier.
    VString s("abc");
    const char* p = s;
    for (int i = 3; i < 63; ++i)
        s += 'x';
    EXPECT_EQ(static_cast<const char*>(s), p);
    EXPECT_EQ(s.GetLength(), 63);
    s += 'y';
    EXPECT_NE(static_cast<const char*>(s), p);
    EXPECT_EQ(s.GetCapacity(), 127);
    EXPECT_EQ(s[63], 'y');
    s += '\0';
    EXPECT_EQ(s.GetLength(), 64);
    s += static_cast<const char*>(nullptr);
    s += "";
    EXPECT_EQ(s.GetLength(), 64);
}

// ---- Buffer access ----

TEST(VStringBuffer, GetBufferAndReleaseBuffer) {
    VString s;
    char* p = s.GetBuffer(10);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(s.GetCapacity(), 10);
    EXPECT_EQ(s.GetRefCount(), 1);
    // The size 11 is the 10 characters asked for plus the terminator. ReleaseBuffer without an
    // argument then finds the length from the text, so whoever fills the buffer must leave it
    // terminated.
    snprintf(p, 11, "abc");
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_STREQ(s, "abc");
    // An explicit length cuts the text at that place. A length of 0 returns the string to the
    // static buffer, while one above the capacity changes nothing, since it would put the
    // terminator outside the buffer.
    s.ReleaseBuffer(2);
    EXPECT_STREQ(s, "ab");
    s.ReleaseBuffer(1000); // above the capacity: ignored
    EXPECT_STREQ(s, "ab");
    s.ReleaseBuffer(0);
    EXPECT_TRUE(s.IsEmpty());

    EXPECT_EQ(s.GetBuffer(-1), nullptr);
    EXPECT_TRUE(s.IsEmpty());
    ASSERT_NE(s.GetBuffer(0), nullptr); // 0 counts as 1
    EXPECT_EQ(s.GetLength(), 0);
    s.ReleaseBuffer();
    EXPECT_TRUE(s.IsEmpty());
}

TEST(VStringBuffer, GetBufferLeavesSharedTextToItsOwners) {
    VString a("shared text");
    VString b = a;
    // The request for 4 is below the current 11 characters, yet the private copy keeps them all.
    // The size passed in is a minimum and never shortens the text.
    char* p = b.GetBuffer(4);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(static_cast<const char*>(a), p);
    EXPECT_STREQ(p, "shared text"); // sized for the current length
    p[0] = 'S';
    b.ReleaseBuffer();
    EXPECT_STREQ(a, "shared text");
    EXPECT_STREQ(b, "Shared text");

    VString c = a;
    EXPECT_EQ(a.GetRefCount(), 2);
    // With two owners, setting the length here would cut a's text too. The call is ignored until
    // the string has a buffer of its own, for instance through GetBuffer.
    c.ReleaseBuffer(3); // shared: does nothing
    EXPECT_STREQ(c, "shared text");

    // An owned buffer grows and keeps its text.
    VString d("grow");
    // 300 characters fall into the 511 tier. Growth replaces the buffer, so pointers obtained
    // earlier must not be used afterwards, but the text is carried over.
    char* q = d.GetBuffer(300);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(d.GetCapacity(), 511);
    EXPECT_STREQ(q, "grow");
    EXPECT_EQ(d.GetBuffer(5), q); // big enough: unchanged
}

// ---- Construction, assignment, appending ----

TEST(VStringEdit, ConstructionFromTextLengthAndCharacters) {
    VString part("abcdef", 3);
    EXPECT_STREQ(part, "abc");
    EXPECT_EQ(part.GetLength(), 3);
    // With an explicit length the string counts the characters it was given and does not stop at
    // the zero inside them, so the length is 3 and not 1.
    VString embedded("a\0b", 3);
    EXPECT_EQ(embedded.GetLength(), 3);
    EXPECT_TRUE(VString(static_cast<const char*>(nullptr), 5).IsEmpty());
    VString stars('*', 4);
    EXPECT_STREQ(stars, "****");
    VWString wide(u"宽字符");
    EXPECT_EQ(wide.GetLength(), 3);
}

TEST(VStringEdit, AssignmentFromCharacterReusesOwnedBuffers) {
    VString owned("abc");
    const char* p = owned;
    owned = 'z';
    EXPECT_EQ(static_cast<const char*>(owned), p);
    EXPECT_STREQ(owned, "z");
    EXPECT_EQ(owned.GetLength(), 1);

    // Reuse applies to a sole owner only. With owned on the same buffer, writing 'q' in place
    // would change both strings, so shared moves to another address.
    VString shared = owned;
    shared = 'q';
    EXPECT_NE(static_cast<const char*>(shared), p);
    EXPECT_STREQ(owned, "z");
    EXPECT_EQ(owned.GetRefCount(), 1);

    VString locked("lock");
    locked.LockBuffer();
    // Assigning to a locked string ends the lock: the count goes from -1 to 1 without
    // UnlockBuffer.
    locked = 'k';
    EXPECT_EQ(locked.GetRefCount(), 1);
    EXPECT_STREQ(locked, "k");
}

TEST(VStringEdit, AssignmentFromItsOwnText) {
    VString s("hello world");
    const char* p = s;
    // The source lies in the target's own buffer. Releasing or clearing that buffer before the
    // copy would lose the text being assigned.
    s = p + 6; // inside the buffer, copied in place
    EXPECT_STREQ(s, "world");
    EXPECT_EQ(static_cast<const char*>(s), p);

    VString big('x', 100);
    VString other = big; // shared: a new buffer, made from the text before the release
    // Skipping 90 of the 100 characters leaves 10. The source pointer stays valid throughout
    // because other still holds the old buffer, which must keep all 100.
    big = static_cast<const char*>(big) + 90;
    EXPECT_EQ(big.GetLength(), 10);
    EXPECT_EQ(other.GetLength(), 100);

    VString t("abc");
    VString longer('y', 200);
    t = longer;
    t = static_cast<const char*>(nullptr);
    EXPECT_TRUE(t.IsEmpty());
}

TEST(VStringEdit, AppendTextAndStrings) {
    VString s("ab");
    s += s;
    EXPECT_STREQ(s, "abab");
    // The appended text starts inside the string itself: offset 2 of "abab" is "ab". The append
    // overwrites the terminator that ends its own source, so the length to copy, 2, has to be
    // settled beforehand.
    s += static_cast<const char*>(s) + 2;
    EXPECT_STREQ(s, "ababab");
    VString big('x', 60);
    // 60 plus 60 characters exceed the capacity of 63, so this append also changes the tier, to
    // 127.
    big += big; // needs a new buffer while reading the old one
    EXPECT_EQ(big.GetLength(), 120);
    EXPECT_EQ(big.GetCapacity(), 127);
    VString shared = s;
    shared += "!";
    EXPECT_STREQ(s, "ababab");
    EXPECT_STREQ(shared, "ababab!");
    VWString w(u"中");
    w += u'文';
    w += u"字";
    EXPECT_EQ(w, u"中文字");
}

TEST(VStringEdit, Concatenation) {
    const VString abc("abc");
    const VString empty;
    struct Case {
        VString result;
        const char* expected;
    };
    const Case cases[] = {
        {abc + abc, "abcabc"},
        {abc + "de", "abcde"},
        {"de" + abc, "deabc"},
        {abc + 'x', "abcx"},
        {'x' + abc, "xabc"},
        {abc + '\0', "abc"}, // appended zero: ignored
        {'\0' + abc, ""},    // prepended zero: ends the text
        {abc + static_cast<const char*>(nullptr), "abc"},
        {static_cast<const char*>(nullptr) + abc, "abc"},
        {empty + "", ""},
        {empty + empty, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_STREQ(c.result, c.expected);
        EXPECT_EQ(c.result.IsEmpty(), c.expected[0] == '\0');
        // An empty result sits on the static buffer with a count of 0, so a count of 1 is expected
        // only where there are characters.
        if (!c.result.IsEmpty()) {
            EXPECT_EQ(c.result.GetRefCount(), 1);
        }
    }
    EXPECT_EQ(VWString(u"a") + VWString(u"b") + u"c" + u'd', u"abcd");
}

// ---- Comparison ----

TEST(VStringCompare, CompareGivesMinusOneZeroOrOne) {
    struct Case {
        const char* a;
        const char* b;
        int compare;
    };
    // The result is brought to exactly -1, 0 or 1, whatever the distance between the characters.
    // The rows with 0xE4 require unsigned comparison: as a signed char it would be -28 and sort
    // before 'z'.
    const Case cases[] = {
        {"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", -1},
        {"abc", "ab", 1},  {"\xE4", "z", 1},   {"z", "\xE4", -1}, {"", "", 0},
        {"a", "", 1},      {"A", "a", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        VString s(c.a);
        EXPECT_EQ(s.Compare(c.b), c.compare);
        EXPECT_EQ(s == c.b, c.compare == 0);
        EXPECT_EQ(s == VString(c.b), c.compare == 0);
    }
    VString s("abc");
    EXPECT_EQ(s.Compare(s), 0);
    EXPECT_EQ(s.Compare(nullptr), 1);
    EXPECT_TRUE(VString() == static_cast<const char*>(nullptr));
    EXPECT_FALSE(s == "ab"); // a shorter text is not read past its end
    EXPECT_FALSE(s == "abcd");
    EXPECT_TRUE(s < "abd");
    // Equality takes the length into account. The string holds 4 characters with a zero at index
    // 2; a comparison that stopped at the zero would call it equal to "ab".
    VString embedded("ab\0c", 4);
    EXPECT_FALSE(embedded == "ab");
    EXPECT_EQ(VWString(u"\u00E4").Compare(u"z"), 1);
}

TEST(VStringCompare, CompareNoCase) {
    // Only the sign counts here, unlike Compare. The underscore is 0x5F, between 'A' (0x41) and
    // 'a' (0x61), so it sorts before the letter only when folding goes to lower case.
    VString s("Hello");
    EXPECT_EQ(s.CompareNoCase("hELLO"), 0);
    EXPECT_LT(s.CompareNoCase("help"), 0);
    EXPECT_GT(s.CompareNoCase("HELL"), 0);
    EXPECT_LT(VString("_").CompareNoCase("A"), 0);       // folds to lower, as _stricmp
    EXPECT_NE(VString("\xC4").CompareNoCase("\xE4"), 0); // only ASCII folds
    EXPECT_EQ(VWString(u"ÀÉÎ").CompareNoCase(u"àéî"), 0);
    EXPECT_LT(VWString(u"a").CompareNoCase(u"B"), 0);
}

// ---- Editing, trimming, searching ----

TEST(VStringEdit, CutLeftAndCutRight) {
    VString s("abcde");
    s.CutLeft(2);
    EXPECT_STREQ(s, "cde");
    EXPECT_EQ(s.GetLength(), 3);
    // Zero and negative counts leave the text alone, whereas a count beyond the length, as with
    // CutRight(10) below, empties the string.
    s.CutLeft(0);
    s.CutLeft(-3);
    EXPECT_STREQ(s, "cde");
    VString t("abc");
    t.CutRight(10);
    EXPECT_TRUE(t.IsEmpty());
    VString u("abcdef");
    VString shared = u;
    shared.CutLeft(1);
    shared.CutRight(1);
    EXPECT_STREQ(shared, "bcde");
    EXPECT_STREQ(u, "abcdef");
    VString empty;
    empty.CutLeft(1);
    empty.CutRight(1);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(VStringEdit, Trimming) {
    VString s("  \t x ");
    s.TrimLeft();
    EXPECT_STREQ(s, "x ");
    // The argument is a set of characters, not a suffix. From the right, 'x', the space, 'x' and
    // 'x' all belong to the set, and trimming stops at 'b'.
    VString t("abxx x");
    t.TrimRight("x ");
    EXPECT_STREQ(t, "ab");
    VString u("--a-b--");
    u.TrimLeft('-');
    EXPECT_STREQ(u, "a-b--");
    u.TrimRight('-');
    EXPECT_STREQ(u, "a-b");
    u.TrimLeft("");
    u.TrimRight(static_cast<const char*>(nullptr));
    EXPECT_STREQ(u, "a-b");
    // Without an argument, trimming removes characters with codes up to 32. The comparison has to
    // be unsigned: as a signed char 0xA0 is -96 and would be trimmed with the control characters.
    VString controls("\x01\x1F x\x7F\xA0 \n");
    controls.TrimRight();
    controls.TrimLeft();
    EXPECT_STREQ(controls, "x\x7F\xA0"); // 0x7F and 0xA0 lie above 32
    VString all("   ");
    all.TrimRight();
    EXPECT_TRUE(all.IsEmpty());
    VWString w(u"\t 中文 ");
    w.TrimLeft();
    w.TrimRight();
    EXPECT_EQ(w, u"中文");
}

TEST(VStringEdit, MakeUpperKeepsDoubleByteCharactersWhole) {
    // The expected bytes hold for this code page only. ASSERT ends the test at once, as under
    // another page the lead bytes would be read differently and each later check would mislead.
    ASSERT_EQ(VGetCodePage(), 936u);
    // 0x81 0x61 is one character of code page 936: its trail byte 'a' must not change.
    VString s("ab\x81\x61z\xD6\xD0q");
    EXPECT_STREQ(s.MakeUpper(), "AB\x81\x61Z\xD6\xD0Q");
    VString t("AB\x81\x41Z");
    EXPECT_STREQ(t.MakeLower(), "ab\x81\x41z");
    // The lead byte promises a trail byte, but the terminator follows. Treating the two as a pair
    // would step over the end of the text.
    VString cut("a\x81"); // a lead byte cut off by the terminator
    EXPECT_STREQ(cut.MakeUpper(), "A\x81");
    VWString w(u"àbcÿ");
    // The capital of U+00FF is U+0178, outside Latin-1, so adding or subtracting a fixed distance
    // would not do. MakeLower next works on the text already raised, which tests the way back.
    EXPECT_EQ(VWString(w.MakeUpper()), u"ÀBCŸ");
    EXPECT_EQ(VWString(w.MakeLower()), u"àbcÿ");
    VString empty;
    EXPECT_STREQ(empty.MakeUpper(), "");
}

TEST(VStringSearch, FindReverseFindFindOneOf) {
    const VString s("abcabc");
    // The second argument is the index where the search starts, and the result still counts from
    // the beginning of the string: from 3, 'c' is found at 5. A start at or past the length, or a
    // negative one, finds nothing.
    EXPECT_EQ(s.Find('c', 1), 2);
    EXPECT_EQ(s.Find('c', 3), 5);
    EXPECT_EQ(s.Find('c', 6), -1);
    EXPECT_EQ(s.Find('c', 100), -1);
    EXPECT_EQ(s.Find('c', -1), -1);
    EXPECT_EQ(s.Find('z'), -1);
    EXPECT_EQ(s.Find("bc", 3), 4);
    EXPECT_EQ(s.Find("bc", 6), -1);
    EXPECT_EQ(s.Find("bc", -1), -1);
    EXPECT_EQ(s.Find("bc"), 1);
    EXPECT_EQ(s.Find("cab"), 2);
    EXPECT_EQ(s.Find("abd"), -1);
    EXPECT_EQ(s.ReverseFind('a'), 3);
    EXPECT_EQ(s.ReverseFind('z'), -1);
    EXPECT_EQ(s.FindOneOf("xc"), 0); // presence only, not the index
    EXPECT_EQ(s.FindOneOf("xy"), -1);
    EXPECT_EQ(s.FindOneOf(""), -1);
    const VString empty;
    EXPECT_EQ(empty.Find('a'), -1);
    // The empty text is not found in an empty string, where strstr would report a match at the
    // start.
    EXPECT_EQ(empty.Find(""), -1);
    EXPECT_EQ(empty.ReverseFind('a'), -1);
    EXPECT_EQ(empty.FindOneOf("a"), -1);

    const VWString w(u"中文中文");
    EXPECT_EQ(w.Find(u'文', 2), 3);
    EXPECT_EQ(w.Find(u"中文", 1), 2);
    EXPECT_EQ(w.ReverseFind(u'中'), 2);
    EXPECT_EQ(w.FindOneOf(u"x文"), 0);
    EXPECT_EQ(w.FindOneOf(u"xy"), -1);
}

// ---- Formatting ----

TEST(VStringFormat, EstimatesKeepTheirFigures) {
    // The figure is made of parts: the text is cut to 2 and padded to 5, the bar adds 1, and %d is
    // put at a flat 32, which gives 38. These are estimates, not the written length, which is 7
    // here.
    EXPECT_EQ(NarrowLen("%5.2s|%d", "abcdef", 7), 38);
    EXPECT_EQ(NarrowLen("%f", 1.5), 8);
    // The float is measured with 2 + 6 = 8 decimals, as in "1.50000000", which has 10 characters.
    // Without a precision the base is 0 and the measure uses 6 decimals, hence 8 in the line
    // above.
    EXPECT_EQ(NarrowLen("%.2f", 1.5), 10); // measured with precision + 6
    EXPECT_EQ(NarrowLen("%s", static_cast<const char*>(nullptr)), 6);
    EXPECT_EQ(NarrowLen("%s", ""), 1);
    EXPECT_EQ(NarrowLen("%S", u"wide"), 4);
    EXPECT_EQ(NarrowLen("%c", 'a'), 2);
    EXPECT_EQ(NarrowLen("%10c", 'a'), 10);
    EXPECT_EQ(NarrowLen("%#x", 1), 34);
    EXPECT_EQ(NarrowLen("%%"), 1);
    EXPECT_EQ(NarrowLen("ab%"), 2);
    EXPECT_EQ(NarrowLen("%e", 1.0), 128);
    EXPECT_EQ(NarrowLen("%I64d|%d", 1LL, 2), 65);
    EXPECT_EQ(NarrowLen("%*d", 50, 1), 50);
    // For an integer, width and precision are added, 10 + 30, and the sum counts when it is above
    // the flat 32. The line before works the same way with 50 alone.
    EXPECT_EQ(NarrowLen("%10.*d", 30, 1), 40);
    EXPECT_EQ(NarrowLen("%p", nullptr), 32);
    EXPECT_EQ(NarrowLen("%.*s", -1, "abcdef"), 6); // a negative precision is none
    int n = 0;
    EXPECT_EQ(NarrowLen("%n", &n), 0);
    EXPECT_EQ(NarrowLen(""), 0);
    EXPECT_EQ(NarrowLen(nullptr), 0);
    EXPECT_EQ(WideLen(u"%s%S", u"ab", "xyz"), 5);
    EXPECT_EQ(WideLen(u"%5.2s|%d", u"abcdef", 7), 38);
    EXPECT_EQ(WideLen(u"%f", 1.5), 8);
}

// Each row formats the same arguments with Format (narrow and wide) and with vsnprintf (with
// "I64" written as "ll"); the results must be identical.
#define NUM_ROW(fmt, ref, ...)                                                                     \
    {                                                                                              \
        fmt, [](VString& s) { s.Format(fmt, __VA_ARGS__); },                                       \
            [](VWString& w) { w.Format(u"" fmt, __VA_ARGS__); },                                   \
            [] { return Ref(ref, __VA_ARGS__); }                                                   \
    }

TEST(VStringFormat, MatchesThePlatformFormatter) {
    // Each row holds lambdas instead of results, so that the narrow, wide and reference calls all
    // receive the same argument list. Size prefixes cut the argument down: 70000 under %hd is
    // written as 4464 (70000 - 65536), and 300 under %hhd as 44.
    struct Row {
        const char* format;
        void (*narrow)(VString&);
        void (*wide)(VWString&);
        std::string (*reference)();
    };
    // Static because the rows store captureless lambdas as plain function pointers, and those
    // cannot refer to an ordinary local variable. The %n row writes its count here.
    static int written = 0;
    const Row rows[] = {
        NUM_ROW("%d|%i|%u", "%d|%i|%u", -42, 17, 4000000000u),
        NUM_ROW("%o|%x|%X|%#o|%#x|%#X", "%o|%x|%X|%#o|%#x|%#X", 8, 255, 255, 8, 255, 255),
        NUM_ROW("[%5d][%-5d][%05d][%+d][% d][%+05d]", "[%5d][%-5d][%05d][%+d][% d][%+05d]", 42, 42,
                42, 42, 42, -42),
        NUM_ROW("[%.3d][%8.3d][%-8.3x][%.0d]", "[%.3d][%8.3d][%-8.3x][%.0d]", 7, 7, 7, 0),
        NUM_ROW("[%*d][%-*d][%*d]", "[%*d][%-*d][%*d]", 6, 1, 6, 2, -6, 3),
        NUM_ROW("[%.*d][%*.*d][%.*d]", "[%.*d][%*.*d][%.*d]", 4, 5, 8, 3, 9, -1, 10),
        NUM_ROW("%I64d|%I64u|%I64x|%I64X", "%lld|%llu|%llx|%llX", -9223372036854775807LL - 1,
                18446744073709551615ULL, 0x123456789abcdefLL, 0xfedcba9876543210ULL),
        NUM_ROW("[%20I64d][%-20I64d]", "[%20lld][%-20lld]", 1234567890123LL, -5LL),
        NUM_ROW("%ld|%lu|%lx|%lld|%zu", "%ld|%lu|%lx|%lld|%zu", 9000000000L, 18000000000UL,
                0x7fffffffffL, -3LL, static_cast<size_t>(77)),
        NUM_ROW("%hd|%hu|%hhd|%hhx", "%hd|%hu|%hhd|%hhx", 70000, 70000, 300, 511),
        NUM_ROW("%p|%p|%20p", "%p|%p|%20p", static_cast<void*>(nullptr),
                reinterpret_cast<void*>(0x7ffd12345678), reinterpret_cast<void*>(0x10)),
        NUM_ROW("%f|%.2f|%10.3f|%-10.1f|%+f|%#.0f", "%f|%.2f|%10.3f|%-10.1f|%+f|%#.0f", 1.5,
                3.14159, -2.71828, 0.05, 1e10, 3.0),
        NUM_ROW("%e|%E|%.3e|%12.2E", "%e|%E|%.3e|%12.2E", 12345.678, 0.000123, -1.0, 1e300),
        NUM_ROW("%g|%G|%.10g|%#g|%g", "%g|%G|%.10g|%#g|%g", 0.0001, 1e-10, 3.14159265358979, 1.0,
                100000000.0),
        NUM_ROW("%f|%e|%g", "%f|%e|%g", 1e308, -0.0, 1.0 / 3),
        NUM_ROW("%a|%A|%F", "%a|%A|%F", 1.0, 0.5, 2.25),
        NUM_ROW("%Lf|%Le", "%Lf|%Le", 1.25L, 3.5L),
        NUM_ROW("[%c][%3c][%-3c]", "[%c][%3c][%-3c]", 'a', 'b', 'c'),
        NUM_ROW("100%% sure %d%%", "100%% sure %d%%", 5),
        NUM_ROW("%'d|%'.2f|%d", "%'d|%'.2f|%d", 1234567, 1234.5, 8),
        NUM_ROW("%+.40d|%.100f", "%+.40d|%.100f", 5, 1.0), // beyond the estimate
        NUM_ROW("[%*d]", "[%*d]", 300, -1),
        NUM_ROW("ab%ncd", "ab%ncd", &written),
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        const std::string expected = row.reference();
        VString s;
        row.narrow(s);
        EXPECT_EQ(std::string(s), expected);
        EXPECT_EQ(s.GetLength(), static_cast<int>(expected.size()));
        VWString w;
        row.wide(w);
        EXPECT_EQ(std::u16string(w), Widen(expected.c_str()));
        EXPECT_EQ(w.GetLength(), static_cast<int>(expected.size()));
    }
}

TEST(VStringFormat, TextConversions) {
    struct Row {
        const char* format;
        const char* text;
        const char16_t* wformat;
        const char16_t* wtext;
    };
    const Row rows[] = {
        {"[%s]", "abc", u"[%s]", u"abc"},
        {"[%5s]", "ab", u"[%5s]", u"ab"},
        {"[%-5s]", "ab", u"[%-5s]", u"ab"},
        {"[%05s]", "ab", u"[%05s]", u"ab"}, // glibc pads text with spaces
        {"[%.2s]", "abcdef", u"[%.2s]", u"abcdef"},
        {"[%5.2s|%d]", "abcdef", u"[%5.2s|%d]", u"abcdef"},
        {"[%.0s]", "abc", u"[%.0s]", u"abc"},
        {"[%s]", "", u"[%s]", u""},
        {"[%s]", nullptr, u"[%s]", nullptr},
        {"[%8s]", nullptr, u"[%8s]", nullptr},
        {"[%.3s]", nullptr, u"[%.3s]", nullptr}, // glibc drops "(null)" that does not fit
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        // The trailing 7 is used by the one row that has %d. In the other rows it is a surplus
        // argument, which printf ignores.
        const std::string expected = Ref(row.format, row.text, 7);
        VString s;
        s.Format(row.format, row.text, 7);
        EXPECT_EQ(std::string(s), expected);
        VWString w;
        w.Format(row.wformat, row.wtext, 7);
        EXPECT_EQ(std::u16string(w), Widen(expected.c_str()));
        // The other width: S in both classes.
        std::string otherFormat = row.format;
        // Turns the first 's' into 'S', which takes text of the other width: 16-bit for VString,
        // narrow for VWString. That is why the text columns are swapped below. Every row must
        // contain an 's', or the index would be npos.
        otherFormat[otherFormat.find('s')] = 'S';
        std::u16string wideFormat = row.wformat;
        wideFormat[wideFormat.find(u's')] = u'S';
        VString so;
        so.Format(otherFormat.c_str(), row.wtext, 7);
        EXPECT_EQ(std::string(so), expected);
        VWString wo;
        wo.Format(wideFormat.c_str(), row.text, 7);
        EXPECT_EQ(std::u16string(wo), Widen(expected.c_str()));
    }
}

TEST(VStringFormat, OtherWidthGoesThroughTheCodePage) {
    ASSERT_EQ(VGetCodePage(), 936u);
    VString s;
    s.Format("<%S|%C|%c>", u"中文", u'文', 'x');
    EXPECT_STREQ(s, "<\xD6\xD0\xCE\xC4|\xCE\xC4|x>");
    s.Format("%.3S", u"中文"); // three bytes would split the second character
    EXPECT_STREQ(s, "\xD6\xD0");
    // In the narrow class the width counts bytes, not characters. The one character takes 2 bytes
    // in code page 936, leaving 4 spaces to reach 6.
    s.Format("%6S|%-6S|", u"中", u"中");
    EXPECT_STREQ(s, "    \xD6\xD0|\xD6\xD0    |");
    // The size prefixes fix the width of the text regardless of the class: l and w take 16-bit
    // text, h takes narrow text.
    s.Format("%ls/%hs/%ws", u"w", "n", u"w2");
    EXPECT_STREQ(s, "w/n/w2");
    s.Format("%S", u"\U0001F600"); // 936 lacks it
    EXPECT_STREQ(s, "?");

    VWString w;
    w.Format(u"<%S|%C|%c|%s>", "\xD6\xD0\xCE\xC4", 'y', u'文', u"宽");
    EXPECT_EQ(w, u"<中文|y|文|宽>");
    // In the wide class, width and precision count 16-bit units after conversion. A precision of 1
    // keeps the whole first character although it came from 2 bytes, and a width of 5 adds 4
    // spaces.
    w.Format(u"%.1S|%5S", "\xD6\xD0\xCE\xC4", "\xD6\xD0");
    EXPECT_EQ(w, u"中|    中");
    w.Format(u"%.1s|", u"\U0001F600x"); // own width: cut by units, as the C formatter does
    EXPECT_EQ(w.GetLength(), 2);
    w.Format(u"%S", "a\xFF");
    EXPECT_EQ(w, u"a\uFFFD"); // 0xFF is invalid in 936
}

TEST(VStringFormat, BufferUseAndResults) {
    VString s("some owned text");
    const char* p = s;
    // The estimate for %d is 32, well within the capacity of 63, so the owned buffer is used
    // again.
    s.Format("%d", 5);
    EXPECT_EQ(static_cast<const char*>(s), p); // formatted in place
    EXPECT_STREQ(s, "5");

    VString shared = s;
    shared.Format("%d", 6);
    EXPECT_STREQ(s, "5");
    EXPECT_STREQ(shared, "6");
    EXPECT_EQ(s.GetRefCount(), 1);

    // An argument that is the string's own text survives.
    VString path("file.txt");
    // The estimate is 3 + 1 + 8 = 12 and would fit the existing buffer. Writing there directly
    // would put "dir/" over the very text the second %s has yet to read.
    path.Format("%s/%s", "dir", static_cast<const char*>(path));
    EXPECT_STREQ(path, "dir/file.txt");
    VWString wpath(u"file");
    wpath.Format(u"%s/%s", u"dir", static_cast<const char16_t*>(wpath));
    EXPECT_EQ(wpath, u"dir/file");

    // Beyond the estimate: a negative '*' width pads text to 40 characters.
    VString padded;
    padded.Format("[%*s]", -40, "x");
    EXPECT_EQ(padded.GetLength(), 42);
    EXPECT_EQ(std::string(padded), Ref("[%*s]", -40, "x"));

    VString big;
    big.Format("%s", std::string(5000, 'q').c_str());
    EXPECT_EQ(big.GetLength(), 5000);

    VString empty("x");
    empty.Format("%s", "");
    EXPECT_TRUE(empty.IsEmpty());
    empty.Format(nullptr);
    EXPECT_TRUE(empty.IsEmpty());
    VString trailing;
    trailing.Format("50%"); // glibc rejects a final '%': written without it
    EXPECT_STREQ(trailing, "50");
    VString zero;
    zero.Format("a%cb", 0); // the length counts the characters before the first zero
    EXPECT_EQ(zero.GetLength(), 1);
    VWString wzero;
    wzero.Format(u"a%cb", 0);
    EXPECT_EQ(wzero.GetLength(), 1);
    VString chained;
    EXPECT_STREQ(chained.Format("%d-%d", 1, 2), "1-2");
    VString cutOff;
    cutOff.Format("ab%5"); // a specification cut off by the end is copied as it stands
    EXPECT_STREQ(cutOff, "ab%5");
    VString unknown;
    // An unknown conversion is copied as it stands and takes no argument, so the 3 is still there
    // for %d.
    unknown.Format("%y|%d", 3);
    EXPECT_EQ(std::string(unknown), "%y|3");
    VWString wunknown;
    wunknown.Format(u"%y|%d", 3);
    EXPECT_EQ(wunknown, u"%y|3");
}

namespace {

// The capacity expected for a request of n characters, repeating the steps pinned in
// CapacityTiers: 63 gives 63, 64 gives 127, and 600 gives 600. A change to the string's tiers has
// to be made here as well.
int Tier(int64_t n) {
    return n < 64 ? 63 : n < 128 ? 127 : n < 256 ? 255 : n < 512 ? 511 : static_cast<int>(n);
}

// Format's buffer follows GetFormatLen's estimate n: a new string gets a buffer made for
// n + 1 (for the text when it is longer), and an owned buffer is reused exactly when it holds
// n + 1 characters (and the text).
template <class S, class C, class... A> void ExpectSizedByEstimate(const C* format, A... args) {
    // Both branches are compiled for either character type, so each needs a cast to be valid; only
    // the branch that matches C ever runs.
    const int n = std::is_same_v<C, char>
                      ? NarrowLen(reinterpret_cast<const char*>(format), args...)
                      : WideLen(reinterpret_cast<const char16_t*>(format), args...);
    S fresh;
    fresh.Format(format, args...);
    const int written = fresh.GetLength();
    // An empty result would go back to the static buffer with capacity 0, and the capacity rule
    // below would not apply. Formats passed here must therefore write something.
    ASSERT_GT(written, 0);
    EXPECT_EQ(fresh.GetCapacity(), Tier(written <= Tier(n + 1) ? n + 1 : written));
    // The sizes lie around the limit of n + 1. For "%*d" with 600 the estimate is 600: buffers of
    // 599 and 600 are replaced by one of 601, while 601 and 664 are kept. For small estimates the
    // tiers round the nearby sizes up to the same capacity.
    for (const int reserved : {n - 1, n, n + 1, n + 64}) {
        SCOPED_TRACE(reserved);
        S own;
        own.GetBuffer(reserved)[0] = C('x');
        // A length of 1 keeps the string the owner of its buffer. Releasing with 0 would return it
        // to the static buffer, and there would be nothing left to reuse.
        own.ReleaseBuffer(1);
        const int capacity = own.GetCapacity();
        const C* before = own;
        own.Format(format, args...);
        EXPECT_EQ(std::basic_string<C>(own), std::basic_string<C>(fresh));
        const bool kept = capacity >= n + 1 && capacity >= written;
        EXPECT_EQ(static_cast<const C*>(own) == before, kept);
        EXPECT_EQ(own.GetCapacity(), kept ? capacity : fresh.GetCapacity());
        EXPECT_EQ(own.GetRefCount(), 1);
    }
}

} // namespace

TEST(VStringFormat, BufferFollowsTheEstimate) {
    // 700 characters lie beyond the 511 tier, where capacities are exact, so an estimate that is
    // off by one shows up in the capacity.
    const std::string longText(700, 'q');
    const std::u16string longWide(700, u'q');
    int written = 0;
    ExpectSizedByEstimate<VString>("line %d", 42);
    ExpectSizedByEstimate<VString>("%s: %d items, %.2f%% in %s", "region.clt", 42, 99.5, "Logs");
    ExpectSizedByEstimate<VString>("%5.2s|%d", "abcdef", 7);
    ExpectSizedByEstimate<VString>("%f|%10.3f|%Lf", 1.5, -2.5, 3.25L);
    ExpectSizedByEstimate<VString>("%e|%g|%a|%p", 1.0, 2.0, 3.0, static_cast<void*>(&written));
    ExpectSizedByEstimate<VString>("%c%3c|%#x|%#o|%%|%-5%", 'a', 'b', 255, 8);
    ExpectSizedByEstimate<VString>("%s|%s|%.3s", "", static_cast<const char*>(nullptr), "abcdef");
    ExpectSizedByEstimate<VString>("%I64d %hd %ld%n", 5LL, 6, 7L, &written);
    ExpectSizedByEstimate<VString>("%*d|%-*s|%.*s", 40, 1, -30, "x", -1, "abc");
    ExpectSizedByEstimate<VString>("x%.0s", longText.c_str()); // counts all 700, writes none
    ExpectSizedByEstimate<VString>("%.600s|%s", longText.c_str(), longText.c_str());
    ExpectSizedByEstimate<VString>("%*d", 600, 1);
    ExpectSizedByEstimate<VString>("%S|%.2S", u"wide", u"wide");
    ExpectSizedByEstimate<VString>("%*s", -40, "x"); // beyond the estimate
    ExpectSizedByEstimate<VString>("%+.40d|%.100f", 5, 1.0);
    ExpectSizedByEstimate<VString>("%y|%d|ab%5", 3);
    ExpectSizedByEstimate<VWString>(u"line %d", 42);
    ExpectSizedByEstimate<VWString>(u"%s|%S|%.0s|%c", u"ab", "xyz", longWide.c_str(), u'z');
    ExpectSizedByEstimate<VWString>(u"%s", longWide.c_str());
}

TEST(VStringFormat, PlainFloatExample) {
    VString s;
    s.Format("%f", 1.5);
    EXPECT_STREQ(s, "1.500000");
}

// The "f" estimate is what "%*.*f" with the same width and precision + 6 writes.
TEST(VStringFormat, FloatEstimateMatchesTheFormatter) {
    // Several values change length by rounding: 9.9999999999 at 6 decimals becomes 10.000000 and
    // gains a digit. -1e-20 rounds to zero but keeps its sign, one more character.
    const double values[] = {0.0,
                             -0.0,
                             1.5,
                             9.9999999999,
                             99.99999999999,
                             999999.5,
                             0.5,
                             9.4999,
                             -1e-20,
                             1e14,
                             123456789012345.6,
                             1e15,
                             -1e300,
                             1.0 / 3,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    struct Spec {
        int width;
        int precision;
    };
    // The 6 is added before the sign of the precision is looked at. So -1 becomes 5 decimals,
    // while -10 becomes -4, which the formatter takes as no precision and writes with its default
    // of 6.
    const Spec specs[] = {{0, 0}, {12, 0}, {-12, 0}, {0, 3}, {30, 2}, {0, -1}, {0, -10}, {3, 40}};
    for (double v : values) {
        for (const Spec& sp : specs) {
            SCOPED_TRACE(testing::Message()
                         << v << " width " << sp.width << " precision " << sp.precision);
            const int expected = snprintf(nullptr, 0, "%*.*f", sp.width, sp.precision + 6, v);
            EXPECT_EQ(NarrowLen("%*.*f", sp.width, sp.precision, v), expected);
            EXPECT_EQ(WideLen(u"%*.*f", sp.width, sp.precision, v), expected);
        }
        SCOPED_TRACE(v);
        EXPECT_EQ(NarrowLen("%Lf", static_cast<long double>(v)),
                  snprintf(nullptr, 0, "%*.*Lf", 0, 6, static_cast<long double>(v)));
    }
}

namespace {

// Formats one value with Format (narrow and wide) and with snprintf; the texts must agree.
template <class T> void ExpectSameAsPlatform(const std::string& format, T value) {
    char expected[1024];
    const int n = snprintf(expected, sizeof(expected), format.c_str(), value);
    ASSERT_GE(n, 0);
    ASSERT_LT(n, static_cast<int>(sizeof(expected)));
    VString s;
    s.Format(format.c_str(), value);
    EXPECT_EQ(std::string(s), expected) << format;
    VWString w;
    w.Format(Widen(format.c_str()).c_str(), value);
    EXPECT_EQ(std::u16string(w), Widen(expected)) << format;
}

// Every subset of the flags in `flags`, the empty one first.
std::vector<std::string> FlagSets(const std::string& flags) {
    std::vector<std::string> sets;
    for (unsigned mask = 0; mask < (1u << flags.size()); ++mask) {
        std::string set;
        for (size_t i = 0; i < flags.size(); ++i)
            if (mask & (1u << i)) set += flags[i];
        sets.push_back(set);
    }
    return sets;
}

} // namespace

// Integers are written by our own digit code: every flag set, width, precision and size
// against the platform formatter, over the values at the edges of each size.
TEST(VStringFormat, OwnIntegerDigitsMatchThePlatform) {
    // INT_MIN has no positive counterpart in int, so its digits cannot be had by plain negation.
    // 255, 256, 65535 and 65536 are edges for hh and h: 256 under hh is 0, and 65535 under %hd is
    // -1.
    const int narrowValues[] = {0,       1,        -1,        7,       8,       42,         -42,
                                99,      100,      255,       256,     4095,    65535,      65536,
                                1000000, -1000000, 123456789, INT_MAX, INT_MIN, INT_MIN + 1};
    // 4294967296 is 2 to the power 32, so a value cut to 32 bits anywhere on the way would be
    // written as 0. The neighbours around 10 to the power 18 go from 18 digits to 19.
    const long long wideValues[] = {0,
                                    1,
                                    -1,
                                    10,
                                    99,
                                    100,
                                    INT_MAX,
                                    INT_MIN,
                                    4294967296LL,
                                    999999999999999999LL,
                                    1000000000000000000LL,
                                    LLONG_MAX,
                                    LLONG_MIN,
                                    LLONG_MIN + 1,
                                    -1234567890123LL};
    for (const char conv : std::string("diouxX"))
        for (const std::string& flags : FlagSets("-+ #0"))
            for (const char* width : {"", "1", "7", "25"})
                for (const char* precision : {"", ".", ".0", ".1", ".5", ".30"}) {
                    for (const char* size : {"", "hh", "h"})
                        for (int v : narrowValues)
                            ExpectSameAsPlatform(
                                "<%" + flags + width + precision + size + conv + ">", v);
                    // One long long serves all four sizes, which relies on long, size_t and
                    // intmax_t having 64 bits on this platform.
                    for (const char* size : {"l", "ll", "z", "j"})
                        for (long long v : wideValues)
                            ExpectSameAsPlatform(
                                "<%" + flags + width + precision + size + conv + ">", v);
                }
    // Width and precision from the arguments, negative ones included.
    for (int width : {-30, -5, -1, 0, 1, 6, 30})
        for (int precision : {-5, -1, 0, 1, 4, 12}) {
            // A negative width means left alignment in its absolute value, and a negative
            // precision counts as none. This decides about the 0 flag: for 5 with width 6,
            // precision -1 gives "000005", but precision 4 turns zero padding off and gives "
            // 0005".
            SCOPED_TRACE(testing::Message() << width << " " << precision);
            for (const char* format : {"[%*.*d]", "[%-*.*x]", "[%0*.*i]", "[%+*.*d]", "[%#*.*o]"})
                for (int v : {0, 5, -5, INT_MIN}) {
                    EXPECT_EQ(std::string(VString().Format(format, width, precision, v)),
                              Ref(format, width, precision, v));
                    EXPECT_EQ(std::u16string(
                                  VWString().Format(Widen(format).c_str(), width, precision, v)),
                              Widen(Ref(format, width, precision, v).c_str()));
                }
        }
}

// Finite doubles in f, e and g are written through std::to_chars: flags, widths and
// precisions over values where rounding, ties, carries and the exponent's width matter, and
// a sweep of random bit patterns. Infinities, NaN and '#' go to the platform and must agree
// as well.
TEST(VStringFormat, OwnFloatDigitsMatchThePlatform) {
    // Ties go to the even digit: at precision 0, 0.5 gives 0 while 1.5 and 2.5 both give 2.
    // 999999.5 under %g rounds up to a seventh digit and changes to 1e+06. 1e100 needs a
    // three-digit exponent where 1e22 has two.
    const double values[] = {0.0,
                             -0.0,
                             0.5,
                             1.5,
                             2.5,
                             -3.5,
                             0.125,
                             0.375,
                             9.995,
                             0.05,
                             1e-5,
                             123.456,
                             -9.9999999,
                             999999.5,
                             1e15,
                             1e16,
                             1e22,
                             1e100,
                             1e300,
                             5e-324,
                             2.2250738585072014e-308,
                             1.7976931348623157e308,
                             0.1,
                             1.0 / 3,
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (const char conv : std::string("fFeEgG"))
        for (const std::string& flags : FlagSets("-+ 0#"))
            for (const char* width : {"", "1", "12", "40"})
                for (const char* precision : {"", ".", ".0", ".1", ".3", ".17", ".60"})
                    for (const char* size : {"", "l"})
                        for (double v : values)
                            ExpectSameAsPlatform(
                                "<%" + flags + width + precision + size + conv + ">", v);
    // The fixed start value makes every run test the same 20000 patterns, so a failure can be
    // repeated.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        double v;
        // The low bits of such a generator repeat after short periods, so the shift mixes higher
        // bits into them. Copying the bits into a double reaches subnormals, infinities and NaN as
        // well as ordinary values.
        const uint64_t bits = state ^ (state >> 29);
        memcpy(&v, &bits, sizeof(v));
        for (const char* format : {"%.17g", "%e", "%.3f", "%g", "%.0e", "%.12G"})
            ExpectSameAsPlatform(format, v);
        // Keeps the full %f text to at most about 31 digits before the point. Infinities and NaN
        // fail the comparison and are skipped here, but they have already gone through the formats
        // above.
        if (std::fabs(v) < 1e30) ExpectSameAsPlatform("%f", v);
    }
}
