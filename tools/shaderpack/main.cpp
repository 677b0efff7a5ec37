// ztshaderpack SOURCE EFFECT PACKAGE: builds the effect description and the
// shader package of a text source (see ShaderPack.h) and writes them,
// creating their folders.

#include "tools/shaderpack/ShaderPack.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool writeFile(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    const std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    // Written beside and renamed over, so that a failed run leaves no half file.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) return false;
    }
    std::filesystem::rename(temp, p, ec);
    return !ec;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ztshaderpack SOURCE EFFECT PACKAGE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "ztshaderpack: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    shaderpack::Output out;
    std::string error;
    if (!shaderpack::build(source, &out, &error)) {
        std::fprintf(stderr, "ztshaderpack: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!writeFile(argv[2], out.mfx) || !writeFile(argv[3], out.spkg)) {
        std::fprintf(stderr, "ztshaderpack: cannot write the output\n");
        return 1;
    }
    std::printf("ztshaderpack: %u objects, %u programs\n", out.objectNum - 1, out.programNum);
    return 0;
}
