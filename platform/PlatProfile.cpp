#include "platform/PlatProfile.h"

#include "platform/PlatFile.h"
#include "platform/PlatFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

namespace {
std::atomic<uint32_t> gFailures{0};
std::atomic<uint32_t> gTempCounter{0};
// Serialises each read-modify-write of a file within the process.
std::mutex gProfileMutex;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Case-insensitive name match. Only ASCII letters fold; the trail byte of a
// double-byte character may fall in the ASCII letter range, so the two bytes
// of such a character are compared exactly.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (isLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
            ++i;
        } else if (foldAscii(a[i]) != foldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

enum class LineKind { Other, Section, Key };

struct Line {
    size_t start;        // first byte of the line
    size_t contentEnd;   // end of the line's text (before "\r\n" or "\n")
    size_t end;          // past the line break (== contentEnd on a last line without one)
    LineKind kind;
    std::string_view name;  // section or key name, trimmed
    size_t valueStart;      // key lines: first byte of the value (after '=' and blanks)
    std::string_view value; // key lines: trimmed value
};

std::vector<Line> parse(std::string_view text) {
    std::vector<Line> lines;
    size_t at = 0;
    while (at < text.size()) {
        Line line{};
        line.start = at;
        size_t nl = text.find('\n', at);
        line.end = nl == std::string_view::npos ? text.size() : nl + 1;
        line.contentEnd = nl == std::string_view::npos ? text.size() : nl;
        if (line.contentEnd > at && text[line.contentEnd - 1] == '\r') --line.contentEnd;
        at = line.end;

        std::string_view content = text.substr(line.start, line.contentEnd - line.start);
        std::string_view body = trim(content);
        line.kind = LineKind::Other;
        if (body.empty() || body.front() == ';') {
            // blank or comment
        } else if (body.front() == '[') {
            size_t close = body.find(']');
            line.kind = LineKind::Section;
            line.name = trim(body.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        } else if (size_t eq = content.find('='); eq != std::string_view::npos) {
            line.kind = LineKind::Key;
            line.name = trim(content.substr(0, eq));
            size_t v = eq + 1;
            while (v < content.size() && isBlank(content[v])) ++v;
            line.valueStart = line.start + v;
            line.value = trim(content.substr(v));
        }
        lines.push_back(line);
    }
    return lines;
}

// Index of the first section header named `section`, or -1.
long findSection(const std::vector<Line>& lines, std::string_view section) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == LineKind::Section && sameName(lines[i].name, section)) return long(i);
    return -1;
}

// Index of the first `key` line in the section starting at `header`, or -1;
// `lastKey` receives the section's last key line (or the header).
long findKey(const std::vector<Line>& lines, long header, std::string_view key, long& lastKey) {
    lastKey = header;
    for (size_t i = size_t(header) + 1; i < lines.size() && lines[i].kind != LineKind::Section; ++i) {
        if (lines[i].kind != LineKind::Key) continue;
        if (sameName(lines[i].name, key)) return long(i);
        lastKey = long(i);
    }
    return -1;
}

std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

enum class ReadResult { Ok, Missing, Error };

ReadResult readFile(const std::string& path, std::string& out) {
    out.clear();
    if (path.empty()) return ReadResult::Missing;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Error;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return ReadResult::Error;
        }
        if (n == 0) break;
        out.append(chunk, size_t(n));
    }
    ::close(fd);
    return ReadResult::Ok;
}

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Writes `data` to a temporary file beside `path` and renames it over `path`.
bool replaceFile(const std::string& path, const std::string& data) {
    std::string temp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(gTempCounter.fetch_add(1));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat old;
    if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && (gFailures.load() & FAIL_PROFILE_RENAME) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}
} // namespace

uint32_t readProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                           uint32_t size, const char16_t* path) {
    if (buffer == nullptr || size == 0) return 0;
    std::string_view result = defaultValue ? std::string_view(defaultValue) : std::string_view();
    std::string text;
    if (section != nullptr && key != nullptr) {
        std::string_view sectionName = trim(section);
        std::string_view keyName = trim(key);
        std::lock_guard<std::mutex> lk(gProfileMutex);
        if (!sectionName.empty() && !keyName.empty() && readFile(hostPath(path), text) == ReadResult::Ok) {
            std::vector<Line> lines = parse(text);
            long header = findSection(lines, sectionName);
            long last = -1;
            long line = header < 0 ? -1 : findKey(lines, header, keyName, last);
            if (line >= 0) result = unquote(lines[size_t(line)].value);
        }
    }
    size_t n = result.size() < size ? result.size() : size - 1;
    if (n > 0) std::memcpy(buffer, result.data(), n);
    buffer[n] = 0;
    return uint32_t(n);
}

bool writeProfileString(const char* section, const char* key, const char* value, const char16_t* path) {
    if (section == nullptr || key == nullptr || value == nullptr) return false;
    std::string_view sectionName = trim(section);
    std::string_view keyName = trim(key);
    std::string_view newValue = value;
    if (sectionName.empty() || keyName.empty()) return false;
    if (hasLineBreak(sectionName) || hasLineBreak(keyName) || hasLineBreak(newValue)) return false;
    std::string host = hostPath(path);
    if (host.empty()) return false;

    std::lock_guard<std::mutex> lk(gProfileMutex);
    std::string text;
    if (readFile(host, text) == ReadResult::Error) return false;

    // New lines use the file's own line break (the first one found).
    size_t firstBreak = text.find('\n');
    const char* eol = (firstBreak == std::string::npos || (firstBreak > 0 && text[firstBreak - 1] == '\r')) ? "\r\n" : "\n";

    std::vector<Line> lines = parse(text);
    long header = findSection(lines, sectionName);
    std::string out;
    if (header >= 0) {
        long last = -1;
        long line = findKey(lines, header, keyName, last);
        if (line >= 0) {
            const Line& l = lines[size_t(line)];
            out.reserve(text.size() + newValue.size());
            out.append(text, 0, l.valueStart);
            out.append(newValue);
            out.append(text, l.contentEnd, std::string::npos);
        } else {
            const Line& l = lines[size_t(last)];
            out.append(text, 0, l.end);
            if (text[l.end - 1] != '\n') out += eol; // last line of the file without a break
            out.append(keyName).append("=").append(newValue).append(eol);
            out.append(text, l.end, std::string::npos);
        }
    } else {
        out = text;
        if (!out.empty() && out.back() != '\n') out += eol;
        out.append("[").append(sectionName).append("]").append(eol);
        out.append(keyName).append("=").append(newValue).append(eol);
    }
    return replaceFile(host, out);
}

void setProfileFailures(uint32_t failures) { gFailures.store(failures); }

} // namespace plat
