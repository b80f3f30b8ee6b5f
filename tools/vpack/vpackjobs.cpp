#include "vpackjobs.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "include/vpackcompress.h"
#include "vpacksession.h"

void VPackTrimBuffer(std::vector<uint8_t>* buffer) {
    if (buffer->capacity() > (size_t(64) << 10)) std::vector<uint8_t>().swap(*buffer);
}

int VPackJobCount(int requested) {
    if (requested > 0) return requested;
    return std::max(1, int(std::thread::hardware_concurrency()));
}

VPackOrderedRun::VPackOrderedRun(int threads, uint64_t budget)
    : threads_(std::max(1, threads)), window_(size_t(threads_) * kItemsPerWorker), budget_(budget) {}

bool VPackOrderedRun::Run(size_t count, const Work& work, const Deliver& deliver) const {
    struct Shared {
        std::mutex lock;
        std::condition_variable taken;    // an item may be started
        std::condition_variable finished; // an item is done
        size_t next = 0;                  // the next item to start
        size_t delivered = 0;             // items given to the deliverer
        uint64_t held = 0;                // bytes of finished items not yet delivered
        bool stopped = false;
        std::vector<uint64_t> bytes; // per slot, valid while `done`
        std::vector<char> done;      // per slot
    } s;
    s.bytes.assign(window_, 0);
    s.done.assign(window_, 0);

    // Waking a thread costs more than a small item: workers that wait for room are woken when
    // a quarter of the window is free, one at a time (each that starts an item wakes the next
    // while there is room, or when the run is over), and the deliverer only by the item it
    // waits for.
    const auto room = [&]() { return s.next < s.delivered + window_ && s.held < budget_; };
    const size_t wakeAt = std::max<size_t>(1, window_ / 4);
    const auto worker = [&]() {
        std::unique_lock<std::mutex> guard(s.lock);
        for (;;) {
            s.taken.wait(guard, [&]() { return s.stopped || s.next >= count || room(); });
            if (s.stopped || s.next >= count) {
                s.taken.notify_one(); // the next worker ends too
                return;
            }
            const size_t index = s.next++;
            if (s.next >= count || room()) s.taken.notify_one();
            guard.unlock();
            const uint64_t held = work(index, index % window_);
            guard.lock();
            s.bytes[index % window_] = held;
            s.done[index % window_] = 1;
            s.held += held;
            if (index == s.delivered) s.finished.notify_one();
        }
    };
    std::vector<std::thread> workers;
    const size_t started = std::min<size_t>(size_t(threads_), count);
    for (size_t i = 0; i < started; ++i)
        workers.emplace_back(worker);

    bool ok = true;
    for (size_t index = 0; ok && index < count; ++index) {
        const size_t slot = index % window_;
        {
            std::unique_lock<std::mutex> guard(s.lock);
            s.finished.wait(guard, [&]() { return s.done[slot] != 0; });
        }
        ok = deliver(index, slot);
        std::lock_guard<std::mutex> guard(s.lock);
        s.done[slot] = 0;
        s.held -= s.bytes[slot];
        s.delivered = index + 1;
        s.stopped = !ok;
        if (s.stopped)
            s.taken.notify_all();
        else if (room() && s.delivered + window_ - s.next >= wakeAt)
            s.taken.notify_one();
    }
    for (std::thread& t : workers)
        t.join();
    return ok;
}

bool VPackStoredFile::Prepare(const std::string& utf8Path, bool compress) {
    why.clear();
    if (!ReadDiskFile(utf8Path, &data, &why)) return false;
    const uint32_t length = uint32_t(data.size());
    storedLength = length;
    if (!compress) return true;
    packed.resize(std::max<uint32_t>(length, 1));
    uint32_t size = length;
    if (Compress(data.data(), length, packed.data(), &size) == VPACK_Z_OK && size < length)
        storedLength = size;
    return true;
}

void VPackStoredFile::Trim() {
    VPackTrimBuffer(&data);
    VPackTrimBuffer(&packed);
}
