// The resource source compiler: reads a source file (and what it imports and
// includes) into a ResourceFile. The format is described in
// docs/resource-text-format.md.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ridedu/resources/ResourceFork.h"

namespace rezc {

struct CompileOptions {
    // Folders searched, in order, after the including file's own folder.
    std::vector<std::string> includeDirs;
};

struct CompileOutput {
    ridedu::rsrc::ResourceFile file;
    // Every file read, the source first, for build-system dependency lists.
    std::vector<std::string> dependencies;
};

// Compiles a source file. Returns false with "file:line: error: ..." in
// `error` on the first fault; `out` is then incomplete.
bool CompileFile(const std::string &path, const CompileOptions &options, CompileOutput &out, std::string &error);

// Compiles source text held in memory; `name` is used in messages and `dir`
// is the folder its include and import names are relative to.
bool CompileText(std::string_view text, const std::string &name, const std::string &dir, const CompileOptions &options,
                 CompileOutput &out, std::string &error);

}  // namespace rezc
