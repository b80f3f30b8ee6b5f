// The critical section (recursive for its owning thread) and its scoped lock, which enters it
// at construction and leaves it on every way out of the scope. The critical section belongs to
// the object it guards. Every call may run on any thread.
#pragma once

#include <mutex>

class VCriticalSection {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); } // true when entered (or entered again)

private:
    std::recursive_mutex mutex_;
};

class VCSLock {
public:
    explicit VCSLock(VCriticalSection* cs) : cs_(cs) { cs_->Enter(); }
    ~VCSLock() {
        if (cs_) cs_->Leave();
    }
    VCSLock(const VCSLock&) = delete;
    VCSLock& operator=(const VCSLock&) = delete;

    // Leaves the critical section when `leave` is true; in every case destruction then does
    // nothing more.
    void Unlock(bool leave) {
        if (leave && cs_) cs_->Leave();
        cs_ = nullptr;
    }

private:
    VCriticalSection* cs_;
};
