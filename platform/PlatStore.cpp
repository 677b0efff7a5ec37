#include "platform/PlatStore.h"

#include <atomic>

namespace plat {

namespace {
std::atomic<StoreClient*> gClient{nullptr};
} // namespace

StoreClient* StoreClient::get() { return gClient.load(std::memory_order_acquire); }

StoreClient* StoreClient::install(StoreClient* client) { return gClient.exchange(client, std::memory_order_acq_rel); }

bool storeInit() {
    StoreClient* c = StoreClient::get();
    return c && c->init();
}

} // namespace plat
