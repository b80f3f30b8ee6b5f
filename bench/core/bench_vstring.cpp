// VString / VWString against std::string / std::u16string: copy, assign and append of 8-, 64-
// and 1000-character texts; Format against snprintf into a stack buffer.
#include "include/vstring.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

template <class C> std::basic_string<C> Text(int length) {
    std::basic_string<C> text;
    for (int i = 0; i < length; ++i)
        text += static_cast<C>('a' + i % 26);
    return text;
}

// Copy: a new string from an existing one, then destroyed.
template <class Str, class C> void Copy(benchmark::State& state, int length) {
    const std::basic_string<C> text = Text<C>(length);
    const Str source(text.c_str());
    for (auto _ : state) {
        Str copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

// Assign: a long-lived target takes two other strings in turn.
template <class Str, class C> void Assign(benchmark::State& state, int length) {
    const std::basic_string<C> text = Text<C>(length);
    const Str a(text.c_str());
    std::basic_string<C> other = text;
    other[0] = static_cast<C>('Z');
    const Str b(other.c_str());
    Str target;
    for (auto _ : state) {
        target = a;
        benchmark::DoNotOptimize(target);
        target = b;
        benchmark::DoNotOptimize(target);
    }
}

// Append: an empty string grows by the text four times, then goes.
template <class Str, class C> void Append(benchmark::State& state, int length) {
    const std::basic_string<C> text = Text<C>(length);
    const C* piece = text.c_str();
    for (auto _ : state) {
        Str s;
        s += piece;
        s += piece;
        s += piece;
        s += piece;
        benchmark::DoNotOptimize(s);
    }
}

void FormatVantor(benchmark::State& state) {
    VString s;
    for (auto _ : state) {
        s.Format("%s: %d items, %.2f%% in %s", "region.clt", 42, 99.5, "Logs");
        benchmark::DoNotOptimize(s);
    }
}

void FormatSnprintf(benchmark::State& state) {
    for (auto _ : state) {
        char buf[256];
        snprintf(buf, sizeof(buf), "%s: %d items, %.2f%% in %s", "region.clt", 42, 99.5, "Logs");
        benchmark::DoNotOptimize(buf);
    }
}

void FormatIntVantor(benchmark::State& state) {
    VString s;
    int i = 0;
    for (auto _ : state) {
        s.Format("line %d", ++i);
        benchmark::DoNotOptimize(s);
    }
}

void FormatIntSnprintf(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        char buf[256];
        snprintf(buf, sizeof(buf), "line %d", ++i);
        benchmark::DoNotOptimize(buf);
    }
}

template <class VStr, class StdStr, class C> void RegisterWidth(const std::string& prefix) {
    for (int length : {8, 64, 1000}) {
        const std::string n = std::to_string(length);
        benchmark::RegisterBenchmark((prefix + "copy_" + n + "/vantor").c_str(), Copy<VStr, C>,
                                     length);
        benchmark::RegisterBenchmark((prefix + "copy_" + n + "/std").c_str(), Copy<StdStr, C>,
                                     length);
        benchmark::RegisterBenchmark((prefix + "assign_" + n + "/vantor").c_str(), Assign<VStr, C>,
                                     length);
        benchmark::RegisterBenchmark((prefix + "assign_" + n + "/std").c_str(), Assign<StdStr, C>,
                                     length);
        benchmark::RegisterBenchmark((prefix + "append_" + n + "/vantor").c_str(), Append<VStr, C>,
                                     length);
        benchmark::RegisterBenchmark((prefix + "append_" + n + "/std").c_str(), Append<StdStr, C>,
                                     length);
    }
}

const bool registered = [] {
    RegisterWidth<VString, std::string, char>("str_");
    RegisterWidth<VWString, std::u16string, char16_t>("wstr_");
    benchmark::RegisterBenchmark("format_mixed/vantor", FormatVantor);
    benchmark::RegisterBenchmark("format_mixed/snprintf", FormatSnprintf);
    benchmark::RegisterBenchmark("format_int/vantor", FormatIntVantor);
    benchmark::RegisterBenchmark("format_int/snprintf", FormatIntSnprintf);
    return true;
}();

} // namespace
