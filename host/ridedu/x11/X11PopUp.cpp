// Pop-up menus in the X window: the menu is drawn with QuickDraw into a
// picture of its own and laid over the composed screen; the person picks an
// item by releasing the button on it, or, when the press that opened the
// menu was a quick click, by clicking it. Escape or a click outside picks
// nothing; arrows and Return work too.
#include <algorithm>
#include <chrono>

#include "ridedu/events/Events.h"
#include "ridedu/windows/Menus.h"
#include "ridedu/quickdraw/QuickDrawHost.h"
#include "ridedu/quickdraw/Screen.h"
#include "ridedu/windows/Windows.h"
#include "ridedu/x11/X11Source.h"

namespace ridedu::x11 {

namespace {

// Each item row is 16 pixels tall, and Layout, ItemAt and DrawOver all count rows from one pixel
// below the frame's top. Item 3, for example, covers rows bounds.top + 33 to bounds.top + 48.
constexpr int16_t kItemHeight = 16;
// Space left of each item's text for its mark. The text starts at x = kMarkWidth + 2 = 16.
constexpr int16_t kMarkWidth = 14;
// A release this soon after the menu opened leaves it open (a click).
constexpr uint64_t kClickMs = 400;

// A copy of each item, taken once when the menu opens. Changes made to the menu while it shows are
// not drawn or picked.
struct MenuItem {
    Str255 text;
    bool enabled;
    bool separator;
    int16_t mark;
};

struct MenuPicture {
    std::vector<MenuItem> items;
    Rect bounds{};  // global, frame included (not the shadow)
};

// Uses the steady clock, so changes to the wall clock cannot make a release count as quick or
// slow.
uint64_t NowMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void UseMenuFont()
{
    TextFont(systemFont);
    TextSize(12);
    TextFace(normal);
}

// Measures the items in a port of its own, then places the menu so that item `current` lies under
// `where`. It keeps the menu on screen and below the menu bar.
MenuPicture Layout(MenuHandle menu, Point where, int16_t current)
{
    MenuPicture p;
    const int16_t count = CountMItems(menu);
    // Bit 0 of enableFlags enables the whole menu. When it is clear, every item is drawn grey and
    // none can be picked.
    const bool menuEnabled = ((**menu).enableFlags & 1) != 0;
    GrafPtr saved = ::qd.thePort;
    GrafPort port;
    OpenCPort(&port);
    SetPort(&port);
    UseMenuFont();
    int16_t widest = 0;
    for (int16_t i = 1; i <= count; ++i) {
        MenuItem item{};
        GetMenuItemText(menu, i, item.text);
        // An item is a separator only when its text is exactly one '-'.
        item.separator = item.text[0] == 1 && item.text[1] == '-';
        item.enabled = menuEnabled && !item.separator && IsMenuItemEnabled(menu, i);
        GetItemMark(menu, i, &item.mark);
        widest = std::max(widest, StringWidth(item.text));
        p.items.push_back(item);
    }
    // The caller's port is restored by assigning thePort directly.
    ClosePort(&port);
    ::qd.thePort = saved;
    const Rect screen = ::qd.screenBits.bounds;
    // The width is the widest text plus the mark column plus margins, and at least 40. Text 60
    // wide gives 60 + 14 + 18 = 92.
    const int32_t width = std::max<int32_t>(widest + kMarkWidth + 18, 40);
    // The extra 2 pixels are the frame's top and bottom rows.
    const int32_t height = int32_t(p.items.size()) * kItemHeight + 2;
    // For where.v = 100 and current = 3, top = 100 - 1 - 32 = 67. Item 3 then starts at row 67 +
    // 33 = 100, under the pointer.
    int32_t top = where.v - 1 - (current > 0 ? int32_t(current - 1) * kItemHeight : 0);
    int32_t left = where.h;
    // The bottom edge is clamped first, then the menu bar. A menu taller than the screen therefore
    // keeps its top below the bar and runs off the bottom.
    top = std::min<int32_t>(top, screen.bottom - height - 1);
    top = std::max<int32_t>(top, screen.top + windows::kMenuBarHeight);
    left = std::min<int32_t>(left, screen.right - width - 1);
    left = std::max<int32_t>(left, screen.left);
    // The edges are capped at 32767, so they cannot wrap when stored as int16_t.
    p.bounds = Rect{int16_t(top), int16_t(left), int16_t(std::min<int32_t>(top + height, 32767)),
                    int16_t(std::min<int32_t>(left + width, 32767))};
    return p;
}

// The item under a global point, 0 when none can be picked there.
int16_t ItemAt(const MenuPicture &p, Point pt)
{
    const Rect &b = p.bounds;
    // The frame's outer columns and rows pick nothing.
    if (pt.h <= b.left || pt.h >= b.right - 1 || pt.v <= b.top || pt.v >= b.bottom - 1) return 0;
    // For pt.v = bounds.top + 17, the index is (17 - 1) / 16 = 1, which is item 2. Separators and
    // disabled items give 0.
    const size_t index = size_t((pt.v - b.top - 1) / kItemHeight);
    if (index >= p.items.size() || !p.items[index].enabled) return 0;
    return int16_t(index + 1);
}

// Counts the frame as inside, but not the shadow column and row beyond bounds.
bool Inside(const MenuPicture &p, Point pt)
{
    return pt.h >= p.bounds.left && pt.h < p.bounds.right && pt.v >= p.bounds.top && pt.v < p.bounds.bottom;
}

// The menu drawn over a copy of the screen, with `highlight` inverted.
void DrawOver(const MenuPicture &p, int16_t highlight, const screen::Pixels &under, screen::Pixels &out)
{
    // Each drawing starts again from the screen as composed when the menu opened, so the previous
    // highlight leaves no trace.
    out = under;
    const int16_t w = int16_t(p.bounds.right - p.bounds.left), h = int16_t(p.bounds.bottom - p.bounds.top);
    // The port is one pixel wider and taller than bounds, to hold the shadow.
    const Rect local{0, 0, int16_t(h + 1), int16_t(w + 1)};  // one more for the shadow
    GrafPtr saved = ::qd.thePort;
    GrafPort port;
    OpenCPort(&port);
    // When the port has no pixels, `out` stays a plain copy of the screen, with no menu on it.
    if (qd::NewPortPixels(&port, 32, local, nullptr) != noErr) {
        ClosePort(&port);
        ::qd.thePort = saved;
        return;
    }
    SetPort(&port);
    UseMenuFont();
    PenNormal();
    const RGBColor grey{0x8888, 0x8888, 0x8888};
    // The shadow: the right and bottom edges keep the screen below them.
    std::vector<uint8_t> rgb;
    // The frame fills bounds. The shadow lines are drawn at row h and column w, just outside the
    // frame.
    Rect frame{0, 0, h, w};
    EraseRect(&frame);
    ForeColor(blackColor);
    FrameRect(&frame);
    MoveTo(1, h);
    LineTo(w, h);
    LineTo(w, 1);
    for (size_t i = 0; i < p.items.size(); ++i) {
        const MenuItem &item = p.items[i];
        // Row positions match ItemAt: 1 + i * 16.
        const int16_t top = int16_t(1 + int(i) * kItemHeight);
        Rect r{top, 1, int16_t(top + kItemHeight), int16_t(w - 1)};
        // A highlight on a disabled item paints nothing. This can happen when Step finds no
        // enabled item to move to.
        const bool lit = item.enabled && highlight == int16_t(i + 1);
        if (lit) {
            ForeColor(blackColor);
            PaintRect(&r);
        }
        // A separator is a grey line through the middle of its row, with no mark or text.
        if (item.separator) {
            RGBForeColor(&grey);
            MoveTo(1, int16_t(top + kItemHeight / 2));
            LineTo(int16_t(w - 2), int16_t(top + kItemHeight / 2));
            continue;
        }
        if (lit)
            ForeColor(whiteColor);
        else if (item.enabled)
            ForeColor(blackColor);
        else
            RGBForeColor(&grey);
        // srcOr draws only the glyphs, so the black highlight behind white text stays.
        TextMode(srcOr);
        if (item.mark == checkMark) {
            MoveTo(4, int16_t(top + 8));
            LineTo(6, int16_t(top + 11));
            LineTo(10, int16_t(top + 4));
        } else if (item.mark == diamondMark) {
            MoveTo(7, int16_t(top + 4));
            LineTo(10, int16_t(top + 8));
            LineTo(7, int16_t(top + 12));
            LineTo(4, int16_t(top + 8));
            LineTo(7, int16_t(top + 4));
        } else if (item.mark > 0 && item.mark < 256) {
            MoveTo(3, int16_t(top + 12));
            DrawChar(item.mark);
        }
        MoveTo(kMarkWidth + 2, int16_t(top + 12));
        DrawString(item.text);
    }
    const bool read = qd::ReadPortRGB(&port, local, rgb);
    ClosePort(&port);
    ::qd.thePort = saved;
    // When the pixels cannot be read, `out` is the unchanged screen.
    if (!read) return;
    // Copy onto the screen; the shadow's corner pixels stay as they were.
    const int32_t pw = w + 1, ph = h + 1;
    // Pixels that fall outside the screen are skipped.
    for (int32_t y = 0; y < ph; ++y) {
        const int32_t sy = p.bounds.top + y;
        if (sy < 0 || sy >= out.height) continue;
        for (int32_t x = 0; x < pw; ++x) {
            const int32_t sx = p.bounds.left + x;
            if (sx < 0 || sx >= out.width) continue;
            // The shadow's top-right and bottom-left pixels keep the screen, so the shadow looks
            // offset from the frame.
            if ((x == pw - 1 && y == 0) || (y == ph - 1 && x == 0)) continue;
            const uint8_t *src = &rgb[(size_t(y) * size_t(pw) + size_t(x)) * 3];
            std::copy(src, src + 3, &out.rgb[(size_t(sy) * size_t(out.width) + size_t(sx)) * 3]);
        }
    }
}

// Moves from `from` in `direction`, wrapping around, and tries at most n items. With 5 items,
// stepping +1 from 5 lands on 1 if item 1 is enabled. When no other item is enabled, it returns
// `from`.
int16_t Step(const MenuPicture &p, int16_t from, int direction)
{
    const int n = int(p.items.size());
    int i = from;
    for (int tries = 0; tries < n; ++tries) {
        i += direction;
        if (i < 1) i = n;
        if (i > n) i = 1;
        if (p.items[size_t(i - 1)].enabled) return int16_t(i);
    }
    return from;
}

}  // namespace

// Runs its own input loop until the person picks or cancels, then returns the 1-based item picked
// or 0. The picture is sent to the window only when the highlight changes.
int16_t X11Source::ChoosePopUpItem(MenuHandle menu, Point where, int16_t current)
{
    // Releasing the button here means the press that opened the menu is not left held when nothing
    // is shown.
    if (!menus::IsMenu(menu) || closed_ || events::RunStopped() || CountMItems(menu) < 1) {
        events::ReleaseButton();
        return 0;
    }
    const MenuPicture picture = Layout(menu, where, current);
    // The screen under the menu is composed once, so changes to it while the menu is open do not
    // appear.
    const screen::Pixels under = screen::Compose();
    screen::Pixels shown;
    int16_t highlight = ItemAt(picture, events::MousePosition());
    bool pressed = events::ButtonIsDown();
    bool sticky = !pressed;  // opened without a press held: a click picks
    const uint64_t opened = NowMs();
    int16_t chosen = 0;
    int16_t drawn = -1;
    // The guard clears menuShows_ on every way out of this function.
    menuShows_ = true;
    struct Shown {
        bool &flag;
        ~Shown() { flag = false; }
    } shownUntilReturn{menuShows_};
    bool done = false;
    while (!done) {
        if (highlight != drawn) {
            DrawOver(picture, highlight, under, shown);
            ShowScreen(shown.rgb, shown.width, shown.height);
            drawn = highlight;
        }
        // These are checked after drawing, and leave with nothing chosen.
        if (closed_ || events::RunStopped()) break;
        // Waiting at most 50 ms means closed_ and RunStopped are checked again often, even without
        // input.
        WaitForInput(50);
        Input in;
        while (!done && TakeInput(in)) {
            const Point at = GlobalPoint(in.x, in.y);
            switch (in.kind) {
            case Input::Kind::motion:
                events::MoveMouse(at);
                // With the button up and the pointer outside, the highlight stays as it was. This
                // keeps an item reached with the arrow keys lit.
                if (pressed || Inside(picture, at)) highlight = ItemAt(picture, at);
                break;
            case Input::Kind::buttonDown:
                events::MoveMouse(at);
                pressed = true;
                if (!Inside(picture, at)) done = true;  // a click outside closes it
                highlight = ItemAt(picture, at);
                break;
            case Input::Kind::buttonUp:
                events::MoveMouse(at);
                pressed = false;
                events::ReleaseButton();  // the press that opened it ends here
                // Releasing over an enabled item picks it.
                if (ItemAt(picture, at)) {
                    chosen = ItemAt(picture, at);
                    done = true;
                } else if (!sticky && NowMs() - opened < kClickMs) {
                    sticky = true;
                } else {
                    done = true;
                }
                break;
            case Input::Kind::key:
                // Only key presses with a character act. Releases and modifier keys are ignored.
                if (!in.down || !in.hasChar) break;
                if (in.charCode == kEscapeCharCode || (in.charCode == '.' && (in.modifiers & kModCommand))) {
                    done = true;
                } else if (in.charCode == kReturnCharCode || in.charCode == kEnterCharCode) {
                    // Return and Enter pick the highlighted item, which may be 0 (none).
                    chosen = highlight;
                    done = true;
                } else if (in.charCode == kUpArrowCharCode) {
                    // With nothing lit, Up starts one past the last item, so the first step lands
                    // on the last enabled item.
                    highlight = Step(picture, highlight ? highlight : int16_t(picture.items.size() + 1), -1);
                } else if (in.charCode == kDownArrowCharCode) {
                    highlight = Step(picture, highlight, +1);
                }
                break;
            case Input::Kind::close:
                Apply(in);
                done = true;
                break;
            }
        }
    }
    // Cleared before Refresh, so that redraw sees the menu as gone.
    menuShows_ = false;  // before the picture without the menu
    events::ReleaseButton();
    changed_ = true;
    Refresh();
    return chosen;
}

}  // namespace ridedu::x11
