// The application's command-line parser.
//
// Kept apart from the rest of the shell: it reads response files through the
// framework's file layer.

#include "runtime/sApp.h"

#include "framework/ZtFile.h"
#include "framework/ZtText.h"

#include <cstring>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Bytes of the character at p: a lead byte takes its trail byte along, but
// never the terminator.
u32 charLength(const char* p) { return shiftJisCharLength(p); }

} // namespace

void sApp::freeArguments() {
    if (sArgv != nullptr) {
        for (s32 i = 0; i < sArgc; ++i) delete[] sArgv[i];
        delete[] sArgv;
    }
    sArgv = nullptr;
    sArgc = 0;
}

void sApp::parseCommandLine(const char* commandLine) {
    if (commandLine == nullptr) return;
    const char* line = commandLine;
    while (isBlank(*line)) ++line;

    // A leading "@" names a response file whose first line stands in for
    // the command line, followed by the rest of the command line.
    char* expanded = nullptr;
    if (*line == '@') {
        const char* p = line + 1;
        if (*p == '"') ++p;
        const char* nameStart = p;
        while (*p != 0 && !isBlank(*p)) ++p;
        const char* rest = p;
        const char* nameEnd = p;
        if (nameEnd > nameStart && nameEnd[-1] == '"') --nameEnd;

        const size_t nameLength = size_t(nameEnd - nameStart);
        char* name = new char[nameLength + 1];
        std::memcpy(name, nameStart, nameLength);
        name[nameLength] = 0;

        // A file that cannot be opened or read is fatal, as every file of the program.
        ZtFile file(name, ZtFile::MODE_READ);
        const u32 size = file.getSize();
        const size_t restLength = std::strlen(rest);
        expanded = new char[size_t(size) + restLength + 1];
        std::memset(expanded, 0, size_t(size) + restLength + 1);
        const u32 got = file.read(expanded, size);
        file.close();
        delete[] name;

        // The first line only; a lead byte's trail byte never cuts, and a
        // lead byte at the very end stands alone.
        u32 cut = 0;
        while (cut < got) {
            const u8 c = u8(expanded[cut]);
            if (c == '\r' || c == '\n' || c == 0) break;
            cut += (isShiftJisLead(c) && cut + 1 < got && expanded[cut + 1] != 0) ? 2 : 1;
        }
        std::memcpy(expanded + cut, rest, restLength + 1);
        line = expanded;
    }

    // Tokens: a double quote switches quoting and belongs to the token; a
    // blank or tab outside quotes ends the token.
    // Two walks: the first counts the tokens, the second copies them.
    u32 count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            freeArguments();
            sArgv = new char*[count + 1];
            for (u32 i = 0; i <= count; ++i) sArgv[i] = nullptr;
        }
        u32 n = 0;
        bool inQuotes = false;
        const char* start = nullptr;
        auto close = [&](const char* end) {
            if (start == nullptr) return;
            if (pass == 1) {
                size_t length = size_t(end - start);
                const char* from = start;
                if (length >= 2 && from[0] == '"' && from[length - 1] == '"') {
                    ++from;
                    length -= 2;
                }
                char* arg = new char[length + 1];
                std::memcpy(arg, from, length);
                arg[length] = 0;
                sArgv[n] = arg;
            }
            ++n;
            start = nullptr;
        };
        const char* p = line;
        while (*p != 0) {
            const char c = *p;
            if (c == '"') {
                inQuotes = !inQuotes;
                if (start == nullptr) start = p;
            } else if (isBlank(c) && !inQuotes) {
                close(p);
            } else if (start == nullptr) {
                start = p;
            }
            p += charLength(p);
        }
        close(p);
        count = n;
    }
    sArgc = s32(count);

    delete[] expanded;
}

