// Exact conversions between the engine's narrow texts (in the active code page, 936 by
// default) and UTF-8, for paths and command-line arguments that cross to the system or the
// terminal. Nothing is ever replaced: a text converts exactly or not at all. Every call may
// run on any thread.
#pragma once

#include <cstddef>

// Both write a terminated text and return true; they return false, with `out` "" (when
// outSize > 0), when the text cannot be converted exactly (a character the target lacks,
// bytes invalid in the source) or does not fit in outSize bytes. Turn '\' into '/' on the
// UTF-8 side only: in 936 a trail byte can be 0x5C.
bool VNarrowToUtf8(const char* narrow, char* out, size_t outSize);
bool VUtf8ToNarrow(const char* utf8, char* out, size_t outSize);
