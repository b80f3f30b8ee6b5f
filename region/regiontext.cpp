/*
 * Each conversion calls the engine's converter twice, first without a buffer to learn the length,
 * then to fill a buffer of that length. Narrow text goes through UTF-16 and then shares
 * Utf16ToUtf8. The functions that return a std::string give an empty one when the length cannot be
 * had, while Utf8ToUtf16 reports failure through its result.
 */
#include "region/regiontext.h"

#include "include/vtextconv.h"

namespace {

constexpr uint32_t kUtf8 = 65001;

} // namespace

std::string Utf16ToUtf8(const char16_t* text, int length) {
    if (!text || length <= 0) return std::string();
    const int needed = VWideCharToMultiByteCP(kUtf8, text, length, nullptr, 0);
    if (needed <= 0) return std::string();
    std::string out(size_t(needed), '\0');
    const int written = VWideCharToMultiByteCP(kUtf8, text, length, out.data(), needed);
    out.resize(size_t(written > 0 ? written : 0));
    return out;
}

std::string NarrowToUtf8(const char* text) {
    if (!text || !*text) return std::string();
    const int needed = VMultiByteToWideChar(text, -1, nullptr, 0);
    // The length -1 makes the count include the terminating zero, so 1 means no text, and needed -
    // 1 below keeps the zero out of the result.
    if (needed <= 1) return std::string();
    std::u16string wide(size_t(needed), u'\0');
    VMultiByteToWideChar(text, -1, wide.data(), needed);
    return Utf16ToUtf8(wide.data(), needed - 1);
}

bool Utf8ToUtf16(const std::string& text, VWString& out) {
    if (text.empty()) {
        out.Empty();
        return true;
    }
    // The library validates UTF-8 as it parses; the converter would turn stray bytes into
    // U+FFFD, so a text that grows a U+FFFD it did not hold is refused.
    const int length = int(text.size());
    const int needed = VMultiByteToWideCharCP(kUtf8, text.data(), length, nullptr, 0);
    if (needed <= 0) return false;
    std::u16string wide(size_t(needed), u'\0');
    if (VMultiByteToWideCharCP(kUtf8, text.data(), length, wide.data(), needed) != needed)
        return false;
    if (wide.find(u'\xFFFD') != std::u16string::npos &&
        text.find("\xEF\xBF\xBD") == std::string::npos)
        return false;
    out = VWString(wide.data(), needed);
    return out.GetLength() == needed;
}
