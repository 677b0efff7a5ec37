#include "collision/scroll/nCollisionUtil.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

#include <cstring>

namespace nCollisionUtil {

u16 getPropertyVersion(ZtObject* object) {
    if (object == nullptr) return 0;
    ZtPropertyList list;
    object->registerProperties(&list);
    const ZtProperty* first = list.getFirst();
    if (first == nullptr || first->name == nullptr || std::strcmp(first->name, "ver") != 0) return 0;
    if (first->getType() != ZtProperty::TYPE_U16 || first->isArray()) return 0;
    return first->getU16();
}

} // namespace nCollisionUtil
