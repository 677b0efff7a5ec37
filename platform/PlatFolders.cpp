#include "platform/PlatFolders.h"

#include "platform/PlatText.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace plat {

namespace {
std::atomic<uint32_t> gFailures{0};

std::mutex gOverrideMutex;
bool gOverride = false;
bool gHasCurrent = false;
bool gHasDefault = false;
std::string gCurrent;
std::string gDefault;

bool failing(uint32_t bit) { return (gFailures.load() & bit) != 0; }

bool hostIsFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `path` and any missing parents.
bool makeFolders(const std::string& path) {
    if (hostIsFolder(path)) return true;
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return hostIsFolder(path);
}

void dropTrailingSlashes(std::string& path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
}

// The folder asked for, or false when there is none.
bool locateDocuments(DocumentsPath which, std::string& out) {
    {
        std::lock_guard<std::mutex> lk(gOverrideMutex);
        if (gOverride) {
            bool has = which == DocumentsPath::Current ? gHasCurrent : gHasDefault;
            out = which == DocumentsPath::Current ? gCurrent : gDefault;
            return has && !out.empty();
        }
    }
    if (which == DocumentsPath::Current) {
        // Only an absolute path is a valid redirection; anything else falls
        // back to the default place.
        const char* redirected = std::getenv("XDG_DOCUMENTS_DIR");
        if (redirected != nullptr && redirected[0] == '/') {
            out = redirected;
            return true;
        }
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return false;
    out = home;
    dropTrailingSlashes(out);
    out += "/Documents";
    return true;
}
} // namespace

std::string hostPath(const char16_t* path) {
    std::string out = utf16ToUtf8(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

bool documentsFolder(char16_t* buffer, uint32_t capacity, DocumentsPath which, bool create) {
    if (buffer != nullptr && capacity > 0) buffer[0] = 0;
    uint32_t fail = which == DocumentsPath::Current ? FAIL_DOCUMENTS_CURRENT : FAIL_DOCUMENTS_DEFAULT;
    if (failing(fail)) return false;
    std::string folder;
    if (!locateDocuments(which, folder)) return false;
    dropTrailingSlashes(folder);
    if (create ? !makeFolders(folder) : !hostIsFolder(folder)) return false;
    return copyText16(buffer, capacity, utf8ToUtf16(folder.c_str()));
}

uint32_t currentDirectory(char16_t* buffer, uint32_t capacity) {
    if (failing(FAIL_CURRENT_DIRECTORY)) return 0;
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return 0;
    std::u16string text = utf8ToUtf16(cwd);
    std::free(cwd);
    if (buffer == nullptr || text.size() + 1 > capacity) return uint32_t(text.size() + 1);
    copyText16(buffer, capacity, text);
    return uint32_t(text.size());
}

CreateFolderResult createFolder(const char16_t* path) {
    if (failing(FAIL_CREATE_FOLDER)) return CreateFolderResult::Failed;
    std::string host = hostPath(path);
    if (host.empty()) return CreateFolderResult::Failed;
    if (::mkdir(host.c_str(), 0777) == 0) return CreateFolderResult::Created;
    return errno == EEXIST ? CreateFolderResult::AlreadyExists : CreateFolderResult::Failed;
}

bool isFolder(const char16_t* path) { return hostIsFolder(hostPath(path)); }

void setFolderFailures(uint32_t failures) { gFailures.store(failures); }

void setDocumentsFolderForTest(const char* current, const char* defaultPath) {
    std::lock_guard<std::mutex> lk(gOverrideMutex);
    gOverride = current != nullptr || defaultPath != nullptr;
    gHasCurrent = current != nullptr;
    gHasDefault = defaultPath != nullptr;
    gCurrent = current ? current : "";
    gDefault = defaultPath ? defaultPath : "";
}

} // namespace plat
