// The main system's configuration and scene documents.
//
// Each document operation writes or reads the main object, and every object
// its properties reach, as an XML property document: configuration documents
// hold only the properties flagged for configuration, scene documents the
// other serialisable ones.

#include "runtime/sMain.h"

#include "framework/ZtFile.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "framework/ZtString.h"
#include "runtime/sResource.h"

namespace {

constexpr const char* kSceneName = "XKernel Scene 1.0";
constexpr const char* kConfigName = "XKernel Config 1.0";
constexpr u32 kTableCapacity = 0x10000;

} // namespace

bool sMain::saveScene(ZtStream* stream) {
    ZtSerializer serializer(kTableCapacity);
    return serializer.saveXml(stream, kSceneName, this, ZtSerializer::MODE_DATA, false);
}

bool sMain::loadScene(ZtStream* stream) {
    if (stream == nullptr || !stream->isReadable()) return false;
    ZtSerializer serializer(kTableCapacity);
    return serializer.loadXml(stream, kSceneName, this, ZtSerializer::MODE_DATA, false) != nullptr;
}

bool sMain::saveConfig(ZtStream* stream) {
    ZtSerializer serializer(kTableCapacity);
    return serializer.saveXml(stream, kConfigName, this, ZtSerializer::MODE_CONFIG, false);
}

bool sMain::loadConfig(ZtStream* stream) {
    if (stream == nullptr || !stream->isReadable()) return false;
    ZtSerializer serializer(kTableCapacity);
    return serializer.loadXml(stream, kConfigName, this, ZtSerializer::MODE_CONFIG, false) != nullptr;
}

void sMain::loadIni(const char* fileName) {
    // The resource manager's data folder (the empty text without one) and
    // the file name, joined with a backslash.
    ZtString folder;
    if (sResource* resources = sResource::get()) {
        cSystemLock lock(resources);
        folder = resources->mRootDirectory;
    }
    const ZtString path = ZtString::concat(ZtString::concat(folder, ZtString("\\")),
                                           ZtString(fileName != nullptr ? fileName : "ini.xml"));
    // A file that cannot be opened ends the program (the file layer's fatal
    // error); loadIni does not return then.
    ZtFile file(path.c_str(), ZtFile::MODE_READ);
    ZtFileStream stream(&file);
    if (stream.isReadable()) {
        loadConfig(&stream);
        stream.close();
    }
    file.close();
}
