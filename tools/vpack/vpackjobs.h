// Work of the vpack commands on several threads. An ordered run hands the items 0..count-1 to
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
#include <vector>

// Gives a buffer's memory back when it holds more than a small file's worth (64 KiB), so
// that the slots of a run do not each keep the largest file they met.
void VPackTrimBuffer(std::vector<uint8_t>* buffer);

// Threads for --jobs N: N itself, or every core for 0 (at least one).
int VPackJobCount(int requested);

class VPackOrderedRun {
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

    // `threads` workers (at least one).
    VPackOrderedRun(int threads, uint64_t budget);

    size_t Window() const { return window_; }
    // Does and delivers every item; false when a delivery stopped the run. Without an
    // estimate, an item counts only once it is done.
    bool Run(size_t count, const Work& work, const Deliver& deliver,
             const Estimate& estimate = nullptr) const;
    // Worker threads the last Run started: below the number asked for when the system
    // refused more, 0 when it refused every one (the items then ran on the calling thread).
    int StartedThreads() const { return started_; }
    // What --verbose says about the last Run: "" when it started every thread it asked for.
    std::string ThreadsNote() const;

private:
    int threads_;
    size_t window_;
    uint64_t budget_;
    mutable int wanted_ = 0; // threads the last Run asked for
    mutable int started_ = 0;
};

// A disk file as the package will store it: its data, and the zlib stream when compressing
// saves a byte (as VFilePackage::AppendFile decides), so that AppendFileCompressed of
// Stored() gives the bytes AppendFile would. May run on several threads at once.
struct VPackStoredFile {
    std::vector<uint8_t> data;   // the file as read
    std::vector<uint8_t> packed; // its zlib stream, used only when storedLength < data.size()
    uint32_t storedLength = 0;
    std::string why; // why the file could not be read, else empty

    const uint8_t* Stored() const {
        return storedLength < data.size() ? packed.data() : data.data();
    }
    // Reads the disk file `utf8Path` (ReadDiskFile) and compresses it when `compress`; false
    // with `why` set when it cannot be read.
    bool Prepare(const std::string& utf8Path, bool compress);
    // VPackTrimBuffer on both buffers.
    void Trim();
};
