#include "platform/PlatVersion.h"

#include <mutex>

namespace plat {

namespace {

#if defined(ZT_PRODUCT_VERSION_A) && defined(ZT_PRODUCT_VERSION_B) && defined(ZT_PRODUCT_VERSION_C) && \
    defined(ZT_PRODUCT_VERSION_D)
constexpr bool kBuildHasVersion = true;
constexpr ProductVersion kBuildVersion{ZT_PRODUCT_VERSION_A, ZT_PRODUCT_VERSION_B, ZT_PRODUCT_VERSION_C,
                                       ZT_PRODUCT_VERSION_D};
#else
constexpr bool kBuildHasVersion = false;
constexpr ProductVersion kBuildVersion{};
#endif

std::mutex gMutex;
bool gOverridden = false;
bool gHasVersion = kBuildHasVersion;
ProductVersion gVersion = kBuildVersion;

} // namespace

bool productVersion(ProductVersion& out) {
    std::lock_guard<std::mutex> lk(gMutex);
    bool has = gOverridden ? gHasVersion : kBuildHasVersion;
    if (!has) return false;
    out = gOverridden ? gVersion : kBuildVersion;
    return true;
}

void setProductVersionForTest(const ProductVersion* version) {
    std::lock_guard<std::mutex> lk(gMutex);
    gOverridden = true;
    gHasVersion = version != nullptr;
    gVersion = version ? *version : ProductVersion{};
}

void resetProductVersion() {
    std::lock_guard<std::mutex> lk(gMutex);
    gOverridden = false;
    gHasVersion = kBuildHasVersion;
    gVersion = kBuildVersion;
}

} // namespace plat
