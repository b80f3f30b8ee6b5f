// UTF-8 forms of the engine's texts, for the tools and the editor that show region data: UTF-16
// (lone surrogates become '?') and narrow code-page text (invalid bytes become U+FFFD) as
// UTF-8, and UTF-8 back to UTF-16. Pure functions over the engine's conversions.
#pragma once

#include <string>

#include "include/vstring.h"

std::string Utf16ToUtf8(const char16_t* text, int length);
std::string NarrowToUtf8(const char* text);
// UTF-8 as UTF-16 into out; false, out unchanged, when it is not valid UTF-8.
bool Utf8ToUtf16(const std::string& text, VWString& out);
