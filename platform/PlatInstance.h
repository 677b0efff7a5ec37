#pragma once
// Single-instance lock.
//
// A named lock that one holder at a time can own, across processes: the
// program takes it at start and a second start of the program is refused,
// the answer being "already exists" as with a named mutex of the original
// interface. The lock is a file "<name>.lock" in the runtime folder, held
// with an exclusive flock; it is released when the holder releases it, closes
// it or ends. Each acquire opens the file anew, so two holders in one process
// exclude each other as two processes do.
//
// The runtime folder is $XDG_RUNTIME_DIR when it is an absolute path, else
// $TMPDIR when absolute, else /tmp. Tests point it at a folder of their own.

#include <cstdint>
#include <string>

namespace plat {

enum class InstanceLockResult : uint32_t {
    Acquired,
    AlreadyExists, // another holder owns the lock
    Failed,        // the lock file could not be opened
};

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock() { release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock of `name`. Characters other than letters, digits, '.',
    // '_' and '-' become '_' in the file name, so a name never leaves the
    // runtime folder. An empty or null name makes an unnamed lock that
    // nobody else can ask for (always Acquired). A holder that owns a lock
    // releases it first.
    InstanceLockResult acquire(const char* name);
    // Gives the lock up (nothing when none is held). The file stays.
    void release();
    bool isHeld() const { return mHeld; }

private:
    int mFd = -1;
    bool mHeld = false;
};

// The folder that holds the lock files.
std::string instanceLockFolder();
// Test hook: use `folder` (null restores the default).
void setInstanceLockFolder(const char* folder);

} // namespace plat
