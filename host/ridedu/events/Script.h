// The script event source: a person's actions written as steps, for
// headless runs (`plughost ... --do "STEPS"` or `--script FILE`) and tests.
//
// Steps are separated by ';' and, in a file, by line ends; '#' starts a
// comment that runs to the end of the line. Words are separated by spaces;
// "..." quotes a text (\" and \\ inside). Items are dialog item numbers;
// points are X,Y in the local coordinates of the front window.
//
//   type ITEM TEXT        select all of edit item ITEM, then type TEXT
//   click ITEM [MODS]     press and release at the item's centre
//   click X,Y [MODS]
//   drag X1,Y1 X2,Y2 [STEPS] [MODS]
//                         press at X1,Y1; STEPS positions (default 8) on the
//                         way to X2,Y2, one per StillDown (or Button,
//                         WaitMouseUp) call; release at X2,Y2
//   key NAME [MODS]       return enter escape tab left right up down delete
//                         forward-delete space cmd-period, or one character
//   choose ITEM N         pick entry N of the pop-up menu control ITEM
//   idle N                N null events
//   file PATH             the answer to the next file dialog
//   color R,G,B           the answer to the next colour picker (0..255)
//   snapshot FILE [screen]  a PNG of the front window's content as drawn
//                         now (with `screen`: the whole composed screen)
//   ok | cancel           click item 1 | item 2
//
// MODS: any of shift option command control, and space (the space bar as
// GetKeys reports it), held from the press to the release.
//
// A step that needs a window waits until one is visible. When the steps
// are used up while a window is open, the source gives at most `idleLimit`
// null events and then stops the run, naming the window that waited.
//
// Steps for the shells a module maps on the X display with Xt or Motif
// (X11Shells.h). NAME is a widget under the front shell, by its Xt name or
// its label without leading blanks; a word that is not a number (or any
// quoted word) is a NAME:
//
//   click NAME            a real click (XTEST) at the widget's centre
//   type NAME TEXT        replace the text of a text field
//   choose NAME ITEM      pick ITEM, by its text, of a list or option menu
//   close                 WM_DELETE_WINDOW to the front shell
//   snapshot FILE [screen]  the front shell's window (with `screen`: the
//                         whole X screen) as PNG
//
// These steps run from an Xt timer while the module's own loop waits for
// events (DriveShells), each once the effects of the one before are
// dispatched; `idle N` there is N turns of that timer, and `file`/`color`
// work as ever. When the steps are used up while a shell shows, after
// `idleLimit` turns the source closes the shell and stops the run naming
// it; a module whose loop goes on after that ends the process.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ridedu/events/EventSource.h"

namespace ridedu::script {

enum class StepKind {
    type, clickItem, clickPoint, drag, key, choose, idle, file, color, snapshot, ok, cancel,
    // On a module's shell.
    typeWidget, clickWidget, chooseWidget, close,
};
// Whether a step acts only on a module's shell.
bool IsShellStep(StepKind kind);

struct Step {
    StepKind kind = StepKind::idle;
    std::string source;        // the step as written
    int number = 0;            // 1-based position in the script
    int line = 0;              // line in a script file; 0 for --do
    int16_t item = 0;
    Point from{}, to{};        // local: v, h
    int32_t count = 0;         // drag positions, idle events, choose entry
    uint16_t modifiers = 0;    // shiftKey, optionKey, cmdKey, controlKey
    bool space = false;
    std::string text;          // type: Mac Roman; file, snapshot: a path;
                               // typeWidget, chooseWidget: UTF-8
    std::string name;          // the widget of a shell step
    uint8_t charCode = 0, keyCode = 0;
    RGBColor color{};
    bool screen = false;
};

// "script step 3 'type 4 30'" (with the file and line for a file).
std::string StepName(const Step &step, const std::string &origin);

// Parses a script. `origin` names it in messages ("--do", a file name).
// False with a message naming the step when a step is malformed.
bool ParseScript(std::string_view text, const std::string &origin, std::vector<Step> &steps, std::string &error);
bool LoadScriptFile(const std::string &path, std::vector<Step> &steps, std::string &error);

// Key code of a character on a US keyboard (for key events); 0xFF unknown.
uint8_t KeyCodeForChar(uint8_t ch);

class ScriptSource : public events::EventSource {
public:
    ScriptSource(std::vector<Step> steps, std::string origin, int idleLimit = 200);

    void Pump(uint32_t sleepTicks) override;
    bool StepPress() override;
    int16_t ChoosePopUpItem(MenuHandle menu, Point where, int16_t current) override;

    // Runs the shell steps from the session's Xt timer (see the top of
    // this file); off by default, and off again when the source goes.
    void DriveShells(bool on);
    ~ScriptSource() override;

    // With no steps at all, alerts are answered with their default
    // button instead of stopping the run (off by default).
    void AnswerAlertsAlone(bool on) { answerAlerts_ = on; }
    bool AnswersAlertsAlone() const override { return answerAlerts_ && steps_.empty(); }

    // Steps not reached yet.
    std::vector<std::string> UnusedSteps() const;
    size_t StepsUsed() const { return next_; }

private:
    bool Execute(const Step &step);   // false: the step waits for a window
    void Fail(const Step &step, const std::string &what);
    void EndPress();
    void ReleaseHeldKeys();
    void HoldKeys(uint16_t modifiers, bool space);
    bool LocalToGlobalOfFront(Point local, Point &global, const Step &step);
    void TickShells();
    static void ShellTick(void *context);

    std::vector<Step> steps_;
    std::string origin_;
    bool answerAlerts_ = false;
    size_t next_ = 0;
    int idleLimit_;
    int idleUsed_ = 0;
    int waitedForWindow_ = 0;
    int32_t nullsToGive_ = 0;
    std::vector<Point> path_;          // positions of the drag still to come
    Point releaseAt_{};                // where the press ends (global)
    size_t pathNext_ = 0;
    std::vector<uint8_t> heldKeys_;
    int16_t popUpChoice_ = 0;          // from `choose`, for the pop-up the click opens
    bool pressOpen_ = false;
    bool drivesShells_ = false;
    int shellIdle_ = 0;
};

}  // namespace ridedu::script
