// Shared by the tests of windows, dialogs, controls, menus and events:
// resource byte layouts built in memory, a resource file made current for
// a test, a fixture that starts every test with a fresh event source and
// no windows, and pixel reading.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ridedu/windows/Dialogs.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/quickdraw/QuickDrawHost.h"
#include "ridedu/resources/ResourceFork.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/events/Script.h"
#include "ridedu/windows/Windows.h"

namespace uitest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes &b, int v)
{
    b.push_back(uint8_t(uint16_t(v) >> 8));
    b.push_back(uint8_t(v));
}
inline void Put32(Bytes &b, uint32_t v)
{
    Put16(b, int(v >> 16));
    Put16(b, int(v & 0xFFFF));
}
inline void PutRect(Bytes &b, const Rect &r)
{
    Put16(b, r.top);
    Put16(b, r.left);
    Put16(b, r.bottom);
    Put16(b, r.right);
}
inline void PutPStr(Bytes &b, const std::string &s)
{
    b.push_back(uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

struct ItemSpec {
    int type;          // item kind, plus itemDisable
    Rect rect;
    std::string text;  // text items and controls
    int16_t id = 0;    // resource controls, icons, pictures
};

inline Bytes Ditl(const std::vector<ItemSpec> &items)
{
    Bytes b;
    Put16(b, int(items.size()) - 1);
    for (const ItemSpec &it : items) {
        Put32(b, 0);
        PutRect(b, it.rect);
        b.push_back(uint8_t(it.type));
        const int kind = it.type & 0x7F;
        Bytes data;
        if (kind == ctrlItem + resCtrl || kind == iconItem || kind == picItem) Put16(data, it.id);
        else if (kind != userItem) data.assign(it.text.begin(), it.text.end());
        b.push_back(uint8_t(data.size()));
        b.insert(b.end(), data.begin(), data.end());
        if (data.size() & 1) b.push_back(0);
    }
    return b;
}

inline Bytes Dlog(const Rect &bounds, int16_t ditl, const std::string &title, int16_t procID = movableDBoxProc,
                  bool visible = false, int position = -1)
{
    Bytes b;
    PutRect(b, bounds);
    Put16(b, procID);
    b.push_back(visible ? 1 : 0);
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    Put32(b, 0);
    Put16(b, ditl);
    PutPStr(b, title);
    if (position >= 0) {
        if (b.size() & 1) b.push_back(0);
        Put16(b, position);
    }
    return b;
}

inline Bytes Alrt(const Rect &bounds, int16_t ditl, uint16_t stages = 0x5555)
{
    Bytes b;
    PutRect(b, bounds);
    Put16(b, ditl);
    Put16(b, stages);
    return b;
}

inline Bytes Cntl(const Rect &bounds, int16_t value, int16_t max, int16_t min, int16_t procID, uint32_t refCon,
                  const std::string &title, bool visible = true)
{
    Bytes b;
    PutRect(b, bounds);
    Put16(b, value);
    b.push_back(visible ? 1 : 0);
    b.push_back(0);
    Put16(b, max);
    Put16(b, min);
    Put16(b, procID);
    Put32(b, refCon);
    PutPStr(b, title);
    return b;
}

inline Bytes MenuRes(int16_t id, const std::string &title, const std::vector<std::string> &items)
{
    Bytes b;
    Put16(b, id);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, 0);
    Put32(b, 0xFFFFFFFF);
    PutPStr(b, title);
    for (const std::string &it : items) {
        PutPStr(b, it);
        b.insert(b.end(), {0, 0, 0, 0});
    }
    b.push_back(0);
    return b;
}

inline ridedu::rsrc::Resource Res(const char (&type)[5], int16_t id, Bytes data)
{
    ridedu::rsrc::Resource r;
    r.type = FourCC(type);
    r.id = id;
    r.data = std::move(data);
    return r;
}

// A resource file of the test's own, current (at the top of the chain)
// while the object lives, as a module's file is during its calls.
class TestResources {
public:
    explicit TestResources(std::vector<ridedu::rsrc::Resource> resources)
    {
        static int serial = 0;
        dir_ = fs::temp_directory_path() /
               ("ridedu-ui-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        fs::create_directories(dir_);
        ridedu::rsrc::ResourceFile file;
        file.resources = std::move(resources);
        std::string error;
        const Bytes bytes = ridedu::rsrc::SerializeResourceFork(file, &error);
        EXPECT_FALSE(bytes.empty()) << error;
        const fs::path path = dir_ / "Test.rsrc";
        FILE *f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        refNum_ = ridedu::rsrc::OpenForkFile(path.string(), &error);
        EXPECT_GT(refNum_, 0) << error;
        scope_ = std::make_unique<ridedu::rsrc::ModuleResourceScope>(refNum_);
    }
    ~TestResources()
    {
        scope_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const fs::path &dir() const { return dir_; }
    int16_t refNum() const { return refNum_; }

private:
    fs::path dir_;
    int16_t refNum_ = 0;
    std::unique_ptr<ridedu::rsrc::ModuleResourceScope> scope_;
};

// Every test starts with the virtual clock, moving handles, no windows and
// an empty script; windows a test leaves behind are disposed of.
class ToolboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ridedu::clock::UseVirtualClock(1000, 1);
        ridedu::memory::SetMovingMode(true);
        ridedu::events::SetEventSource(nullptr);
        ASSERT_TRUE(ridedu::rsrc::SystemFileAvailable());
    }
    void TearDown() override
    {
        for (WindowPtr w : ridedu::windows::WindowList()) DisposeWindow(w);
        ridedu::events::SetEventSource(nullptr);
        ridedu::memory::SetMovingMode(false);
        ridedu::clock::UseRealClock();
        SetPort(nullptr);
    }
    // Installs a script; false (with the message) when it does not parse.
    std::shared_ptr<ridedu::script::ScriptSource> Script(const std::string &text, int idleLimit = 200)
    {
        std::vector<ridedu::script::Step> steps;
        std::string error;
        EXPECT_TRUE(ridedu::script::ParseScript(text, "", steps, error)) << error;
        auto s = std::make_shared<ridedu::script::ScriptSource>(std::move(steps), "", idleLimit);
        ridedu::events::SetEventSource(s);
        return s;
    }
    // Gives the pending activate and update events to the Dialog Manager.
    static void ServeUpdates()
    {
        EventRecord ev;
        for (int i = 0; i < 32 && GetNextEvent(updateMask | activMask, &ev); ++i) {
            DialogPtr d = nullptr;
            int16_t item = 0;
            if (ridedu::dialogs::IsDialog(reinterpret_cast<WindowPtr>(ev.message))) {
                DialogSelect(&ev, &d, &item);
            } else if (ev.what == updateEvt) {
                BeginUpdate(reinterpret_cast<WindowPtr>(ev.message));
                EndUpdate(reinterpret_cast<WindowPtr>(ev.message));
            }
        }
    }
    // The modal loop a module writes: ModalDialog until item 1 or 2 (or a
    // stopped run), calling onHit for every item.
    static std::vector<int16_t> RunModal(ModalFilterProcPtr filter = nullptr,
                                         const std::function<void(int16_t)> &onHit = {})
    {
        std::vector<int16_t> hits;
        for (int guard = 0; guard < 10000; ++guard) {
            int16_t item = 0;
            ModalDialog(filter, &item);
            hits.push_back(item);
            if (onHit) onHit(item);
            if (item == 1 || item == 2) break;
        }
        return hits;
    }
};

struct RGB {
    uint8_t r, g, b;
    bool operator==(const RGB &o) const { return r == o.r && g == o.g && b == o.b; }
};

// The pixel at local (h, v) of a port.
inline RGB PixelAt(GrafPtr port, int16_t h, int16_t v)
{
    std::vector<uint8_t> rgb;
    Rect r{v, h, int16_t(v + 1), int16_t(h + 1)};
    if (!ridedu::qd::ReadPortRGB(port, r, rgb) || rgb.size() < 3) return {1, 2, 3};
    return {rgb[0], rgb[1], rgb[2]};
}

inline std::vector<uint8_t> Pixels(GrafPtr port, const Rect &r)
{
    std::vector<uint8_t> rgb;
    ridedu::qd::ReadPortRGB(port, r, rgb);
    return rgb;
}

inline const unsigned char *P(const char *s)
{
    static unsigned char buffers[8][256];
    static int next = 0;
    unsigned char *b = buffers[next++ % 8];
    PStrFromView(b, s);
    return b;
}

constexpr RGB kBlack{0, 0, 0};
constexpr RGB kWhite{255, 255, 255};

}  // namespace uitest
