// The walk both tokenizer targets share (fuzz_scriptfile, fuzz_wscriptfile): the input's first
// four bytes seed the choices, the rest is the file. Each step is a random read with or without
// crossLine; tokens stay terminated within MAX_TOKEN_LEN characters, a peek agrees with the read
// after it, the line count never goes back, and the walk ends. A failed check aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzutil.h"

namespace fuzzscript {

// A target describes its tokenizer to Walk with a struct of:
//   using File, using Char (the token's character type);
//   kKinds: kinds of step to choose from; kinds 2 and 3 are the target's own (OwnStep);
//   kSection: the token some rewinding steps match instead;
//   bool OwnStep(File&, uint32_t kind, bool crossLine): does step `kind`, false when the
//     target has none of that kind (a plain read is done instead);
//   bool Done(File&): true when the walk may stop before its step limit.

template <class Script> size_t TokenLength(const typename Script::Char* t) {
    constexpr size_t max = size_t(Script::File::MAX_TOKEN_LEN);
    size_t n = 0;
    while (n < max && t[n])
        ++n;
    if (n >= max) std::abort(); // unterminated
    return n;
}

template <class Script> int Walk(const uint8_t* data, size_t size) {
    using Text = std::basic_string<typename Script::Char>;
    static const std::string path = fuzzutil::ScratchPath("script.txt");
    fuzzutil::Reader in(data, size);
    uint32_t choices = in.U32() | 1; // xorshift state for the choices
    size_t textSize = 0;
    const uint8_t* text = in.Rest(&textSize);
    if (!fuzzutil::WriteFile(path, text, textSize)) return 0;

    typename Script::File file;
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
        const uint32_t kind = (choices >> 1) % Script::kKinds;
        switch (kind) {
        case 0: {
            const bool peeked = file.PeekNextToken(crossLine);
            const Text seen(file.GetToken(), TokenLength<Script>(file.GetToken()));
            const int32_t lines = file.GetLineCount();
            const bool got = file.GetNextToken(crossLine);
            if (peeked != got) std::abort();
            if (got && seen != Text(file.GetToken(), TokenLength<Script>(file.GetToken())))
                std::abort();
            if (file.GetLineCount() < lines) std::abort();
            break;
        }
        case 1:
            file.SkipLine();
            break;
        case 4:
            // One rewind at most, so that the walk still reaches the end.
            if ((choices >> 8) % 16 == 0 && !rewound) {
                file.ResetScriptFile();
                rewound = true;
            } else if ((choices >> 8) % 16 == 1) {
                file.MatchToken(Script::kSection);
            }
            break;
        default:
            if (!Script::OwnStep(file, kind, crossLine)) file.GetNextToken(crossLine);
            break;
        }
        TokenLength<Script>(file.GetToken());
        if (Script::Done(file)) break;
    }
    file.Close();
    return 0;
}

} // namespace fuzzscript
