#pragma once
// User folders, the current directory and folder creation.
//
// Engine paths are UTF-16 and may use backslashes ("C:\...\config.ini" style
// joins such as "%s\%s"); hostPath maps them to the host's form (UTF-8,
// backslash -> slash). Folders handed back to the engine are host paths in
// UTF-16, which the engine may join with backslashes.
//
// The Documents folder is $XDG_DOCUMENTS_DIR when it is set to an absolute
// path, else $HOME/Documents. Tests inject the folders and failures through
// the test hooks below.

#include "platform/PlatPath.h"

#include <cstdint>
#include <string>

namespace plat {

// Host form of an engine path: UTF-8 with every backslash turned into a
// slash. Null gives the empty text.
std::string hostPath(const char16_t* path);

enum class DocumentsPath : uint32_t {
    Current, // where the user keeps documents now ($XDG_DOCUMENTS_DIR)
    Default, // the default place ($HOME/Documents), ignoring redirection
};

// Writes the user's Documents folder into `buffer` (`capacity` units with the
// terminator). With `create`, a missing folder is created (with its missing
// parents); without it, the folder must exist. False, with an empty buffer
// when capacity allows, when the folder cannot be found or made or does not
// fit.
bool documentsFolder(char16_t* buffer, uint32_t capacity, DocumentsPath which, bool create);

// Writes the current directory into `buffer`. Returns its length without the
// terminator; when the buffer is too small, the capacity needed (with the
// terminator) and nothing is written; 0 on failure.
uint32_t currentDirectory(char16_t* buffer, uint32_t capacity);

enum class CreateFolderResult : uint32_t {
    Created,
    AlreadyExists, // something (a folder or a file) already has that name
    Failed,        // any other failure (missing parent, no permission, ...)
};

// Creates one folder (its parent must exist).
CreateFolderResult createFolder(const char16_t* path);
// True when `path` names an existing folder.
bool isFolder(const char16_t* path);

// Test hooks. Failure bits make the named operation fail as the host would.
enum FolderFailure : uint32_t {
    FAIL_DOCUMENTS_CURRENT = 1u << 0,
    FAIL_DOCUMENTS_DEFAULT = 1u << 1,
    FAIL_CREATE_FOLDER = 1u << 2,
    FAIL_CURRENT_DIRECTORY = 1u << 3,
};
void setFolderFailures(uint32_t failures); // 0 restores normal behaviour
// Makes documentsFolder answer `current` and `defaultPath` (host paths)
// instead of reading the environment; null for both restores the
// environment. A null entry reads as "not found".
void setDocumentsFolderForTest(const char* current, const char* defaultPath);

} // namespace plat
