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

    const auto worker = [&]() {
        std::unique_lock<std::mutex> guard(s.lock);
        for (;;) {
            s.taken.wait(guard, [&]() {
                return s.stopped || s.next >= count ||
                       (s.next < s.delivered + window_ && s.held < budget_);
            });
            if (s.stopped || s.next >= count) return;
            const size_t index = s.next++;
            guard.unlock();
            const uint64_t held = work(index, index % window_);
            guard.lock();
            s.bytes[index % window_] = held;
            s.done[index % window_] = 1;
            s.held += held;
            s.finished.notify_one();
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
        s.taken.notify_all();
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
