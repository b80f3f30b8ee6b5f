// Scoped critical-section lock: enters the critical section at construction and leaves it on
// every way out of the scope. The critical section belongs to the object it guards.
#pragma once

#include "platform/vthread.h"

class VCSLock {
public:
    explicit VCSLock(VCriticalSection* cs) : cs_(cs) { cs_->Enter(); }
    ~VCSLock() {
        if (cs_)
            cs_->Leave();
    }
    VCSLock(const VCSLock&) = delete;
    VCSLock& operator=(const VCSLock&) = delete;

    // Leaves the critical section when `leave` is true; in every case destruction then does
    // nothing more.
    void Unlock(bool leave) {
        if (leave && cs_)
            cs_->Leave();
        cs_ = nullptr;
    }

private:
    VCriticalSection* cs_;
};
