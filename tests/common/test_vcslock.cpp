// The scoped critical-section lock: Unlock with and without leaving, and leaving on an
// exception.
#include "include/vcslock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

// Whether another thread could enter the critical section right now.
bool OthersCanEnter(VCriticalSection& cs) {
    bool entered = false;
    std::thread([&] {
        entered = cs.TryEnter();
        if (entered) cs.Leave();
    }).join();
    return entered;
}

TEST(VCSLock, HoldsForItsScope) {
    VCriticalSection cs;
    {
        VCSLock lock(&cs);
        EXPECT_FALSE(OthersCanEnter(cs));
        EXPECT_TRUE(cs.TryEnter()); // recursive for the owning thread
        cs.Leave();
        EXPECT_FALSE(OthersCanEnter(cs));
    }
    EXPECT_TRUE(OthersCanEnter(cs));
}

TEST(VCSLock, UnlockWithoutLeavingKeepsItEntered) {
    VCriticalSection cs;
    {
        VCSLock lock(&cs);
        lock.Unlock(false);
        EXPECT_FALSE(OthersCanEnter(cs));
    }
    EXPECT_FALSE(OthersCanEnter(cs)); // destruction did not leave it
    cs.Leave();
    EXPECT_TRUE(OthersCanEnter(cs));
}

TEST(VCSLock, UnlockLeavesOnceOnly) {
    VCriticalSection cs;
    cs.Enter(); // entered twice in all, so a second leave would show
    {
        VCSLock lock(&cs);
        lock.Unlock(true);
        EXPECT_FALSE(OthersCanEnter(cs));
        lock.Unlock(true); // nothing more to leave
    }
    EXPECT_FALSE(OthersCanEnter(cs));
    cs.Leave();
    EXPECT_TRUE(OthersCanEnter(cs));
}

TEST(VCSLock, ExceptionLeavesTheCriticalSection) {
    VCriticalSection cs;
    auto guarded = [&] {
        VCSLock lock(&cs);
        throw std::runtime_error("leaves the scope");
    };
    EXPECT_THROW(guarded(), std::runtime_error);
    EXPECT_TRUE(OthersCanEnter(cs));
}

} // namespace
