// What module tests share to run a module's dialogs in process: its
// resources at the top of the chain, a script that answers whatever waits,
// and the messages of the alerts it showed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ridedu/events/EventSource.h"
#include "ridedu/events/Script.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/windows/Windows.h"

namespace testsupport {

// Texts of item 2 of the alerts closed while it lives (the message); other
// dialogs, whose item 2 is no static text (a file dialog's Cancel), are
// not alerts.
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
        if (!handle || (type & ~itemDisable) != statText) return;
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

// A module's resources (`path`, its NAME.rsrc) at the top of the chain
// while it lives.
struct ModuleResources {
    explicit ModuleResources(const std::string &path)
    {
        std::string error;
        file = ridedu::rsrc::OpenForkFile(path, &error);
        EXPECT_GT(file, 0) << error;
        scope = std::make_unique<ridedu::rsrc::ModuleResourceScope>(file);
    }
    int16_t file = 0;
    std::unique_ptr<ridedu::rsrc::ModuleResourceScope> scope;
};

}  // namespace testsupport
