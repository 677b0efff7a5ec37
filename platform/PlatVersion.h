#pragma once
// Product version of the program's executable.
//
// The version has four parts a.b.c.d. Headless, the executable carries no
// version block: the version comes from the build (the compile definitions
// ZT_PRODUCT_VERSION_A, _B, _C and _D, all four given) or from a test hook.
// Without either the query fails, as it does for an executable without
// version information.

#include <cstdint>

namespace plat {

struct ProductVersion {
    uint16_t a = 0, b = 0, c = 0, d = 0;
    // The two double words of the original interface's fixed version record.
    uint32_t mostSignificant() const { return (uint32_t(a) << 16) | b; }
    uint32_t leastSignificant() const { return (uint32_t(c) << 16) | d; }
};

// The executable's product version; false when there is none.
bool productVersion(ProductVersion& out);

// Test hooks: answer `version` (null: answer "no version").
void setProductVersionForTest(const ProductVersion* version);
// Back to the build's version.
void resetProductVersion();

} // namespace plat
