#include "collision/system/sCollisionThreadSlot.h"

#include "platform/PlatLock.h"
#include "runtime/sMain.h"

#include <atomic>

#include "runtime/sThreadSlot.h"

namespace nCollisionThread {

namespace {
// The runtime's worker-thread table, unless a test installs another.
std::atomic<WorkerLookup> gWorkerLookup{&nThreadSlot::findThread};
}

void setWorkerLookup(WorkerLookup lookup) { gWorkerLookup.store(lookup, std::memory_order_release); }

WorkerLookup getWorkerLookup() { return gWorkerLookup.load(std::memory_order_acquire); }

} // namespace nCollisionThread

u32 getCurrentThreadSlot() {
    using namespace nCollisionThread;
    if (sMain* main = sMain::get()) {
        const s32 job = main->getJobThreadIndex();
        // The main system numbers its job threads below 16.
        if (job >= 0 && job < s32(WORKER_SLOT_BASE)) return u32(job);
    }
    if (WorkerLookup lookup = getWorkerLookup()) return slotOfWorkerPosition(lookup(plat::currentThreadId()));
    return SHARED_SLOT;
}
