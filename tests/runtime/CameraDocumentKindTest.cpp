// Camera documents cannot give a camera a parent that is not a unit.

#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "runtime/uFreeCamera.h"
#include "runtime/uMotionCamera.h"

#include <gtest/gtest.h>

#include <string>

namespace {

ZtObject* loadDocument(std::string text) {
    ZtMemoryStream in(text.data(), static_cast<u32>(text.size()), ZtMemoryStream::MODE_READ);
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    return serializer.loadXml(&in, "d", nullptr, ZtSerializer::MODE_ALL, true);
}

std::string document(const char* camera, const char* parent) {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<class name=\"d\" type=\"") + camera +
           "\"><classref name=\"mpParent\" type=\"" + parent + "\"/></class>\n";
}

} // namespace

TEST(CameraDocumentKindTest, AParentOfAnotherClassLeavesTheCameraWithoutParent) {
    for (const char* parent : {"ZtArray", "uFreeCamera"}) {
        SCOPED_TRACE(parent);
        const bool unit = std::string(parent) == "uFreeCamera";
        {
            auto* camera = ztCast<uMotionCamera>(loadDocument(document("uMotionCamera", parent)));
            ASSERT_NE(camera, nullptr);
            if (unit) {
                ASSERT_NE(camera->mpParent, nullptr) << "a unit is a parent";
                EXPECT_EQ(camera->mpParent->getDTI(), &uFreeCamera::DTI);
                delete camera->mpParent;
            } else {
                EXPECT_EQ(camera->mpParent, nullptr);
            }
            delete camera;
        }
        {
            auto* camera = ztCast<uFreeCamera>(loadDocument(document("uFreeCamera", parent)));
            ASSERT_NE(camera, nullptr);
            EXPECT_EQ(camera->mpParent != nullptr, unit);
            delete camera->mpParent;
            delete camera;
        }
    }
}
