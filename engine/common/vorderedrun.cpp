#include "include/vorderedrun.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

int VOrderedRun::Cores() {
    return std::max(1, int(std::thread::hardware_concurrency()));
}

VOrderedRun::VOrderedRun(int threads, uint64_t budget)
    : threads_(std::max(1, threads)), window_(size_t(threads_) * kItemsPerWorker), budget_(budget) {
}

bool VOrderedRun::Run(size_t count, const Work& work, const Deliver& deliver,
                      const Estimate& estimate) const {
    struct Shared {
        std::mutex lock;
        std::condition_variable taken;    // an item may be started
        std::condition_variable finished; // an item is done, or the run failed
        size_t next = 0;                  // the next item to start
        size_t delivered = 0;             // items given to the deliverer
        uint64_t held = 0;                // bytes of items started and not yet delivered
        bool stopped = false;
        std::exception_ptr error;    // the first exception of an item or a delivery
        std::vector<uint64_t> bytes; // per slot, valid while `done`
        std::vector<char> done;      // per slot
    } s;
    s.bytes.assign(window_, 0);
    s.done.assign(window_, 0);

    const auto cost = [&](size_t index) -> uint64_t { return estimate ? estimate(index) : 0; };
    // The item being waited for always has room, so a run never waits on its budget alone.
    const auto room = [&]() {
        return s.next < count && s.next < s.delivered + window_ &&
               (s.next == s.delivered || s.held + cost(s.next) < budget_);
    };
    // Waking a thread costs more than a small item: workers that wait for room are woken when
    // a quarter of the window is free, one at a time (each that starts an item wakes the next
    // while there is room, or when the run is over), and the deliverer only by the item it
    // waits for.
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
            const uint64_t guess = cost(index);
            s.held += guess;
            if (s.next >= count || room()) s.taken.notify_one();
            guard.unlock();
            uint64_t held = 0;
            std::exception_ptr error;
            try {
                held = work(index, index % window_);
            } catch (...) {
                error = std::current_exception();
            }
            guard.lock();
            s.bytes[index % window_] = held;
            s.done[index % window_] = 1;
            s.held += held - guess;
            if (error) {
                if (!s.error) s.error = error;
                s.stopped = true;
                s.taken.notify_all();
                s.finished.notify_one();
            } else if (index == s.delivered) {
                s.finished.notify_one();
            }
        }
    };
    std::vector<std::thread> workers;
    wanted_ = int(std::min<size_t>(size_t(threads_), count));
    workers.reserve(size_t(wanted_));
    for (int i = 0; i < wanted_; ++i) {
        try {
            workers.emplace_back(worker);
        } catch (const std::exception&) {
            break; // the system refuses more threads (or the memory for one): go on with fewer
        }
    }
    started_ = int(workers.size());
    if (workers.empty()) {
        for (size_t index = 0; index < count; ++index) {
            work(index, index % window_);
            if (!deliver(index, index % window_)) return false;
        }
        return true;
    }

    bool ok = true;
    for (size_t index = 0; ok && index < count; ++index) {
        const size_t slot = index % window_;
        {
            std::unique_lock<std::mutex> guard(s.lock);
            s.finished.wait(guard, [&]() { return s.done[slot] != 0 || s.error; });
            if (s.error) break;
        }
        try {
            ok = deliver(index, slot);
        } catch (...) {
            std::lock_guard<std::mutex> guard(s.lock);
            s.error = std::current_exception();
            s.stopped = true;
            s.taken.notify_all();
            break;
        }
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
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.error) {
            s.stopped = true;
            s.taken.notify_all();
        }
    }
    for (std::thread& t : workers)
        t.join();
    if (s.error) std::rethrow_exception(s.error);
    return ok;
}

std::string VOrderedRun::ThreadsNote() const {
    if (started_ >= wanted_) return "";
    if (started_ == 0) return "could not start a thread; working on one";
    return "could start only " + std::to_string(started_) + " of " + std::to_string(wanted_) +
           " threads; working on " + std::to_string(started_);
}
