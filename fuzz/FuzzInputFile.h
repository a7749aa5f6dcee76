// Files for targets whose readers take a path: one private folder per
// process (removed when the run ends), and the input written to a name in
// it. Each call rewrites the file, so a target calls it once per input.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzfile {

inline const std::filesystem::path &Folder()
{
    static const std::filesystem::path dir = [] {
        std::filesystem::path d = std::filesystem::temp_directory_path() / ("lg-fuzz-" + std::to_string(getpid()));
        std::error_code ec;
        std::filesystem::create_directories(d, ec);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        });
        return d;
    }();
    return dir;
}

// Writes `size` bytes to NAME in the folder; the path, or an empty string
// when the file cannot be written.
inline std::string Write(const std::string &name, const uint8_t *data, size_t size)
{
    const std::string path = (Folder() / name).string();
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok) return {};
    return path;
}

inline void Remove(const std::string &name)
{
    std::error_code ec;
    std::filesystem::remove(Folder() / name, ec);
}

}  // namespace fuzzfile
