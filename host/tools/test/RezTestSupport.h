// Shared helpers of the resource compiler tests: a byte builder for expected
// layouts, compiling source text, and a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "protocol/Types.h"
#include "rezc_lib/Compiler.h"
#include "ridedu/resources/ResourceFork.h"
#include "testsupport/ByteBuilder.h"

namespace reztest {

using testsupport::Bytes;


// Compiles source text; fails the test with the compiler's message on error.
inline ridedu::rsrc::ResourceFile Compile(const std::string &text, const std::string &dir = ".")
{
    rezc::CompileOutput out;
    std::string error;
    // Returns out.file even when compilation fails; the EXPECT records the failure and the test
    // goes on.
    EXPECT_TRUE(rezc::CompileText(text, "t.r", dir, {}, out, error)) << error;
    return out.file;
}

// The compiler's message for text that must not compile.
inline std::string CompileError(const std::string &text)
{
    rezc::CompileOutput out;
    std::string error;
    EXPECT_FALSE(rezc::CompileText(text, "t.r", ".", {}, out, error)) << "compiled:\n" << text;
    return error;
}

// The array reference type means the type must be a four-character literal. When the resource is
// missing, the check fails and an empty vector is returned.
inline std::vector<uint8_t> DataOf(const ridedu::rsrc::ResourceFile &file, const char (&type)[5], int16_t id)
{
    const ridedu::rsrc::Resource *r = ridedu::rsrc::FindResource(file, FourCC(type), id);
    EXPECT_NE(r, nullptr) << type << " " << id;
    return r ? r->data : std::vector<uint8_t>();
}

class TempDir {
public:
    TempDir()
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
        // rather than a literal pointer.
        char pattern[] = "/tmp/rezc-test-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    // Removes the folder and everything in it through the shell when the helper goes out of scope.
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}
inline void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}
inline std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline bool Exists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace reztest
