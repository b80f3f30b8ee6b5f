// VWScriptFile over any bytes, driven by a random mix of reads with and without crossLine (the
// shared walk of fuzzscript.h), with reads as an integer and as a float as its own kinds of
// step; the walk stops once the text has ended and no token is left.
#include <cstdint>

#include "fuzzscript.h"
#include "include/vwscriptfile.h"

namespace {

struct WideScript {
    using File = VWScriptFile;
    using Char = char16_t;
    static constexpr uint32_t kKinds = 8;
    static constexpr const char16_t* kSection = u"[region]";

    static bool OwnStep(File& file, uint32_t kind, bool crossLine) {
        if (kind == 2) {
            file.GetNextTokenAsInt(crossLine);
        } else if (kind == 3) {
            file.GetNextTokenAsFloat(crossLine);
        } else {
            return false;
        }
        return true;
    }
    static bool Done(File& file) { return file.IsAtEnd() && !file.PeekNextToken(true); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzscript::Walk<WideScript>(data, size);
}
