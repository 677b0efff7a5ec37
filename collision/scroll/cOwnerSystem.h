#pragma once
// A weak link from a collision object to the object that owns it, with a
// liveness test.
//
// A unit owner is held through a self-clearing unit reference, so a killed
// unit reads as gone from the frame after its death instead of being asked
// about after its memory went back to the allocator. Other owners are held
// as plain pointers: their lifetime is the embedding object's business.

#include "framework/ZtObject.h"
#include "runtime/cUnitRef.h"

class ZtPropertyList;

namespace nCollisionUtil {

class cOwnerSystem : public ZtObject {
    ZT_OBJECT(cOwnerSystem)

public:
    // Unit state bits that, all set, keep a unit owner valid in any state.
    static constexpr u32 UNIT_KEEP_BITS = 0x3F8;

    cOwnerSystem() = default;
    ~cOwnerSystem() override = default;
    cOwnerSystem(const cOwnerSystem&) = delete;
    cOwnerSystem& operator=(const cOwnerSystem&) = delete;

    // Registers `owner`; a null owner changes nothing.
    void setOwner(ZtObject* owner);
    ZtObject* getOwner() const { return mFlgOwnerIsUnit ? mUnitOwner.get() : mpOwner; }
    // True without a registered owner; false once the owner is gone or no
    // longer alive; a unit owner must also be created or active, or carry
    // every bit of UNIT_KEEP_BITS.
    bool isOwnerValid() const;

    // "RegistOwner".
    void registerProperties(ZtPropertyList* list) override;

    ZtObject* mpOwner = nullptr;
    bool mFlgRegist = false;
    bool mFlgOwnerIsUnit = false;

private:
    cUnitRef mUnitOwner;
};

} // namespace nCollisionUtil
