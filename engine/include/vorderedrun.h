// Work on several threads in a fixed order. An ordered run hands the items 0..count-1 to
// worker threads and gives their results to the calling thread in index order, so whatever is
// built from them (a package's bytes, the messages) comes out as on one thread. Each item's
// result lives in a slot (index % Window()) that the caller owns: a worker fills it, the
// deliverer reads it, never both at once. Memory stays bounded: no item is started more than
// Window() places ahead of the one being delivered, and none that would take the bytes of the
// items started and not yet delivered (their estimates while they run, then what they hold)
// to `budget` or more, unless it is the only one (so one item larger than the budget still
// runs, alone). Threads the system will not start are done without (down to none: the items
// are then done on the calling thread); an exception thrown by an item ends the run and is
// thrown again on the calling thread once the workers have stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class VOrderedRun {
public:
    // Runs on a worker: does item `index` into slot `slot` and gives the bytes it holds there.
    using Work = std::function<uint64_t(size_t index, size_t slot)>;
    // Runs on the calling thread, in index order; false stops the run (no later item is
    // delivered, and those not yet started are not done).
    using Deliver = std::function<bool(size_t index, size_t slot)>;
    // The bytes item `index` will hold while it is done, as far as the caller can tell
    // beforehand; asked on a worker under the run's lock, so it must be quick.
    using Estimate = std::function<uint64_t(size_t index)>;

    // A window of 64 items per worker: one large file takes as long as hundreds of small
    // ones, and the other workers go on with those while it is done.
    static constexpr size_t kItemsPerWorker = 64;

    // Threads for a run on every core: at least one.
    static int Cores();

    // `threads` workers (at least one).
    VOrderedRun(int threads, uint64_t budget);

    size_t Window() const { return window_; }
    // Does and delivers every item; false when a delivery stopped the run. Without an
    // estimate, an item counts only once it is done.
    bool Run(size_t count, const Work& work, const Deliver& deliver,
             const Estimate& estimate = nullptr) const;
    // Worker threads the last Run started: below the number asked for when the system
    // refused more, 0 when it refused every one (the items then ran on the calling thread).
    int StartedThreads() const { return started_; }
    // What a tool says about the last Run: "" when it started every thread it asked for.
    std::string ThreadsNote() const;

private:
    int threads_;
    size_t window_;
    uint64_t budget_;
    mutable int wanted_ = 0; // threads the last Run asked for
    mutable int started_ = 0;
};
