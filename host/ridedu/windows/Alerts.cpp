// Alerts from 'ALRT' and 'DITL' resources, the host's own message alert,
// and the route of user messages to it.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"

#include "ridedu/events/EventSource.h"
#include "ridedu/windows/AnsweredAlerts.h"
#include "ridedu/windows/DialogsInternal.h"
#include "ridedu/files/MacRoman.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/UserMessages.h"
#include "ridedu/windows/WindowsInternal.h"

namespace ridedu::dialogs {

namespace {

// Texts of alerts answered without a person, in order. TakeAnsweredAlerts empties the list.
std::vector<std::string> gAnsweredAlerts;

// The host's message alert in the system file: ^0 is the message.
constexpr int16_t kHostAlertID = -3000;

// The stage state that GetAlertStage reports. any stays false until the first alert after a reset,
// and stage runs from 0 to 3.
struct Stage {
    int16_t lastAlert = 0;
    int stage = 0;
    bool any = false;
};

Stage &Stages()
{
    static Stage s;
    return s;
}

// Returns -1 when a resource is missing, when the current stage draws nothing, or when the dialog
// cannot be made. Otherwise it returns the item that closed the alert.
int16_t RunAlert(int16_t alertID, ModalFilterProcPtr filter, int16_t icon)
{
    Handle alrt = GetResource(FourCC("ALRT"), alertID);
    // An ALRT needs 12 bytes: bounds (8), DITL id (2) and stages (2). A position word at offset 12
    // is optional.
    if (!alrt || !*alrt || GetHandleSize(alrt) < 12) {
        rsrc::SetResError(resNotFound);
        return -1;
    }
    std::vector<uint8_t> a(reinterpret_cast<const uint8_t *>(*alrt),
                           reinterpret_cast<const uint8_t *>(*alrt) + GetHandleSize(alrt));
    // Resource words are big-endian.
    auto s16 = [&](size_t at) { return int16_t((a[at] << 8) | a[at + 1]); };
    Rect bounds{s16(0), s16(2), s16(4), s16(6)};
    const int16_t itemsID = s16(8);
    const uint16_t stages = uint16_t(s16(10));
    if (a.size() >= 14) ApplyPosition(uint16_t(s16(12)), bounds);

    // The same alert again moves on to its next stage (at most the fourth).
    Stage &st = Stages();
    // Repeating the same alert advances the stage. Five calls in a row give stages 0, 1, 2, 3, 3,
    // and any other alert resets to 0. The stage is recorded even when nothing is drawn.
    if (st.any && st.lastAlert == alertID)
        st.stage = std::min(st.stage + 1, 3);
    else
        st.stage = 0;
    st.lastAlert = alertID;
    st.any = true;
    // One nibble per stage: the low two bits count beeps, bit 4 shows the alert, and bit 8 makes
    // item 2 the default. For example, stages 0x0006 beeps twice and shows the alert at stage 0,
    // then at stage 1 (nibble 0) it returns -1 silently.
    const unsigned nibble = (stages >> (4 * st.stage)) & 0xF;
    for (unsigned b = 0; b < (nibble & 3); ++b) SysBeep(1);
    if (!(nibble & 4)) return -1;
    const int16_t defaultItem = (nibble & 8) ? 2 : 1;

    Handle ditl = GetResource(FourCC("DITL"), itemsID);
    if (!ditl || !*ditl) {
        rsrc::SetResError(resNotFound);
        return -1;
    }
    std::vector<uint8_t> items(reinterpret_cast<const uint8_t *>(*ditl),
                               reinterpret_cast<const uint8_t *>(*ditl) + GetHandleSize(ditl));
    DialogPtr dialog = MakeDialog(nullptr, bounds, nullptr, false, dBoxProc, reinterpret_cast<WindowPtr>(-1), false,
                                  0, items.data(), items.size(), alertID, "alert " + std::to_string(alertID));
    if (!dialog) return -1;
    if (events::Source().AnswersAlertsAlone()) {
        // Nobody answers: the text goes to the terminal and the default
        // button is taken, as a person pressing Return would.
        std::string text;
        // Only static text items count. Each one is substituted, empty ones are skipped, and the
        // rest are joined with single spaces.
        for (const Item &it : HostOf(dialog)->items)
            if (Kind(it.type) == statText) {
                std::string t = Substitute(ItemText(it));
                if (t.empty()) continue;
                if (!text.empty()) text += ' ';
                text += t;
            }
        std::string utf8 = text::MacRomanToUtf8(text);
        // Line breaks become spaces, so each alert is one line on stderr and in the list.
        for (char &c : utf8)
            if (c == '\r' || c == '\n') c = ' ';
        std::fprintf(stderr, "alert %d: %s (answered with its default button)\n", alertID, utf8.c_str());
        gAnsweredAlerts.push_back(utf8);
        DisposeDialog(dialog);
        return defaultItem;
    }
    DialogHost *host = HostOf(dialog);
    host->outlineDefault = true;
    host->icon = icon;
    // The default item is outlined. The other of items 1 and 2 becomes the cancel item only when
    // it is a control.
    Peek(dialog)->aDefItem = defaultItem;
    const int16_t other = defaultItem == 1 ? 2 : 1;
    int16_t type;
    Rect r;
    Handle h;
    if (ItemInfo(dialog, other, type, r, h) && (Kind(type) & ctrlItem)) Peek(dialog)->aCancelItem = other;
    ShowWindow(dialog);
    int16_t item = 0;
    ModalDialog(filter, &item);
    // Checked because the window may no longer be a dialog when ModalDialog returns.
    if (IsDialog(dialog)) DisposeDialog(dialog);
    return item;
}

// When the conversion fails, ASCII bytes are kept and each lead byte of a multi-byte sequence
// becomes one '?', so "é" (two bytes) gives "?".
std::string ToMacRoman(const std::string &utf8)
{
    std::string out, error;
    if (text::AppendUtf8AsMacRoman(utf8, out, error)) return out;
    // Characters Mac Roman lacks become '?': the message still reads.
    out.clear();
    for (unsigned char c : utf8)
        if (c < 0x80) out += char(c);
        else if ((c & 0xC0) != 0x80) out += '?';
    return out;
}

}  // namespace

// The system resource file is made current only for the lookup of -3000, then restored. The
// message fills ^0 and the other three parameters are empty. The keepParams scope wraps all of
// this.
int16_t HostAlert(const std::string &message, int16_t icon)
{
    ParamTextScope keepParams;
    const int16_t savedFile = CurResFile();
    UseResFile(rsrc::kSystemResFile);
    Str255 text;
    PStrFromView(text, message);
    const unsigned char empty[1] = {0};
    ParamText(text, empty, empty, empty);
    const int16_t item = RunAlert(kHostAlertID, nullptr, icon);
    UseResFile(savedFile);
    return item;
}

// Installs at most once. The shared_ptr lets the lambda reach the previous sink, which
// SetMessageSink returns only after the lambda exists. Each message goes to the previous sink
// first, then becomes an alert only while some window is in front.
void RouteMessagesToAlerts()
{
    static bool routed = false;
    if (routed) return;
    routed = true;
    auto previous = std::make_shared<ui::MessageSink>();
    *previous = ui::SetMessageSink([previous](const std::string &message) {
        if (*previous) (*previous)(message);
        if (FrontWindow()) HostAlert(ToMacRoman(message), kCautionIcon);
    });
}

// Swapping hands over the texts and leaves the list empty.
std::vector<std::string> TakeAnsweredAlerts()
{
    std::vector<std::string> out;
    out.swap(gAnsweredAlerts);
    return out;
}

}  // namespace ridedu::dialogs

using namespace ridedu::dialogs;

extern "C" {

int16_t Alert(int16_t alertID, ModalFilterProcPtr filterProc) { return RunAlert(alertID, filterProc, -1); }
int16_t StopAlert(int16_t alertID, ModalFilterProcPtr filterProc) { return RunAlert(alertID, filterProc, kStopIcon); }
int16_t NoteAlert(int16_t alertID, ModalFilterProcPtr filterProc) { return RunAlert(alertID, filterProc, kNoteIcon); }
int16_t CautionAlert(int16_t alertID, ModalFilterProcPtr filterProc)
{
    return RunAlert(alertID, filterProc, kCautionIcon);
}

// Gives 0 both after a reset and at the first stage.
int16_t GetAlertStage() { return Stages().any ? int16_t(Stages().stage) : 0; }

void ResetAlertStage()
{
    Stages().any = false;
    Stages().stage = 0;
}

}  // extern "C"
