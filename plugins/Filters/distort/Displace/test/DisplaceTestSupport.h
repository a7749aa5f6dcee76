// What Displace's tests share: native documents built field by field, map
// files in a temporary folder, the module's resources in the chain, and
// alerts answered by a script and told by their message.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/ByteBuilder.h"
#include "testsupport/ModuleAlerts.h"
#include "DisplaceState.h"
#include "testsupport/TempDir.h"

namespace displace_test {

using testsupport::Bytes;

// A native document's header: signature, version 1, channels, rows,
// columns, depth and mode, then the three sections (given lengths, zero
// bytes) and the compression word.
inline Bytes NativeHeader(uint32_t channels, uint32_t rows, uint32_t columns, uint32_t depth = 8, uint32_t mode = 1,
                          const char *signature = "8BLG", uint32_t version = 1)
{
    Bytes b;
    b.str(signature).u16(version).zeros(6).u16(channels).u32(rows).u32(columns).u16(depth).u16(mode);
    return b;
}
inline Bytes NoSections(uint32_t compression)
{
    Bytes b;
    b.u32(0).u32(0).u32(0).u16(compression);
    return b;
}

inline void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// A raw native document of `channels` planes, each rows x columns bytes.
inline std::vector<uint8_t> RawNative(int channels, int rows, int columns, const std::vector<uint8_t> &planes)
{
    Bytes b = NativeHeader(uint32_t(channels), uint32_t(rows), uint32_t(columns));
    b.append(NoSections(0));
    b.v.insert(b.v.end(), planes.begin(), planes.end());
    return b.v;
}

using testsupport::AlertLog;
using testsupport::UseScript;

// Displace's resources at the top of the chain while it lives.
struct ModuleResources : testsupport::ModuleResources {
    ModuleResources() : testsupport::ModuleResources(std::string(LG_PLUGIN_DIR) + "/Displace.rsrc") {}
};

}  // namespace displace_test
