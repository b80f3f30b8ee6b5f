// What makes vpack_stoppable, the tests' build of vpack, differ from vpack: the link seam
// VPackAfterSourceRead stops the run after each source file is read (and
// VPackAfterEntryWritten after each temporary extract writes), and VPackJobCount is
// replaced by the linker (--wrap) so that the run keeps to one thread and the stops come once
// per source file, in name order.
#include "vpackstop.h"
#include "vpackjobs.h"
#include "vpacksession.h"

void VPackAfterSourceRead() {
    VPackTestStop();
}

void VPackAfterEntryWritten() {
    VPackTestStop();
}

// The linker sends every call of VPackJobCount(int) here.
int VPackOneJob(int) asm("__wrap__Z13VPackJobCounti");
int VPackOneJob(int) {
    return 1;
}
