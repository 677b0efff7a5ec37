#pragma once
// Base of the constraint resources: an identifier and a priority that a
// constraint takes over when the resource is set on it.

#include "runtime/cResource.h"

class uConstraint;
class ZtStream;

class rConstraint : public cResource {
    ZT_OBJECT(rConstraint)

public:
    rConstraint() = default;

    void registerProperties(ZtPropertyList* list) override;
    // Takes the identifier and the priority from a constraint unit.
    virtual void setFromConstraint(uConstraint* unit);

    u32 mID = 0;
    u32 mPri = 1000;

protected:
    // Reads this object's properties from a binary property file of the
    // given class version into place. On failure every reflected member
    // goes back to its default (through `reset`) and false is returned.
    bool loadProperties(ZtStream* stream, u16 classVersion);
    bool saveProperties(ZtStream* stream, u16 classVersion);
    // Restores the defaults of the members a file sets.
    virtual void reset() {}
};
