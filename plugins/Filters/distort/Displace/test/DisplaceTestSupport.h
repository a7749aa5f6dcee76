// What Displace's tests share: native documents built field by field, map
// files in a temporary folder, the module's resources in the chain, and
// alerts answered by a script and told by their message.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/ByteBuilder.h"
#include "DisplaceState.h"
#include "testsupport/TempDir.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/events/Script.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/windows/Windows.h"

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

// Texts of item 2 of the alerts closed while it lives (the message).
struct AlertLog {
    AlertLog()
    {
        static const bool hooked = (ridedu::windows::AddDisposeHook(&Closed), true);
        (void)hooked;
        Log().clear();
        Active() = true;
    }
    ~AlertLog() { Active() = false; }
    static std::vector<std::string> &Log()
    {
        static std::vector<std::string> log;
        return log;
    }
    static bool &Active()
    {
        static bool active = false;
        return active;
    }
    static void Closed(WindowPtr window)
    {
        if (!Active() || !ridedu::dialogs::IsDialog(window)) return;
        int16_t type = 0;
        Handle handle = nullptr;
        Rect box;
        GetDialogItem(window, 2, &type, &handle, &box);
        if (!handle) return;
        Str255 text;
        GetDialogItemText(handle, text);
        Log().emplace_back(reinterpret_cast<const char *>(text + 1), text[0]);
    }
};

// Answers whatever waits with the script's steps.
inline void UseScript(const std::string &script)
{
    std::vector<ridedu::script::Step> steps;
    std::string error;
    ASSERT_TRUE(ridedu::script::ParseScript(script, "test", steps, error)) << error;
    ridedu::events::SetEventSource(std::make_shared<ridedu::script::ScriptSource>(steps, "test"));
}

// Displace's resources at the top of the chain while it lives.
struct ModuleResources {
    ModuleResources()
    {
        std::string error;
        file = ridedu::rsrc::OpenForkFile(std::string(LG_PLUGIN_DIR) + "/Displace.rsrc", &error);
        EXPECT_GT(file, 0) << error;
        scope = std::make_unique<ridedu::rsrc::ModuleResourceScope>(file);
    }
    int16_t file = 0;
    std::unique_ptr<ridedu::rsrc::ModuleResourceScope> scope;
};

}  // namespace displace_test
