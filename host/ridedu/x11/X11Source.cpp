// The interactive event source: the screen shown in the X window, and the
// person's input turned into the Event Manager's input state and events.
#include <algorithm>
#include <chrono>

#include "ridedu/events/Events.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/quickdraw/QuickDrawHost.h"
#include "ridedu/quickdraw/Screen.h"
#include "ridedu/events/Script.h"
#include "ridedu/x11/X11Source.h"

namespace ridedu::x11 {

namespace {

// While something may have changed, pictures are at least this far apart;
// while nothing is known to change, the screen is still recomposed this
// often (modules draw while they get null events).
constexpr int kBusyIntervalMs = 30;
constexpr int kIdleIntervalMs = 250;
// The longest wait for input in one Pump, and the one for a plain
// GetNextEvent (sleep 0), which only keeps a polling loop from spinning.
constexpr int kLongestWaitMs = 250;
constexpr int kPollWaitMs = 2;
// How long StillDown waits for the pointer to move before it reports that
// the button is still down.
constexpr int kPressStepMs = 10;

uint64_t NowMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void RefreshFromExpose(void *context) { static_cast<X11Source *>(context)->RefreshUnlessMenuShows(); }

}  // namespace

const char *const X11Source::kClosedMessage = "the window was closed";

std::shared_ptr<X11Source> X11Source::Open(const std::string &display, const std::string &title, std::string &error)
{
    if (!OpenUserDisplay(display, error)) return nullptr;
    const Rect bounds = ::qd.screenBits.bounds;
    if (!CreateScreenWindow(bounds.right, bounds.bottom, title, error)) return nullptr;
    std::shared_ptr<X11Source> source(new X11Source());
    SetRefreshHandler(&RefreshFromExpose, source.get());
    return source;
}

X11Source::~X11Source()
{
    SetRefreshHandler(nullptr, nullptr);
    DestroyScreenWindow();
}

void X11Source::Refresh()
{
    if (closed_ || !HasScreenWindow()) return;
    const screen::Pixels pixels = screen::Compose();
    ShowScreen(pixels.rgb, pixels.width, pixels.height);
    changed_ = false;
    lastComposeMs_ = NowMs();
}

void X11Source::RefreshUnlessMenuShows()
{
    if (!menuShows_) Refresh();
}

int X11Source::RefreshIfDue()
{
    const int interval = changed_ ? kBusyIntervalMs : kIdleIntervalMs;
    const uint64_t since = NowMs() - lastComposeMs_;
    if (since >= uint64_t(interval)) {
        Refresh();
        return kIdleIntervalMs;
    }
    return int(uint64_t(interval) - since);
}

void X11Source::SyncModifiers(uint16_t m)
{
    events::SetKeyDown(kShiftKeyCode, m & kModShift);
    events::SetKeyDown(kControlKeyCode, m & kModControl);
    events::SetKeyDown(kCommandKeyCode, m & kModCommand);
    events::SetKeyDown(kOptionKeyCode, m & kModOption);
    events::SetKeyDown(kCapsLockKeyCode, m & kModCapsLock);
}

void X11Source::SyncPointerAndBell()
{
    const int beeps = sound::BeepCount();
    if (beeps != beeps_) {
        beeps_ = beeps;
        Bell();
    }
    const uint32_t changes = qd::CursorChangeCount();
    if (changes == cursorChanges_) return;
    cursorChanges_ = changes;
    if (qd::CursorLevel() < 0 || qd::CursorObscured()) {
        HidePointer();
        return;
    }
    const Cursor &c = qd::CurrentCursor();
    uint8_t data[32], mask[32];
    for (int row = 0; row < 16; ++row) {
        const uint16_t d = uint16_t(c.data[row]), m = uint16_t(c.mask[row]);
        data[row * 2] = uint8_t(d >> 8);
        data[row * 2 + 1] = uint8_t(d);
        mask[row * 2] = uint8_t(m >> 8);
        mask[row * 2 + 1] = uint8_t(m);
    }
    SetPointerShape(data, mask, c.hotSpot.h, c.hotSpot.v);
}

void X11Source::Apply(const Input &in)
{
    if (in.kind == Input::Kind::close) {
        closed_ = true;
        DestroyScreenWindow();
        events::StopRun(kClosedMessage);
        return;
    }
    changed_ = true;
    SyncModifiers(in.modifiers);
    switch (in.kind) {
    case Input::Kind::motion:
        events::MoveMouse(GlobalPoint(in.x, in.y));
        break;
    case Input::Kind::buttonDown:
        events::MoveMouse(GlobalPoint(in.x, in.y));
        if (!events::ButtonIsDown()) events::PressButton();
        break;
    case Input::Kind::buttonUp:
        events::MoveMouse(GlobalPoint(in.x, in.y));
        events::ReleaseButton();
        break;
    case Input::Kind::key: {
        const uint8_t code = in.keyCode != 0xFF ? in.keyCode : script::KeyCodeForChar(in.baseChar);
        if (code != 0xFF && !in.modifierKey) events::SetKeyDown(code, in.down);
        if (!in.down || !in.hasChar || in.modifierKey) break;
        EventRecord ev{};
        ev.what = in.repeat ? autoKey : keyDown;
        ev.message = uintptr_t(in.charCode) | (uintptr_t(code) << 8);
        ev.when = TickCount();
        ev.where = events::MousePosition();
        ev.modifiers = events::CurrentModifiers();
        events::QueueEvent(ev);
        break;
    }
    case Input::Kind::close:
        break;
    }
}

void X11Source::Pump(uint32_t sleepTicks)
{
    if (closed_ || events::RunStopped()) return;
    SyncPointerAndBell();
    const int due = RefreshIfDue();
    int wait = kPollWaitMs;
    if (sleepTicks > 0) wait = int(std::min<uint64_t>(uint64_t(sleepTicks) * 1000 / 60, kLongestWaitMs));
    wait = std::max(1, std::min(wait, due));
    WaitForInput(wait);
    Input in;
    while (TakeInput(in)) {
        Apply(in);
        // What follows a press is StillDown's to see.
        if (in.kind == Input::Kind::buttonDown || closed_) break;
    }
    if (!closed_) RefreshIfDue();
}

bool X11Source::StepPress()
{
    if (!events::ButtonIsDown()) return false;
    if (closed_ || events::RunStopped()) {
        events::ReleaseButton();
        return false;
    }
    RefreshIfDue();
    WaitForInput(kPressStepMs);
    Input in;
    while (TakeInput(in)) {
        Apply(in);
        if (!events::ButtonIsDown() || closed_) return false;
        // One position per step, as the hand moved: a module that tracks
        // the mouse sees every place it passed, however fast they came.
        if (in.kind == Input::Kind::motion) return true;
    }
    // A release the window did not see (the pointer was grabbed away).
    bool down = true;
    int32_t x = 0, y = 0;
    if (QueryPointer(down, x, y) && !down) {
        events::MoveMouse(GlobalPoint(x, y));
        events::ReleaseButton();
        return false;
    }
    return true;
}

}  // namespace ridedu::x11
