#include "platform/PlatInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace plat {

namespace {

std::mutex gFolderMutex;
std::string gFolderOverride;
bool gHasOverride = false;

bool isAbsolute(const char* path) { return path && path[0] == '/'; }

std::string fileNameOf(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '-';
        out.push_back(plain ? c : '_');
    }
    // "." and ".." are not file names of their own.
    if (out.find_first_not_of('.') == std::string::npos) out.insert(0, "_");
    return out + ".lock";
}

} // namespace

std::string instanceLockFolder() {
    {
        std::lock_guard<std::mutex> lk(gFolderMutex);
        if (gHasOverride) return gFolderOverride;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (isAbsolute(runtime)) return runtime;
    const char* tmp = std::getenv("TMPDIR");
    if (isAbsolute(tmp)) return tmp;
    return "/tmp";
}

void setInstanceLockFolder(const char* folder) {
    std::lock_guard<std::mutex> lk(gFolderMutex);
    gHasOverride = folder != nullptr;
    gFolderOverride = folder ? folder : "";
}

InstanceLockResult InstanceLock::acquire(const char* name) {
    release();
    if (!name || name[0] == 0) {
        mHeld = true;
        return InstanceLockResult::Acquired;
    }
    std::string path = instanceLockFolder();
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += fileNameOf(name);

    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return InstanceLockResult::Failed;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? InstanceLockResult::AlreadyExists : InstanceLockResult::Failed;
    }
    mFd = fd;
    mHeld = true;
    return InstanceLockResult::Acquired;
}

void InstanceLock::release() {
    if (mFd >= 0) {
        ::flock(mFd, LOCK_UN);
        ::close(mFd);
        mFd = -1;
    }
    mHeld = false;
}

} // namespace plat
