// Memory benchmarks (suite "memory"): the engine's allocator and temporary arena against a
// peer allocator, over the same precomputed sizes and orders.
//   pair_<n>      one allocation and release of n bytes
//   batch         1,000 blocks of random sizes 16..1024, released in shuffled order
//   churn         a live set of 10,000 blocks, one random block replaced per step
//   churn_t<n>    the churn on n threads at once, each with a live set of its own
//   handoff_t<n>  n/2 producers allocate blocks of the churn's sizes and pass each through a
//                 queue of their own to a consumer thread, which frees it (a job queue)
//   arena_t8      the arena's pattern from 8 threads at once: a buffer of 4-256 KiB taken,
//                 one byte written per 4 KiB, released; the peers use malloc
//   arena_handoff_t8  those buffers taken by 4 threads and released by 4 others
//   arena_<size>  a buffer allocated, written once and released (the file-loading pattern)
//   spin_pair     one take and release of a spin-lock word (release by store / exchange)
// bench_memory registers vantor and glibc; bench_memory_<peer> registers only that peer,
// whose library replaces malloc in its process. The churn_t<n> cases live in the programs
// ending in _threads, so that the single-thread cases never see free lists that several
// threads have shuffled. --peak-rss prints the process's peak resident memory after the run
// (scripts/bench runs each threaded case in a process of its own for it). With
// --instructions=<case>/<impl> the
// program runs that case for a fixed number of steps under callgrind's instrumentation
// instead (see scripts/bench --callgrind).
#include "benchcounted.h"
#include "include/vmemory.h"
#include "platform/vthread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if ZW_BENCH_IMPL_MIMALLOC
#include <mimalloc.h>
#endif

namespace {

struct Vantor {
    static constexpr const char* kName = "vantor";
    static void* Alloc(uint32_t n) { return VMemAlloc(n); }
    static void Free(void* p) { VMemFree(p); }
    static void* TempAlloc(uint32_t n) { return VMemTempAlloc(n); }
    static void TempFree(void* p) { VMemTempFree(p); }
};

// The system heap of the process: glibc in bench_memory, jemalloc in bench_memory_jemalloc.
struct Malloc {
    static void* Alloc(uint32_t n) { return std::malloc(n); }
    static void Free(void* p) { std::free(p); }
    static void* TempAlloc(uint32_t n) { return std::malloc(n); }
    static void TempFree(void* p) { std::free(p); }
};
struct Glibc : Malloc {
    static constexpr const char* kName = "glibc";
};
struct Jemalloc : Malloc {
    static constexpr const char* kName = "jemalloc";
};

#if ZW_BENCH_IMPL_MIMALLOC
struct Mimalloc {
    static constexpr const char* kName = "mimalloc";
    static void* Alloc(uint32_t n) { return mi_malloc(n); }
    static void Free(void* p) { mi_free(p); }
    static void* TempAlloc(uint32_t n) { return mi_malloc(n); }
    static void TempFree(void* p) { mi_free(p); }
};
#endif

// Workloads, the same for every allocator.
constexpr int kBatch = 1000;
constexpr int kLive = 10000;
constexpr uint32_t kChurnSteps = 1u << 16;

struct Workload {
    uint32_t batchSizes[kBatch];
    uint32_t batchOrder[kBatch];
    struct Replace {
        uint32_t slot;
        uint32_t size;
    };
    std::vector<Replace> churn;
    std::vector<uint32_t> liveSizes;

    Workload() {
        std::mt19937 rng(20261220);
        std::uniform_int_distribution<uint32_t> size(16, 1024);
        for (int i = 0; i < kBatch; ++i) {
            batchSizes[i] = size(rng);
            batchOrder[i] = i;
        }
        std::shuffle(batchOrder, batchOrder + kBatch, rng);
        std::uniform_int_distribution<uint32_t> slot(0, kLive - 1);
        for (uint32_t i = 0; i < kChurnSteps; ++i)
            churn.push_back({slot(rng), size(rng)});
        for (int i = 0; i < kLive; ++i)
            liveSizes.push_back(size(rng));
    }
};
const Workload& Work() {
    static const Workload work;
    return work;
}

template <class A> struct PairCase {
    uint32_t size;
    void Step() {
        void* p = A::Alloc(size);
        benchmark::DoNotOptimize(p);
        A::Free(p);
    }
};

template <class A> struct BatchCase {
    const Workload& w = Work();
    void* blocks[kBatch];
    void Step() {
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = A::Alloc(w.batchSizes[i]);
            *static_cast<char*>(blocks[i]) = static_cast<char>(i);
        }
        benchmark::ClobberMemory();
        for (int i = 0; i < kBatch; ++i)
            A::Free(blocks[w.batchOrder[i]]);
    }
};

template <class A> struct ChurnCase {
    const Workload& w = Work();
    std::vector<void*> live;
    uint32_t next;
    explicit ChurnCase(int thread) : live(kLive), next(thread * 7919u) {
        for (int i = 0; i < kLive; ++i)
            live[i] = A::Alloc(w.liveSizes[i]);
    }
    ~ChurnCase() {
        for (void* p : live)
            A::Free(p);
    }
    void Step() {
        const Workload::Replace& r = w.churn[next++ & (kChurnSteps - 1)];
        A::Free(live[r.slot]);
        void* p = A::Alloc(r.size);
        *static_cast<char*>(p) = static_cast<char>(next);
        live[r.slot] = p;
    }
};

// One producer's queue to its consumer: a ring of blocks, one writer and one reader.
template <uint32_t kSlots = 1024> class Handoff {
public:
    void Put(void* p) {
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        while (tail - head_.load(std::memory_order_acquire) == kSlots)
            VThreadYield();
        slots_[tail % kSlots] = p;
        tail_.store(tail + 1, std::memory_order_release);
    }
    void* Take() {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        while (tail_.load(std::memory_order_acquire) == head)
            VThreadYield();
        void* p = slots_[head % kSlots];
        head_.store(head + 1, std::memory_order_release);
        return p;
    }

private:
    alignas(64) std::atomic<uint32_t> head_{0};
    alignas(64) std::atomic<uint32_t> tail_{0};
    alignas(64) void* slots_[kSlots];
};

// Even threads produce, each odd thread consumes what the thread before it made. Both sides
// run the same number of steps, so every queue is empty when the run ends.
template <class A> void RunHandoff(benchmark::State& state) {
    static Handoff<> queues[8];
    const Workload& w = Work();
    Handoff<>& queue = queues[state.thread_index() / 2];
    uint32_t next = state.thread_index() * 7919u;
    if (state.thread_index() % 2 == 0) {
        for (auto _ : state) {
            void* p = A::Alloc(w.churn[next++ & (kChurnSteps - 1)].size);
            *static_cast<char*>(p) = static_cast<char>(next);
            queue.Put(p);
        }
    } else {
        for (auto _ : state)
            A::Free(queue.Take());
    }
}

// The buffer sizes of one thread of the arena cases: 256 of 4-256 KiB.
std::vector<uint32_t> ArenaSizes(int thread) {
    std::mt19937 rng(20261220 + thread);
    std::uniform_int_distribution<uint32_t> size(4u << 10, 256u << 10);
    std::vector<uint32_t> sizes(256);
    for (uint32_t& n : sizes)
        n = size(rng);
    return sizes;
}

// A buffer of n bytes from the arena with one byte written in each 4 KiB of it.
template <class A> char* TakeTouched(uint32_t n) {
    char* p = static_cast<char*>(A::TempAlloc(n));
    for (uint32_t i = 0; i < n; i += 4096)
        p[i] = static_cast<char>(i);
    return p;
}

template <class A> void RunArenaThreads(benchmark::State& state) {
    const std::vector<uint32_t> sizes = ArenaSizes(state.thread_index());
    uint32_t next = 0;
    for (auto _ : state) {
        char* p = TakeTouched<A>(sizes[next++ & 255]);
        benchmark::DoNotOptimize(p);
        A::TempFree(p);
    }
}

// The arena's buffers passed on: even threads take buffers of the sizes of arena_t8 and write
// them, each odd thread reads and releases what the thread before it made, at most 64 behind
// (the shape of workers handing read data to a writer).
template <class A> void RunArenaHandoff(benchmark::State& state) {
    static Handoff<64> queues[4];
    Handoff<64>& queue = queues[state.thread_index() / 2];
    if (state.thread_index() % 2 == 0) {
        const std::vector<uint32_t> sizes = ArenaSizes(state.thread_index());
        uint32_t next = 0;
        for (auto _ : state)
            queue.Put(TakeTouched<A>(sizes[next++ & 255]));
    } else {
        for (auto _ : state) {
            char* p = static_cast<char*>(queue.Take());
            benchmark::DoNotOptimize(*p);
            A::TempFree(p);
        }
    }
}

template <class A> struct ArenaCase {
    uint32_t size;
    char fill = 0;
    void Step() {
        char* p = static_cast<char*>(A::TempAlloc(size));
        std::memset(p, ++fill, size);
        benchmark::DoNotOptimize(p);
        A::TempFree(p);
    }
};

template <bool kExchange> struct SpinCase {
    VSpinWord word{0};
    void Step() {
        VSpinLock(word);
        benchmark::ClobberMemory();
        if (kExchange)
            word.exchange(0, std::memory_order_acq_rel);
        else
            VSpinUnlock(word);
    }
};

template <class A> void RunChurn(benchmark::State& state) {
    ChurnCase<A> c(state.thread_index());
    for (auto _ : state)
        c.Step();
}

template <class A> void RegisterAll() {
    const std::string impl = std::string("/") + A::kName;
#if ZW_BENCH_THREADS
    for (int threads : {1, 2, 4, 8, 16})
        benchmark::RegisterBenchmark(("churn_t" + std::to_string(threads) + impl).c_str(),
                                     RunChurn<A>)
            ->Threads(threads)
            ->UseRealTime();
    for (int threads : {2, 8})
        benchmark::RegisterBenchmark(("handoff_t" + std::to_string(threads) + impl).c_str(),
                                     RunHandoff<A>)
            ->Threads(threads)
            ->UseRealTime();
    benchmark::RegisterBenchmark(("arena_t8" + impl).c_str(), RunArenaThreads<A>)
        ->Threads(8)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("arena_handoff_t8" + impl).c_str(), RunArenaHandoff<A>)
        ->Threads(8)
        ->UseRealTime();
#else
    for (uint32_t size : {16u, 64u, 256u, 1024u})
        AddCounted<PairCase<A>>("pair_" + std::to_string(size) + impl, 100000, size);
    AddCounted<BatchCase<A>>("batch" + impl, 200);
    AddCounted<ChurnCase<A>>("churn" + impl, 100000, 0);
    AddCounted<ArenaCase<A>>("arena_64k" + impl, 400, 64u << 10);
    AddCounted<ArenaCase<A>>("arena_1m" + impl, 40, 1u << 20);
    AddCounted<ArenaCase<A>>("arena_8m" + impl, 8, 8u << 20);
#endif
}

} // namespace

int main(int argc, char** argv) {
#if ZW_BENCH_IMPL_MAIN
    RegisterAll<Vantor>();
    RegisterAll<Glibc>();
#if !ZW_BENCH_THREADS
    AddCounted<SpinCase<false>>("spin_pair/vantor", 100000);
    AddCounted<SpinCase<true>>("spin_pair/xchg", 100000);
#endif
#elif ZW_BENCH_IMPL_MIMALLOC
    RegisterAll<Mimalloc>();
#elif ZW_BENCH_IMPL_JEMALLOC
    RegisterAll<Jemalloc>();
#endif
    // --peak-rss: the process's peak resident memory after the run, in a line of its own.
    bool peakRss = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peak-rss") == 0)
            peakRss = true;
        else
            argv[kept++] = argv[i];
    }
    const int result = BenchOrCountMain(kept, argv, "bench_memory");
    if (peakRss) std::printf("PEAK_RSS_KIB %ld\n", PeakResidentKiB());
    return result;
}
