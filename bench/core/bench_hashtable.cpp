// VHashTable against std::unordered_map<uint32_t, void*>: inserting 100,000 keys into a table
// made for none (so both grow all the way), and finding each of them in a full table. The
// keys are random 32-bit values, as the CRCs of file names are.
#include "include/vhashtable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// The number of keys drawn, not the number tested: Keys() drops repeated values, so the cases take
// their item counts from the vector's size.
constexpr size_t KEY_COUNT = 100000;

// Draws the keys once from a fixed seed, so each run and both tables see the same ones. Sorting is
// there only to bring duplicates together for std::unique; without that step the second insertion
// of a key could take a different path in each table.
const std::vector<uint32_t>& Keys() {
    static const std::vector<uint32_t> keys = [] {
        std::mt19937 random(1601);
        std::vector<uint32_t> k(KEY_COUNT);
        for (uint32_t& key : k)
            key = uint32_t(random());
        std::sort(k.begin(), k.end());
        k.erase(std::unique(k.begin(), k.end()), k.end());
        // Undoes the sorting, as keys inserted in ascending order would be a special case.
        std::shuffle(k.begin(), k.end(), random);
        return k;
    }();
    return keys;
}

// The lookups in another order than the insertions, so neither walks memory in sequence.
const std::vector<uint32_t>& Probes() {
    static const std::vector<uint32_t> probes = [] {
        std::vector<uint32_t> p = Keys();
        std::shuffle(p.begin(), p.end(), std::mt19937(1970));
        return p;
    }();
    return probes;
}

// Turns a key into a marker that is never dereferenced. Setting the low bit keeps it from being
// null: key 0 gives 1, key 6 gives 7.
void* ValueOf(uint32_t key) {
    return reinterpret_cast<void*>(uintptr_t(key) | 1);
}

void InsertVantor(benchmark::State& state) {
    const std::vector<uint32_t>& keys = Keys();
    for (auto _ : state) {
        // Made inside the loop, so growth from empty and destruction are both part of the measured
        // time.
        VHashTable table;
        for (uint32_t key : keys)
            table.Insert(key, ValueOf(key));
        benchmark::DoNotOptimize(table.GetCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * keys.size()));
}

void InsertStd(benchmark::State& state) {
    const std::vector<uint32_t>& keys = Keys();
    for (auto _ : state) {
        std::unordered_map<uint32_t, void*> table;
        for (uint32_t key : keys)
            table.emplace(key, ValueOf(key));
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * keys.size()));
}

// The table is filled before the loop and so is not timed. Probes() is a permutation of Keys(), so
// each lookup hits, and the result is dereferenced without a test. The sum makes the loop read
// each value it finds.
void FindVantor(benchmark::State& state) {
    VHashTable table;
    for (uint32_t key : Keys())
        table.Insert(key, ValueOf(key));
    const std::vector<uint32_t>& probes = Probes();
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (uint32_t key : probes)
            sum += reinterpret_cast<uintptr_t>(*table.Find(key).first);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * probes.size()));
}

void FindStd(benchmark::State& state) {
    std::unordered_map<uint32_t, void*> table;
    for (uint32_t key : Keys())
        table.emplace(key, ValueOf(key));
    const std::vector<uint32_t>& probes = Probes();
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (uint32_t key : probes)
            sum += reinterpret_cast<uintptr_t>(table.find(key)->second);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * probes.size()));
}

const bool registered = [] {
    benchmark::RegisterBenchmark("hashtable_insert/vantor", InsertVantor);
    benchmark::RegisterBenchmark("hashtable_insert/std", InsertStd);
    benchmark::RegisterBenchmark("hashtable_find/vantor", FindVantor);
    benchmark::RegisterBenchmark("hashtable_find/std", FindStd);
    return true;
}();

} // namespace
