// The script event source: one step each time the Event Manager runs out
// of events, presses and drags that StillDown follows, pop-up choices,
// answers for file dialogs and colour pickers, snapshots, and the stop
// when the steps are used up while a window waits.
#include <algorithm>

#include "ridedu/windows/Dialogs.h"
#include "ridedu/windows/DialogsInternal.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/quickdraw/Screen.h"
#include "ridedu/events/Script.h"
#include "ridedu/windows/WindowsInternal.h"
#include "ridedu/x11/X11Shells.h"

namespace ridedu::script {

// Plays parsed steps into the emulated Event Manager, one step each time Pump is called with no
// events left, and into a module's X shells through TickShells when DriveShells(true) has set up
// the Xt timer. Execute starts a press and leaves the button down. StepPress, called for
// StillDown, walks the drag path and ends the press when the path runs out, and ChoosePopUpItem
// hands a tracked pop-up menu the entry stored by a choose step. next_, nullsToGive_ and the file
// and colour answers are shared by both routes, so either can take the next step. When the steps
// are used up, or a step finds no window, idleLimit_ bounds how long a waiting window is fed
// before the run is stopped.
ScriptSource::ScriptSource(std::vector<Step> steps, std::string origin, int idleLimit)
    : steps_(std::move(steps)), origin_(std::move(origin)), idleLimit_(idleLimit)
{
}

// Unregisters the timer callback so it never fires with a dangling context.
ScriptSource::~ScriptSource() { DriveShells(false); }

void ScriptSource::DriveShells(bool on)
{
    // Repeated calls with the same value do nothing, so the ticker is registered at most once.
    if (on == drivesShells_) return;
    drivesShells_ = on;
    x11::SetShellTicker(on ? &ScriptSource::ShellTick : nullptr, on ? this : nullptr);
}

void ScriptSource::ShellTick(void *context) { static_cast<ScriptSource *>(context)->TickShells(); }

// One turn of the Xt timer while a module's loop waits: the next step acts
// on the front shell.
void ScriptSource::TickShells()
{
    // Returns when the run has stopped, so that no step runs after StopRun.
    if (events::RunStopped()) return;
    const std::string shell = x11::FrontShellName();
    if (shell.empty()) {
        // The idle count only grows while a shell is in front, so time with no shell does not
        // bring the run closer to stopping.
        shellIdle_ = 0;
        return;
    }
    if (nullsToGive_ > 0) {
        --nullsToGive_;
        return;
    }
    if (next_ >= steps_.size()) {
        // The run stops on the first tick after idleLimit_ ticks with no steps left and a shell in
        // front.
        if (++shellIdle_ > idleLimit_) {
            events::StopRun(std::string(steps_.empty() ? "there was no script" : "the script ended") +
                            " while the module's shell '" + shell + "' was waiting for input");
            x11::StopShells(events::StopMessage());
        }
        return;
    }
    shellIdle_ = 0;
    const Step &step = steps_[next_++];
    std::string error;
    bool ok = true;
    switch (step.kind) {
    case StepKind::clickWidget:
        ok = x11::ClickWidget(step.name, error);
        break;
    case StepKind::typeWidget:
        ok = x11::SetWidgetText(step.name, step.text, error);
        break;
    case StepKind::chooseWidget:
        ok = x11::ChooseWidgetItem(step.name, step.text, error);
        break;
    case StepKind::close:
        ok = x11::CloseFrontShell(error);
        break;
    case StepKind::snapshot: {
        screen::Pixels pixels;
        ok = x11::CaptureFrontShell(step.screen, pixels.rgb, pixels.width, pixels.height, error) &&
             screen::WritePNG(step.text, pixels, error);
        break;
    }
    case StepKind::idle:
        // The current tick counts as one null event, so idle 3 leaves two more ticks to skip; idle
        // 0 and idle 1 both skip none.
        nullsToGive_ = std::max<int32_t>(step.count - 1, 0);
        break;
    case StepKind::file:
        events::PushFileAnswer(step.text);
        break;
    case StepKind::color:
        events::PushColorAnswer(step.color);
        break;
    // The step was already taken (next_ was advanced), so a dialog step reaching a shell stops the
    // run.
    default:
        ok = false;
        error = "it answers a dialog of the host, but the front window is the module's shell '" + shell + "'";
        break;
    }
    if (!ok) {
        Fail(step, error);
        x11::StopShells(events::StopMessage());
    }
}

void ScriptSource::HoldKeys(uint16_t modifiers, bool space)
{
    // Each key held is recorded, so ReleaseHeldKeys lifts exactly what was pressed.
    auto hold = [&](uint8_t code) {
        events::SetKeyDown(code, true);
        heldKeys_.push_back(code);
    };
    if (modifiers & shiftKey) hold(kShiftKeyCode);
    if (modifiers & cmdKey) hold(kCommandKeyCode);
    if (modifiers & optionKey) hold(kOptionKeyCode);
    if (modifiers & controlKey) hold(kControlKeyCode);
    if (space) hold(kSpaceKeyCode);
}

void ScriptSource::ReleaseHeldKeys()
{
    for (uint8_t code : heldKeys_) events::SetKeyDown(code, false);
    heldKeys_.clear();
}

void ScriptSource::EndPress()
{
    // The mouse moves to the end point only for a press that press() opened, so a drag releases at
    // its last point.
    if (pressOpen_) events::MoveMouse(releaseAt_);
    path_.clear();
    pathNext_ = 0;
    events::ReleaseButton();
    ReleaseHeldKeys();
    pressOpen_ = false;
    // The choice is cleared so that it cannot answer a pop-up menu opened by a later press.
    popUpChoice_ = 0;  // a choice is for the menu its own press opens
}

void ScriptSource::Fail(const Step &step, const std::string &what) { events::StopRun(StepName(step, origin_) + ": " + what); }

bool ScriptSource::LocalToGlobalOfFront(Point local, Point &global, const Step &)
{
    WindowPtr w = FrontWindow();
    // With no front window, global is left as it was and false is returned.
    if (!w) return false;
    // The front window's port is made current so LocalToGlobal uses its origin.
    toolbox::PortScope port(w);
    global = local;
    LocalToGlobal(&global);
    return true;
}

bool ScriptSource::Execute(const Step &step)
{
    WindowPtr front = FrontWindow();
    // Every step that needs no window here can run while only hidden windows, or none, exist.
    const bool needsWindow = step.kind != StepKind::idle && step.kind != StepKind::file &&
                             step.kind != StepKind::color && !(step.kind == StepKind::snapshot && step.screen);
    if (IsShellStep(step.kind)) {
        // A module's shell takes it, from the Xt timer; a dialog of the
        // host cannot.
        if (front) Fail(step, "it acts on a module's shell, but the front window is " + windows::Describe(front));
        // With a host window in front, the step stops the run; with none, false keeps it waiting
        // for TickShells.
        return front != nullptr;
    }
    // false means the step is not taken; Pump keeps it and counts the wait. Every other path
    // returns true, even after Fail, because Fail already stops the run.
    if (needsWindow && !front) return false;

    // The dialog item a step names: it must exist and show.
    auto itemOfFront = [&](int16_t item, int16_t &type, Rect &rect, Handle &handle) {
        if (!dialogs::IsDialog(front)) {
            Fail(step, "the front window (" + windows::Describe(front) + ") is not a dialog");
            return false;
        }
        if (!dialogs::ItemInfo(front, item, type, rect, handle)) {
            Fail(step, windows::Describe(front) + " has no item " + std::to_string(item) + " (it has " +
                           std::to_string(dialogs::ItemCount(front)) + ")");
            return false;
        }
        if (dialogs::Hidden(rect)) {
            Fail(step, "item " + std::to_string(item) + " of " + windows::Describe(front) + " is hidden");
            return false;
        }
        return true;
    };
    // The button stays down after this returns. StepPress or the next Pump releases it, and by
    // default the release happens where the press began.
    auto press = [&](Point local) {
        Point global;
        LocalToGlobalOfFront(local, global, step);
        HoldKeys(step.modifiers, step.space);
        events::MoveMouse(global);
        events::PressButton();
        pressOpen_ = true;
        releaseAt_ = global;
        path_.clear();
        pathNext_ = 0;
    };
    auto centre = [](const Rect &r) {
        // The sums are done in 32 bits so that large coordinates cannot overflow int16; top 10 and
        // bottom 30 give v 20.
        return Point{int16_t((int32_t(r.top) + r.bottom) / 2), int16_t((int32_t(r.left) + r.right) / 2)};
    };

    int16_t type = 0;
    Rect rect{};
    Handle handle = nullptr;
    switch (step.kind) {
    case StepKind::clickItem:
    case StepKind::ok:
    case StepKind::cancel:
        if (!itemOfFront(step.item, type, rect, handle)) return true;
        press(centre(rect));
        return true;
    case StepKind::clickPoint:
        press(step.from);
        return true;
    case StepKind::drag: {
        press(step.from);
        Point a, b;
        LocalToGlobalOfFront(step.from, a, step);
        LocalToGlobalOfFront(step.to, b, step);
        const int32_t n = std::max<int32_t>(step.count, 0);
        // The path holds n points evenly spaced from a to b, with the last point exactly b.
        // Example: h from 0 to 80 with n 8 gives 10, 20, …, 80. With n 0 the path is empty and
        // only the release moves to b.
        for (int32_t i = 1; i <= n; ++i)
            path_.push_back(Point{int16_t(a.v + (int32_t(b.v) - a.v) * i / n), int16_t(a.h + (int32_t(b.h) - a.h) * i / n)});
        releaseAt_ = b;
        return true;
    }
    case StepKind::type: {
        if (!itemOfFront(step.item, type, rect, handle)) return true;
        if (dialogs::Kind(type) != editText) {
            Fail(step, "item " + std::to_string(step.item) + " of " + windows::Describe(front) +
                           " is not an edit field");
            return true;
        }
        if (!dialogs::Enabled(type)) {
            Fail(step, "item " + std::to_string(step.item) + " of " + windows::Describe(front) + " is disabled");
            return true;
        }
        // All the item's text is selected first, so the typed text replaces it.
        SelectDialogItemText(front, step.item, 0, 32767);
        for (unsigned char ch : step.text) {
            // Only upper-case letters are posted with shift; other characters rely on
            // KeyCodeForChar alone.
            const uint16_t shift = (ch >= 'A' && ch <= 'Z') ? shiftKey : 0;
            if (!events::PostKey(ch, KeyCodeForChar(ch), shift)) {
                Fail(step, "too many events are waiting");
                return true;
            }
        }
        return true;
    }
    case StepKind::key:
        HoldKeys(step.modifiers, step.space);
        // Modifiers reach the key through the held keys, which stay down until the next Pump
        // releases them.
        if (!events::PostKey(step.charCode, step.keyCode, 0)) Fail(step, "too many events are waiting");
        return true;
    case StepKind::choose: {
        if (!itemOfFront(step.item, type, rect, handle)) return true;
        MenuHandle menu = (dialogs::Kind(type) & ctrlItem) ? controls::PopUpMenuOf(reinterpret_cast<ControlHandle>(handle))
                                                          : nullptr;
        if (!menu) {
            Fail(step, "item " + std::to_string(step.item) + " of " + windows::Describe(front) +
                           " is not a pop-up menu");
            return true;
        }
        if ((**reinterpret_cast<ControlHandle>(handle)).contrlHilite == 255) {
            Fail(step, "the pop-up menu of item " + std::to_string(step.item) + " is dimmed");
            return true;
        }
        const int16_t count = CountMItems(menu);
        if (step.count > count) {
            Fail(step, "the pop-up menu of item " + std::to_string(step.item) + " has " + std::to_string(count) +
                           " entr" + (count == 1 ? "y" : "ies"));
            return true;
        }
        // The entry and the whole menu (bit 0 of enableFlags) must both be enabled.
        if (!IsMenuItemEnabled(menu, int16_t(step.count)) || !((**menu).enableFlags & 1)) {
            Fail(step, "entry " + std::to_string(step.count) + " of the pop-up menu of item " +
                           std::to_string(step.item) + " is disabled");
            return true;
        }
        // The choice is stored before the press, so that tracking the menu the press opens calls
        // ChoosePopUpItem to read it.
        popUpChoice_ = int16_t(step.count);
        press(centre(rect));
        return true;
    }
    case StepKind::idle:
        nullsToGive_ = std::max<int32_t>(step.count - 1, 0);
        return true;
    case StepKind::file:
        events::PushFileAnswer(step.text);
        return true;
    case StepKind::color:
        events::PushColorAnswer(step.color);
        return true;
    case StepKind::typeWidget:
    case StepKind::clickWidget:
    case StepKind::chooseWidget:
    case StepKind::close:
        return true;
    case StepKind::snapshot: {
        screen::Pixels pixels;
        if (step.screen)
            pixels = screen::Compose();
        else
            screen::WindowContent(front, pixels);
        std::string error;
        if (!screen::WritePNG(step.text, pixels, error)) Fail(step, error);
        return true;
    }
    }
    return true;
}

void ScriptSource::Pump(uint32_t)
{
    if (events::RunStopped()) return;
    // A press nobody followed with StillDown ends before the next step.
    if (events::ButtonIsDown()) {
        EndPress();
        return;
    }
    ReleaseHeldKeys();
    if (nullsToGive_ > 0) {
        --nullsToGive_;
        return;
    }
    // A window that exists but shows nowhere can still be what a modal
    // loop waits on: it counts too, so that nothing waits for ever.
    WindowPtr front = FrontWindow();
    const std::vector<WindowPtr> all = windows::WindowList();
    // With nothing in front, the first window in the list, even a hidden one, still counts as
    // waiting.
    WindowPtr waiting = front ? front : (all.empty() ? nullptr : all.front());
    const std::string hidden = front ? "" : " (hidden)";
    if (next_ < steps_.size()) {
        if (Execute(steps_[next_])) {
            ++next_;
            waitedForWindow_ = 0;
        } else if (waiting && ++waitedForWindow_ > idleLimit_) {
            Fail(steps_[next_], "no window shows to take it while " + windows::Describe(waiting) + hidden +
                                    " waits for input");
        }
        return;
    }
    if (!waiting) {
        // No window means nothing waits, so the idle count starts over.
        idleUsed_ = 0;
        return;
    }
    if (++idleUsed_ > idleLimit_) {
        const std::string what = next_ == 0 && steps_.empty() ? "there was no script" : "the script ended";
        events::StopRun(what + " while " + windows::Describe(waiting) + hidden + " was waiting for input");
    }
}

bool ScriptSource::StepPress()
{
    if (!events::ButtonIsDown()) return false;
    // Each StillDown call moves the mouse one point along the path and advances the virtual clock
    // by 1.
    if (pathNext_ < path_.size()) {
        events::MoveMouse(path_[pathNext_++]);
        clock::AdvanceVirtual(1);
        return true;
    }
    // When the path is used up, or for a plain click that has no path, the press ends here and
    // StillDown sees the button up.
    EndPress();
    return false;
}

int16_t ScriptSource::ChoosePopUpItem(MenuHandle, Point, int16_t)
{
    // The choice is 0 when no choose step set one; the menu, point and item arguments are ignored.
    const int16_t chosen = popUpChoice_;
    popUpChoice_ = 0;
    EndPress();
    return chosen;
}

std::vector<std::string> ScriptSource::UnusedSteps() const
{
    std::vector<std::string> out;
    // Lists every step from next_ on, named as in error messages.
    for (size_t i = next_; i < steps_.size(); ++i) out.push_back(StepName(steps_[i], origin_));
    return out;
}

}  // namespace ridedu::script
