// VString / VWString against std::string / std::u16string: copy, assign and append of 8-, 64-
// and 1000-character texts; Format against snprintf into a stack buffer. Every case is also
// counted by instructions (scripts/bench --callgrind core).
#include "include/vstring.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "benchcounted.h"

namespace {

// Repeats the alphabet, so 28 characters end in "ab". No character is zero, so passing the text on
// as a C string keeps its full length.
template <class C> std::basic_string<C> Text(int length) {
    std::basic_string<C> text;
    for (int i = 0; i < length; ++i)
        text += static_cast<C>('a' + i % 26);
    return text;
}

// Copy: a new string from an existing one, then destroyed.
template <class Str, class C> struct Copy {
    explicit Copy(int length) : source(Text<C>(length).c_str()) {}
    void Step() {
        Str copy(source);
        benchmark::DoNotOptimize(copy);
    }
    const Str source;
};

// Assign: a long-lived target takes two other strings in turn.
template <class Str, class C> struct Assign {
    // The two sources have equal length and differ only in their first character, 'a' against 'Z'.
    // Other() writes to index 0, so the length must be at least 1.
    explicit Assign(int length) : a(Text<C>(length).c_str()), b(Other(length).c_str()) {}
    static std::basic_string<C> Other(int length) {
        std::basic_string<C> other = Text<C>(length);
        other[0] = static_cast<C>('Z');
        return other;
    }
    void Step() {
        target = a;
        benchmark::DoNotOptimize(target);
        target = b;
        benchmark::DoNotOptimize(target);
    }
    const Str a;
    const Str b;
    // Kept between steps, so after the first assignments a string type that holds on to its buffer
    // can reuse it.
    Str target;
};

// Append: an empty string grows by the text four times, then goes.
template <class Str, class C> struct Append {
    explicit Append(int length) : text(Text<C>(length)) {}
    void Step() {
        // A bare pointer carries no length, so each of the four appends has to find the end of the
        // text itself. With 8 characters the string grows through 8, 16, 24 and 32.
        const C* piece = text.c_str();
        Str s;
        s += piece;
        s += piece;
        s += piece;
        s += piece;
        benchmark::DoNotOptimize(s);
    }
    const std::basic_string<C> text;
};

// One macro gives both formatters the same format and arguments. The result is "region.clt: 42
// items, 99.50% in Logs", 36 characters, well within the 256-byte buffer of the snprintf case.
#define MIXED_FORMAT "%s: %d items, %.2f%% in %s", "region.clt", 42, 99.5, "Logs"

struct FormatMixedVantor {
    void Step() {
        s.Format(MIXED_FORMAT);
        benchmark::DoNotOptimize(s);
    }
    // Lives across steps, so a step formats into a string that already holds the previous result.
    VString s;
};

struct FormatMixedSnprintf {
    void Step() {
        char buf[256];
        snprintf(buf, sizeof(buf), MIXED_FORMAT);
        benchmark::DoNotOptimize(buf);
    }
};

struct FormatIntVantor {
    void Step() {
        s.Format("line %d", ++i);
        benchmark::DoNotOptimize(s);
    }
    VString s;
    int i = 0;
};

struct FormatIntSnprintf {
    void Step() {
        char buf[256];
        snprintf(buf, sizeof(buf), "line %d", ++i);
        benchmark::DoNotOptimize(buf);
    }
    int i = 0;
};

template <class VStr, class StdStr, class C> void RegisterWidth(const std::string& prefix) {
    for (int length : {8, 64, 1000}) {
        const std::string n = std::to_string(length);
        // The longest texts get a fifth of the steps, which limits the length of a counted run.
        // The same number goes to both implementations, so their counts can be compared directly.
        const uint64_t steps = length < 1000 ? 100000 : 20000;
        AddCounted<Copy<VStr, C>>(prefix + "copy_" + n + "/vantor", steps, length);
        AddCounted<Copy<StdStr, C>>(prefix + "copy_" + n + "/std", steps, length);
        AddCounted<Assign<VStr, C>>(prefix + "assign_" + n + "/vantor", steps, length);
        AddCounted<Assign<StdStr, C>>(prefix + "assign_" + n + "/std", steps, length);
        AddCounted<Append<VStr, C>>(prefix + "append_" + n + "/vantor", steps, length);
        AddCounted<Append<StdStr, C>>(prefix + "append_" + n + "/std", steps, length);
    }
}

// The initializer runs during static initialization, so the cases are already registered when main
// starts. The bool exists only to give the lambda a place to run.
const bool registered = [] {
    RegisterWidth<VString, std::string, char>("str_");
    RegisterWidth<VWString, std::u16string, char16_t>("wstr_");
    AddCounted<FormatMixedVantor>("format_mixed/vantor", 50000);
    AddCounted<FormatMixedSnprintf>("format_mixed/snprintf", 50000);
    AddCounted<FormatIntVantor>("format_int/vantor", 100000);
    AddCounted<FormatIntSnprintf>("format_int/snprintf", 100000);
    return true;
}();

} // namespace
