#pragma once
// A value that names one class of the registry.
//
// ZtDtiSelecter holds one type record (or none). Tools edit it from a
// drop-down list of classes, by class name or by class id; the stored forms
// keep the class name.

#include "framework/ZtObject.h"

class ZtString;

class ZtDtiSelecter : public ZtObject {
    ZT_OBJECT(ZtDtiSelecter)

public:
    ZtDtiSelecter() = default;
    explicit ZtDtiSelecter(ZtDTI* record) : mpDti(record) {}
    ~ZtDtiSelecter() override = default;

    void registerProperties(ZtPropertyList* list) override;

    // Selects `record` (null: none).
    void set(ZtDTI* record) { mpDti = record; }
    // Selects the class with this id; none when no class has it.
    void setById(u32 id);
    // Selects the class with this name, searched from the root record; a null
    // name searches for the empty text. None when no class has it.
    void setByName(const char* name);
    // Name of the selected class; the empty text when none is selected.
    const char* getName() const;
    // Id of the selected class; 0 when none is selected.
    u32 getId() const;
    ZtDTI* get() const { return mpDti; }

private:
    // Property accessors.
    void setNameValue(const ZtString& name);

    ZtDTI* mpDti = nullptr;
};
