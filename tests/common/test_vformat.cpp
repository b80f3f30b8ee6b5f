// The formatter on its own: it counts the whole text and stores what fits, its estimate
// covers what it writes, and a text argument inside the watched range is flagged.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "include/vformat.h"

namespace {

template <class C>
VFormatResult Format(C* out, int64_t size, const void* watchBegin, const void* watchEnd,
                     const C* format, ...) {
    va_list args;
    va_start(args, format);
    const VFormatResult r = VFormatText(out, size, format, &args, watchBegin, watchEnd);
    va_end(args);
    return r;
}

int64_t Estimate(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int64_t n = VFormatEstimate(format, &args);
    va_end(args);
    return n;
}

TEST(VFormat, CountsAllAndStoresWhatFits) {
    char small[6];
    const VFormatResult r = Format(small, 6, nullptr, nullptr, "%s-%05d", "ab", 42);
    EXPECT_EQ(r.written, 8);
    EXPECT_STREQ(small, "ab-00");
    EXPECT_GE(r.estimate, r.written);
    EXPECT_EQ(r.estimate, Estimate("%s-%05d", "ab", 42));
    EXPECT_FALSE(r.textInBuffer);
    EXPECT_FALSE(r.charConversion);

    char16_t wide[16];
    const VFormatResult w = Format(wide, 16, nullptr, nullptr, u"%s=%c", u"k", 'v');
    EXPECT_EQ(std::u16string(wide), u"k=v");
    EXPECT_TRUE(w.charConversion);
}

TEST(VFormat, FlagsTextFromTheWatchedRange) {
    char text[] = "inside";
    char out[32];
    EXPECT_TRUE(Format(out, 32, text, text + sizeof text, "[%s]", text + 2).textInBuffer);
    EXPECT_FALSE(Format(out, 32, text, text + 2, "[%s]", text + 2).textInBuffer);
    EXPECT_STREQ(out, "[side]");
    EXPECT_EQ(VTextLengthWithin("abc\0de", 6), 3);
    EXPECT_EQ(VTextLengthWithin(u"abcdef", 4), 4);
}

} // namespace
