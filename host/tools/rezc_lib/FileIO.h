// File access the compiler needs: whole-file reads, and writes that replace
// their target only when complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rezc {

bool ReadFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &error);
bool IsRegularFile(const std::string &path);
// The resolved path (symbolic links and ".." removed), or the path itself
// when it cannot be resolved.
std::string CanonicalPath(const std::string &path);
// Writes to a temporary file beside `path` and renames it over `path`; on any
// failure the temporary file is removed and `path` is untouched.
bool WriteFileReplacing(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error);

}  // namespace rezc
