/*
 * Gives up the calling thread's turn through the standard library, which VSpinLock relies on
 * between attempts.
 */
#include "platform/vthread.h"

#include <thread>

void VThreadYield() { std::this_thread::yield(); }
