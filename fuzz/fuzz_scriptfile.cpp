// VScriptFile over any bytes, driven by a random mix of reads with and without crossLine:
// tokens stay terminated and within 2047 characters, a peek agrees with the read after it,
// and the walk ends.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzutil.h"
#include "include/vscriptfile.h"

namespace {

size_t TokenLength(const char* t) {
    size_t n = 0;
    while (n < size_t(VScriptFile::MAX_TOKEN_LEN) && t[n])
        ++n;
    if (n >= size_t(VScriptFile::MAX_TOKEN_LEN)) std::abort(); // unterminated
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzutil::ScratchPath("script.txt");
    fuzzutil::Reader in(data, size);
    uint32_t choices = in.U32() | 1; // xorshift state for the choices
    size_t textSize = 0;
    const uint8_t* text = in.Rest(&textSize);
    if (!fuzzutil::WriteFile(path, text, textSize)) return 0;

    VScriptFile file;
    if (!file.Open(path.c_str())) return 0;
    // Each step moves the cursor or fails at the end; a line end refused without crossLine
    // is passed by the next crossing read, so a few steps per character are enough.
    const size_t limit = 4 * textSize + 64;
    bool rewound = false;
    for (size_t step = 0; step < limit; ++step) {
        choices ^= choices << 13;
        choices ^= choices >> 17;
        choices ^= choices << 5;
        const bool crossLine = (choices & 1) != 0;
        switch ((choices >> 1) % 7) {
        case 0: {
            const bool peeked = file.PeekNextToken(crossLine);
            const std::string seen(file.GetToken(), TokenLength(file.GetToken()));
            const int32_t lines = file.GetLineCount();
            const bool got = file.GetNextToken(crossLine);
            if (peeked != got) std::abort();
            if (got && seen != std::string(file.GetToken(), TokenLength(file.GetToken())))
                std::abort();
            if (file.GetLineCount() < lines) std::abort();
            break;
        }
        case 1:
            file.SkipLine();
            break;
        case 2:
            file.MatchToken("version");
            break;
        case 4:
            // One rewind at most, so that the walk still reaches the end.
            if ((choices >> 8) % 16 == 0 && !rewound) {
                file.ResetScriptFile();
                rewound = true;
            } else if ((choices >> 8) % 16 == 1) {
                file.MatchToken("[region]");
            }
            break;
        default:
            file.GetNextToken(crossLine);
            break;
        }
        TokenLength(file.GetToken());
    }
    file.Close();
    return 0;
}
