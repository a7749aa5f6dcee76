// The one-line editor and TETextBox.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ridedu/events/EventSource.h"
#include "ridedu/events/Events.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/windows/TextEdit.h"
#include "ridedu/windows/WindowsInternal.h"

namespace {

using ridedu::toolbox::HandleLock;
using ridedu::toolbox::PortScope;
using ridedu::toolbox::TextScope;

// The clipboard shared by every editor: TECopy fills it and TEPaste inserts it. It is a
// function-local static, created on first use.
std::string &Scrap()
{
    static std::string scrap;
    return scrap;
}

// A handle is usable only if it is non-null, known to the memory manager and has a master pointer;
// the exported routines check this before they dereference it.
bool Valid(TEHandle h) { return h && ridedu::memory::IsValidHandle(reinterpret_cast<Handle>(h)) && *h; }

std::string TextOf(const TERec &te)
{
    if (!te.hText || !*te.hText) return {};
    // Takes the smaller of the handle's size and teLength, so a teLength larger than the handle
    // cannot read past it; for example, size 5 and teLength 8 yield 5 bytes.
    const Size n = std::min<Size>(GetHandleSize(te.hText), te.teLength);
    return std::string(*te.hText, size_t(std::max<Size>(n, 0)));
}

// Creates the text handle if there is none, resizes it and copies the bytes in; on failure it
// returns false and teLength keeps its old value.
bool StoreText(TERec &te, const std::string &text)
{
    if (!te.hText) {
        te.hText = NewHandle(0);
        if (!te.hText) return false;
    }
    SetHandleSize(te.hText, Size(text.size()));
    if (MemError() != noErr) return false;
    if (!text.empty()) std::memcpy(*te.hText, text.data(), text.size());
    // teLength is 16-bit, so callers cap text at 32767 bytes before storing it.
    te.teLength = int16_t(text.size());
    return true;
}

// Makes the current port use the record's font, size and style in srcOr mode; callers call it
// inside a TextScope.
void UseFont(const TERec &te)
{
    TextFont(te.txFont);
    TextSize(te.txSize);
    TextFace(te.txFace);
    TextMode(srcOr);
}

// Gives the pixel width of the first n characters, with n clamped to the text length; n of 0
// returns 0 without calling TextWidth.
int16_t WidthTo(const std::string &text, int32_t n)
{
    n = std::clamp<int32_t>(n, 0, int32_t(text.size()));
    return n ? TextWidth(text.data(), 0, int16_t(n)) : 0;
}

// Finds the character boundary nearest to coordinate h by measuring every prefix and keeping the
// closest. A tie keeps the lower offset, since only a strictly smaller distance replaces it. For
// example, with x0 10, prefix widths 0, 6 and 12, and h 20, the distances are 10, 4 and 2, which
// gives offset 2.
int16_t OffsetAt(const TERec &te, const std::string &text, int16_t h)
{
    const int32_t x0 = te.destRect.left - te.scroll;
    int16_t best = 0;
    int32_t bestDist = INT32_MAX;
    // The loop runs up to and including the full length, so a click past the last character puts
    // the caret after it.
    for (int32_t i = 0; i <= int32_t(text.size()); ++i) {
        const int32_t d = std::abs(x0 + WidthTo(text, i) - h);
        if (d < bestDist) {
            bestDist = d;
            best = int16_t(i);
        }
    }
    return best;
}

// Keeps the moving end of the selection inside the view.
void Scroll(TERec &te, const std::string &text)
{
    const int32_t viewWidth = RectWidth(te.viewRect) - 2;
    const int32_t full = WidthTo(text, int32_t(text.size()));
    // When the whole text fits, scroll resets to 0 whatever the selection is.
    if (full <= viewWidth) {
        te.scroll = 0;
        return;
    }
    // The moving end is the end that is not the anchor: if the anchor equals selStart, selEnd is
    // the end that moves.
    const int16_t moving = te.anchor == te.selStart ? te.selEnd : te.selStart;
    const int32_t x = te.destRect.left + WidthTo(text, moving);
    int32_t scroll = te.scroll;
    // Scrolls only as far as needed to bring x back to the nearer edge. For example, with view
    // left 10, viewWidth 100, x 150 and scroll 0, 150 is past 110, so scroll becomes 40.
    if (x - scroll < te.viewRect.left) scroll = x - te.viewRect.left;
    if (x - scroll > te.viewRect.left + viewWidth) scroll = x - (te.viewRect.left + viewWidth);
    // The upper bound is the scroll that puts the end of the text exactly at the view's right
    // edge, so no blank space shows after the text.
    te.scroll = int16_t(std::clamp<int32_t>(scroll, 0, std::max<int32_t>(0, full - viewWidth + te.destRect.left -
                                                                                   te.viewRect.left)));
}

// Redraws the whole view. It erases the view, draws the text shifted left by scroll, then, only
// while the editor is active, inverts a range selection or draws a one-pixel caret. It records
// selRect and selPoint as it goes.
void Draw(TEHandle h)
{
    TERec &te = **h;
    if (!te.inPort) return;
    PortScope port(te.inPort);
    TextScope scope;
    PenNormal();
    ForeColor(blackColor);
    BackColor(whiteColor);
    UseFont(te);
    const std::string text = TextOf(te);
    // Recomputes scroll before drawing, so any change to the text or selection is brought into
    // view.
    Scroll(te, text);
    // The clip becomes the view intersected with the old clip's bounding box, and the old clip is
    // restored at the end; if NewRgn fails, the view alone is the clip.
    RgnHandle savedClip = NewRgn();
    if (savedClip) GetClip(savedClip);
    Rect clip = te.viewRect;
    if (savedClip) SectRect(&clip, &(**savedClip).rgnBBox, &clip);
    ClipRect(&clip);
    EraseRect(&te.viewRect);
    const int16_t x0 = int16_t(te.destRect.left - te.scroll);
    const int16_t baseline = int16_t(te.destRect.top + te.fontAscent);
    if (!text.empty()) {
        MoveTo(x0, baseline);
        DrawText(text.data(), 0, int16_t(text.size()));
    }
    if (te.active) {
        const int16_t top = te.destRect.top, bottom = int16_t(te.destRect.top + te.lineHeight);
        const int16_t a = int16_t(x0 + WidthTo(text, te.selStart)), b = int16_t(x0 + WidthTo(text, te.selEnd));
        if (te.selStart != te.selEnd) {
            te.selRect = Rect{top, a, bottom, b};
            InvertRect(&te.selRect);
        } else if (te.caretState) {
            MoveTo(a, top);
            LineTo(a, int16_t(bottom - 1));
            te.selRect = Rect{top, a, bottom, int16_t(a + 1)};
        }
        te.selPoint = Point{top, a};
    }
    if (savedClip) {
        SetClip(savedClip);
        DisposeRgn(savedClip);
    }
}

// Replaces the clamped selection with insert. If the result would exceed maxLength, or 32767 when
// maxLength is 0 or less, or if storing fails, it beeps and changes nothing. Afterwards the caret
// and anchor sit right after the inserted text. For example, with text "abcd", selection 1 to 3
// and insert "X", the result is "aXd" with the caret at 2.
void Replace(TERec &te, const std::string &insert)
{
    std::string text = TextOf(te);
    const size_t a = size_t(std::clamp<int32_t>(te.selStart, 0, int32_t(text.size())));
    const size_t b = size_t(std::clamp<int32_t>(te.selEnd, int32_t(a), int32_t(text.size())));
    const size_t limit = te.maxLength > 0 ? size_t(te.maxLength) : 32767;
    // text.size() is at least b - a, so the unsigned subtraction cannot wrap.
    if (text.size() - (b - a) + insert.size() > limit) {
        SysBeep(1);
        return;
    }
    text.replace(a, b - a, insert);
    if (!StoreText(te, text)) {
        SysBeep(1);
        return;
    }
    te.selStart = te.selEnd = te.anchor = int16_t(a + insert.size());
}

// For double-click word selection, ASCII letters, digits, underscore and every byte 0x80 or above
// count as word characters.
bool IsWordChar(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
}

// Clamps both ends to 0 through teLength and orders them; the caller sets anchor. For example, a
// 7, b 2 and teLength 5 give selStart 2 and selEnd 5.
void SetSelection(TERec &te, int32_t a, int32_t b)
{
    const int32_t n = te.teLength;
    a = std::clamp<int32_t>(a, 0, n);
    b = std::clamp<int32_t>(b, 0, n);
    te.selStart = int16_t(std::min(a, b));
    te.selEnd = int16_t(std::max(a, b));
}

}  // namespace

extern "C" {

// Allocates a zeroed record, which starts inactive with maxLength 0, plus an empty text handle. It
// copies both rectangles, takes font, size and style from the current port (0 when there is none),
// and measures ascent and line height in that font.
TEHandle TENew(const Rect *destRect, const Rect *viewRect)
{
    if (!destRect || !viewRect) return nullptr;
    TEHandle h = reinterpret_cast<TEHandle>(NewHandleClear(sizeof(TERec)));
    if (!h) return nullptr;
    Handle text = NewHandle(0);
    if (!text) {
        DisposeHandle(reinterpret_cast<Handle>(h));
        return nullptr;
    }
    TERec &te = **h;
    te.hText = text;
    te.destRect = *destRect;
    te.viewRect = *viewRect;
    te.inPort = ::qd.thePort;
    te.txFont = te.inPort ? te.inPort->txFont : 0;
    te.txSize = te.inPort ? te.inPort->txSize : 0;
    te.txFace = te.inPort ? te.inPort->txFace : 0;
    te.txMode = srcOr;
    te.caretState = 1;
    te.caretTime = TickCount();
    {
        TextScope scope;
        UseFont(te);
        FontInfo fi;
        GetFontInfo(&fi);
        (**h).fontAscent = fi.ascent;
        (**h).lineHeight = int16_t(fi.ascent + fi.descent + fi.leading);
    }
    return h;
}

void TEDispose(TEHandle hTE)
{
    if (!Valid(hTE)) return;
    if ((**hTE).hText) DisposeHandle((**hTE).hText);
    DisposeHandle(reinterpret_cast<Handle>(hTE));
}

// Copies at most 32767 bytes, or none when text is null, then puts the caret at the end with no
// scroll; it does not redraw.
void TESetText(const void *text, int32_t length, TEHandle hTE)
{
    if (!Valid(hTE) || length < 0) return;
    HandleLock lock(reinterpret_cast<Handle>(hTE));
    TERec &te = **hTE;
    const std::string s(static_cast<const char *>(text), size_t(text ? std::min<int32_t>(length, 32767) : 0));
    if (!StoreText(te, s)) return;
    te.selStart = te.selEnd = te.anchor = te.teLength;
    te.scroll = 0;
}

// Returns the editor's own text handle; teLength gives the length of the text.
CharsHandle TEGetText(TEHandle hTE) { return Valid(hTE) ? reinterpret_cast<CharsHandle>((**hTE).hText) : nullptr; }

void TESetSelect(int32_t selStart, int32_t selEnd, TEHandle hTE)
{
    if (!Valid(hTE)) return;
    HandleLock lock(reinterpret_cast<Handle>(hTE));
    TERec &te = **hTE;
    SetSelection(te, selStart, selEnd);
    // The lower end becomes the anchor, so a later shift-arrow or shift-click extends from there.
    te.anchor = te.selStart;
    if (te.active) Draw(hTE);
}

void TEActivate(TEHandle hTE)
{
    if (!Valid(hTE)) return;
    HandleLock lock(reinterpret_cast<Handle>(hTE));
    (**hTE).active = 1;
    (**hTE).caretState = 1;
    (**hTE).caretTime = TickCount();
    Draw(hTE);
}

void TEDeactivate(TEHandle hTE)
{
    if (!Valid(hTE)) return;
    HandleLock lock(reinterpret_cast<Handle>(hTE));
    (**hTE).active = 0;
    Draw(hTE);
}

// Uses only the low byte of key; while shift is down, moves extend the selection from the anchor.
void TEKey(int16_t key, TEHandle hTE)
{
    if (!Valid(hTE)) return;
    HandleLock lock(reinterpret_cast<Handle>(hTE));
    TERec &te = **hTE;
    const uint8_t ch = uint8_t(key);
    const bool extend = (ridedu::events::CurrentModifiers() & shiftKey) != 0;
    const int32_t n = te.teLength;
    // With shift held, the anchor stays put and the selection spans from the anchor to pos;
    // without shift, everything collapses to pos.
    auto moveTo = [&](int32_t pos) {
        pos = std::clamp<int32_t>(pos, 0, n);
        if (extend) {
            SetSelection(te, te.anchor, pos);
        } else {
            te.selStart = te.selEnd = te.anchor = int16_t(pos);
        }
    };
    const int16_t moving = te.anchor == te.selStart ? te.selEnd : te.selStart;
    switch (ch) {
    case kBackspaceCharCode:
        // With no selection, backspace first widens the selection one character to the left, so
        // Replace removes that character; at offset 0 it returns without redrawing.
        if (te.selStart == te.selEnd) {
            if (te.selStart == 0) return;
            te.selStart = int16_t(te.selStart - 1);
        }
        Replace(te, "");
        break;
    case kDeleteCharCode:
        if (te.selStart == te.selEnd) {
            if (te.selEnd >= n) return;
            te.selEnd = int16_t(te.selEnd + 1);
        }
        Replace(te, "");
        break;
    case kLeftArrowCharCode:
        // Without shift, left collapses a range to its start; otherwise the moving end steps back
        // one, clamped at 0.
        if (!extend && te.selStart != te.selEnd) moveTo(te.selStart);
        else moveTo(moving - 1);
        break;
    case kRightArrowCharCode:
        if (!extend && te.selStart != te.selEnd) moveTo(te.selEnd);
        else moveTo(moving + 1);
        break;
    // The editor holds one line, so up and down jump to the start and the end.
    case kUpArrowCharCode: moveTo(0); break;
    case kDownArrowCharCode: moveTo(n); break;
    default:
        if (ch < 32) return;  // Return, Enter, Tab, Escape are the dialog's
        Replace(te, std::string(1, char(ch)));
        break;
    }
    // Any edit or move shows the caret and restarts its blink timer.
    te.caretState = 1;
    te.caretTime = TickCount();
    Draw(hTE);
}

// Maps the click to an offset, then selects a word on a double click, extends from the anchor on a
// shift-click, or else places the caret. While the button stays down it follows the mouse,
// redrawing only when the selection changes.
void TEClick(Point pt, Boolean fExtend, TEHandle hTE)
{
    if (!Valid(hTE)) return;
    HandleLock lock(reinterpret_cast<Handle>(hTE));
    TERec &te = **hTE;
    if (!te.inPort) return;
    PortScope port(te.inPort);
    std::string text = TextOf(te);
    int16_t at;
    {
        TextScope scope;
        UseFont(te);
        at = OffsetAt(te, text, pt.h);
    }
    const uint32_t now = TickCount();
    // A double click needs no shift, at most GetDblTime ticks since the last click, and less than
    // 4 pixels of movement on each axis; the unsigned tick difference still works when TickCount
    // wraps.
    const bool dbl = !fExtend && now - te.clickTime <= GetDblTime() && std::abs(pt.h - te.clickLoc.h) < 4 &&
                     std::abs(pt.v - te.clickLoc.v) < 4;
    te.clickTime = now;
    te.clickLoc = pt;
    if (dbl) {
        // Grows outward from the clicked offset over word characters; a double click between two
        // spaces gives an empty selection.
        int32_t a = at, b = at;
        while (a > 0 && IsWordChar(text[size_t(a - 1)])) --a;
        while (b < int32_t(text.size()) && IsWordChar(text[size_t(b)])) ++b;
        SetSelection(te, a, b);
        te.anchor = te.selStart;
    } else if (fExtend) {
        SetSelection(te, te.anchor, at);
    } else {
        te.selStart = te.selEnd = te.anchor = at;
    }
    Draw(hTE);
    // Dragging extends the selection from where the press began.
    while (WaitMouseUp()) {
        Point p;
        GetMouse(&p);
        int16_t to;
        {
            TextScope scope;
            UseFont(te);
            to = OffsetAt(te, text, p.h);
        }
        const int16_t oldStart = te.selStart, oldEnd = te.selEnd;
        SetSelection(te, te.anchor, to);
        if (te.selStart != oldStart || te.selEnd != oldEnd) Draw(hTE);
    }
}

// Blinks the caret: once GetCaretTime ticks have passed since the last toggle, it flips
// caretState. It redraws only when there is no range selection, because a range hides the caret.
// An inactive editor or a non-interactive event source leaves it alone.
void TEIdle(TEHandle hTE)
{
    if (!Valid(hTE) || !(**hTE).active || !ridedu::events::Source().Interactive()) return;
    HandleLock lock(reinterpret_cast<Handle>(hTE));
    TERec &te = **hTE;
    const uint32_t now = TickCount();
    if (now - te.caretTime < GetCaretTime()) return;
    te.caretTime = now;
    te.caretState = te.caretState ? 0 : 1;
    if (te.selStart == te.selEnd) Draw(hTE);
}

// Ignores the update rectangle and redraws the whole view.
void TEUpdate(const Rect *, TEHandle hTE)
{
    if (!Valid(hTE)) return;
    HandleLock lock(reinterpret_cast<Handle>(hTE));
    Draw(hTE);
}

void TEDelete(TEHandle hTE)
{
    if (!Valid(hTE)) return;
    HandleLock lock(reinterpret_cast<Handle>(hTE));
    // An empty selection is left as it is, with no redraw.
    if ((**hTE).selStart == (**hTE).selEnd) return;
    Replace(**hTE, "");
    Draw(hTE);
}

void TEInsert(const void *text, int32_t length, TEHandle hTE)
{
    if (!Valid(hTE) || !text || length <= 0) return;
    HandleLock lock(reinterpret_cast<Handle>(hTE));
    TERec &te = **hTE;
    // Collapses the selection to its start first, so the selected text is kept and the insert goes
    // in front of it.
    te.selEnd = te.selStart;
    Replace(te, std::string(static_cast<const char *>(text), size_t(std::min<int32_t>(length, 32767))));
    Draw(hTE);
}

void TECopy(TEHandle hTE)
{
    if (!Valid(hTE)) return;
    const TERec &te = **hTE;
    const std::string text = TextOf(te);
    // An empty selection leaves the scrap empty.
    Scrap() = text.substr(size_t(te.selStart), size_t(te.selEnd - te.selStart));
}

void TECut(TEHandle hTE)
{
    TECopy(hTE);
    TEDelete(hTE);
}

void TEPaste(TEHandle hTE)
{
    if (!Valid(hTE)) return;
    HandleLock lock(reinterpret_cast<Handle>(hTE));
    // The same length limit as typing applies; an empty scrap just deletes the selection.
    Replace(**hTE, Scrap());
    Draw(hTE);
}

void TESetJust(int16_t just, TEHandle hTE)
{
    if (Valid(hTE)) (**hTE).just = just;
}

void TECalText(TEHandle) {}

void TETextBox(const void *text, int32_t length, const Rect *box, int16_t just)
{
    // Uses the current port's font as it is, unlike the editor, which sets its own; the box is
    // erased even when there is no text.
    if (!box || !::qd.thePort) return;
    EraseRect(box);
    if (!text || length <= 0) return;
    const std::string all(static_cast<const char *>(text), size_t(std::min<int32_t>(length, 32767)));
    FontInfo fi;
    GetFontInfo(&fi);
    const int32_t lineHeight = fi.ascent + fi.descent + fi.leading;
    const int32_t width = RectWidth(*box);
    // Break into lines: at carriage returns, and before a word that would
    // pass the right edge (a word wider than the box is cut where it must).
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = all.find('\r', start);
        if (end == std::string::npos) end = all.size();
        std::string para = all.substr(start, end - start);
        // Keeps an empty line for an empty paragraph, so two returns in a row leave a blank line.
        if (para.empty()) lines.emplace_back();
        while (!para.empty()) {
            size_t fit = para.size();
            // While the prefix is too wide, fit drops back to the last space before it, or by one
            // character when no space past index 0 exists. For example, with "aa bb" and only 3
            // characters fitting, the space at 2 gives the line "aa".
            while (fit > 0 && TextWidth(para.data(), 0, int16_t(fit)) > width) {
                const size_t space = para.rfind(' ', fit - 1);
                fit = space != std::string::npos && space > 0 ? space : fit - 1;
            }
            // Each line takes at least one character, so a box narrower than one glyph still moves
            // forward.
            if (fit == 0) fit = 1;
            lines.push_back(para.substr(0, fit));
            size_t next = fit;
            while (next < para.size() && para[next] == ' ') ++next;
            para.erase(0, next);
        }
        if (end == all.size()) break;
        start = end + 1;
    }
    RgnHandle saved = NewRgn();
    if (saved) GetClip(saved);
    Rect clip = *box;
    if (saved) SectRect(&clip, &(**saved).rgnBBox, &clip);
    ClipRect(&clip);
    int32_t baseline = box->top + fi.ascent;
    for (const std::string &line : lines) {
        // Stops when a line's top reaches the box bottom; a line that shows only in part is drawn
        // and clipped.
        if (baseline - fi.ascent >= box->bottom) break;
        const int16_t w = line.empty() ? 0 : TextWidth(line.data(), 0, int16_t(line.size()));
        int32_t h = box->left;
        // Centering splits the spare width: width 100 and w 40 put the text 30 pixels in from the
        // left.
        if (just == teJustCenter) h = box->left + (width - w) / 2;
        if (just == teJustRight) h = box->right - w;
        MoveTo(int16_t(h), int16_t(baseline));
        if (!line.empty()) DrawText(line.data(), 0, int16_t(line.size()));
        baseline += lineHeight;
    }
    if (saved) {
        SetClip(saved);
        DisposeRgn(saved);
    }
}

}  // extern "C"
