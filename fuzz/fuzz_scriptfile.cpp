// VScriptFile over any bytes, driven by a random mix of reads with and without crossLine (the
// shared walk of fuzzscript.h), with a keyword match as its own kind of step.
#include <cstdint>

#include "fuzzscript.h"
#include "include/vscriptfile.h"

namespace {

struct NarrowScript {
    using File = VScriptFile;
    using Char = char;
    static constexpr uint32_t kKinds = 7;
    static constexpr const char* kSection = "[region]";

    static bool OwnStep(File& file, uint32_t kind, bool) {
        if (kind != 2) return false;
        file.MatchToken("version");
        return true;
    }
    static bool Done(File&) { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzscript::Walk<NarrowScript>(data, size);
}
