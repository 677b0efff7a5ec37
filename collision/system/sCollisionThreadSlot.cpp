#include "collision/system/sCollisionThreadSlot.h"

#include "platform/PlatLock.h"
#include "runtime/sMain.h"

#include <atomic>

// The worker-thread table belongs to the runtime; it is used when present.
#if __has_include("runtime/sThreadSlot.h")
#include "runtime/sThreadSlot.h"
#define ZT_COLLISION_WORKER_LOOKUP (&nThreadSlot::findThread)
#else
#define ZT_COLLISION_WORKER_LOOKUP nullptr
#endif

namespace nCollisionThread {

namespace {
std::atomic<WorkerLookup> gWorkerLookup{ZT_COLLISION_WORKER_LOOKUP};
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
