// The Menu Manager: metacharacters, enable bits as items come and go,
// literal item texts, the menu list and resource menus, and the Control
// Manager's value rules that pop-ups rely on.
#include "ToolboxTestSupport.h"

using namespace uitest;

namespace {

// Reads an item's Pascal-string text into a std::string so the tests can compare it directly.
std::string ItemText(MenuHandle m, int16_t item)
{
    Str255 s;
    GetMenuItemText(m, item, s);
    return PStrToString(s);
}

class MenusTest : public ToolboxTest {};

TEST_F(MenusTest, AppendMenuReadsMetacharacters)
{
    MenuHandle m = NewMenu(300, P("Title"));
    ASSERT_NE(m, nullptr);
    // ';' and '\r' separate items, and '(' disables the item it starts. A lone '-' makes a
    // separator that is also disabled. The character after '!' sets the item's mark, "<B" sets
    // bold, "/K" sets the command key, and "^3" sets the icon number. None of these characters
    // stay in the item texts.
    AppendMenu(m, P("Plain;(Dim;-;Mark!\x12;Bold<B;Key/K\rIcon^3"));
    ASSERT_EQ(CountMItems(m), 7);
    const char *texts[] = {"Plain", "Dim", "-", "Mark", "Bold", "Key", "Icon"};
    for (int16_t i = 1; i <= 7; ++i) EXPECT_EQ(ItemText(m, i), texts[i - 1]) << i;
    const bool enabled[] = {true, false, false, true, true, true, true};
    for (int16_t i = 1; i <= 7; ++i) EXPECT_EQ(IsMenuItemEnabled(m, i) != 0, enabled[i - 1]) << i;
    int16_t mark = 0, key = 0, icon = 0;
    Style style = 0;
    GetItemMark(m, 4, &mark);
    GetItemStyle(m, 5, &style);
    GetItemCmd(m, 6, &key);
    GetItemIcon(m, 7, &icon);
    EXPECT_EQ(mark, checkMark);
    EXPECT_EQ(style, bold);
    EXPECT_EQ(key, 'K');
    EXPECT_EQ(icon, 3);
    DisposeMenu(m);
}

TEST_F(MenusTest, EnableBitsFollowTheirItemsWhenItemsComeAndGo)
{
    MenuHandle m = NewMenu(301, P(""));
    AppendMenu(m, P("A;(B;C"));
    // Inserting after item 1 puts X at position 2 and shifts B's disabled bit down to position 3.
    // Deleting item 1 then shifts the bits back up.
    InsertMenuItem(m, P("X"), 1);
    ASSERT_EQ(CountMItems(m), 4);
    EXPECT_EQ(ItemText(m, 2), "X");
    EXPECT_TRUE(IsMenuItemEnabled(m, 2));
    EXPECT_FALSE(IsMenuItemEnabled(m, 3)) << "B moved down with its bit";
    EXPECT_TRUE(IsMenuItemEnabled(m, 4));
    DeleteMenuItem(m, 1);
    EXPECT_EQ(ItemText(m, 1), "X");
    EXPECT_FALSE(IsMenuItemEnabled(m, 2));
    // A separator and a placeholder inserted as a module does, then the
    // placeholder's real text set literally.
    InsertMenuItem(m, P("(-"), 1);
    InsertMenuItem(m, P("Safe Text"), 2);
    // SetMenuItemText stores its text literally: '(' does not disable the item, and ';', '/' and
    // '!' stay in the text.
    SetMenuItemText(m, 3, P("(Not;a/meta!char"));
    // The "(-" insert became a separator, text "-", that is disabled.
    EXPECT_EQ(ItemText(m, 2), "-");
    EXPECT_FALSE(IsMenuItemEnabled(m, 2));
    EXPECT_EQ(ItemText(m, 3), "(Not;a/meta!char");
    EXPECT_TRUE(IsMenuItemEnabled(m, 3));
    // Item 0 stands for the whole menu and uses bit 0 of enableFlags.
    DisableItem(m, 0);
    EXPECT_FALSE((**m).enableFlags & 1);
    EnableItem(m, 0);
    // Items past 31 are always enabled.
    for (int i = 0; i < 40; ++i) AppendMenu(m, P("(Many"));
    // The menu holds 5 items before the 40 disabled appends, giving 45. Item 31 keeps its disabled
    // bit, item 32 reads as enabled even though it was also added disabled, and a missing item
    // reads as disabled.
    EXPECT_FALSE(IsMenuItemEnabled(m, 31));
    EXPECT_TRUE(IsMenuItemEnabled(m, 32));
    EXPECT_FALSE(IsMenuItemEnabled(m, 99)) << "no such item";
    DisposeMenu(m);
}

TEST_F(MenusTest, ResourceMenusKeepTheirHandleAndTheMenuList)
{
    TestResources res({Res("MENU", 310, MenuRes(310, "Format", {"One", "Two"}))});
    MenuHandle m = GetMenu(310);
    ASSERT_NE(m, nullptr);
    // A repeated GetMenu returns the same handle. GetMenuHandle only finds a menu once InsertMenu
    // has put it in the menu list, and DisposeMenu takes it out again.
    EXPECT_EQ(GetMenu(310), m);
    EXPECT_EQ(CountMItems(m), 2);
    EXPECT_EQ(GetMenu(311), nullptr);
    EXPECT_EQ(GetMenuHandle(310), nullptr);
    InsertMenu(m, -1);
    EXPECT_EQ(GetMenuHandle(310), m);
    CheckItem(m, 2, 1);
    int16_t mark = 0;
    GetItemMark(m, 2, &mark);
    EXPECT_EQ(mark, checkMark);
    DisposeMenu(m);
    EXPECT_EQ(GetMenuHandle(310), nullptr);
    // After disposal, GetMenu builds a fresh menu from the resource, so the earlier check mark is
    // gone.
    MenuHandle again = GetMenu(310);
    ASSERT_NE(again, nullptr);
    GetItemMark(again, 2, &mark);
    EXPECT_EQ(mark, 0) << "a new menu from the resource";
    DisposeMenu(again);
}

TEST_F(MenusTest, PopUpMenuSelectTakesTheScriptedChoiceOfAnEnabledItem)
{
    MenuHandle m = NewMenu(320, P(""));
    AppendMenu(m, P("A;(B;C"));
    const Rect bounds{100, 100, 200, 300};
    NewCWindow(nullptr, &bounds, P("W"), 1, documentProc, reinterpret_cast<WindowPtr>(-1), 0, 0);
    // Chooser stands in for the user by returning a preset item number. PopUpMenuSelect packs an
    // enabled, existing choice as menuID << 16 | item, so choosing 3 in menu 320 gives 20971520 +
    // 3 = 20971523. A disabled or missing item gives 0.
    struct Chooser : ridedu::events::EventSource {
        int16_t next = 0;
        void Pump(uint32_t) override {}
        bool StepPress() override { return false; }
        int16_t ChoosePopUpItem(MenuHandle, Point, int16_t) override { return next; }
    };
    auto chooser = std::make_shared<Chooser>();
    ridedu::events::SetEventSource(chooser);
    chooser->next = 3;
    EXPECT_EQ(PopUpMenuSelect(m, 10, 10, 1), (320 << 16) | 3);
    chooser->next = 2;
    EXPECT_EQ(PopUpMenuSelect(m, 10, 10, 1), 0) << "disabled";
    chooser->next = 9;
    EXPECT_EQ(PopUpMenuSelect(m, 10, 10, 1), 0) << "no such item";
    DisposeMenu(m);
}

TEST_F(MenusTest, ControlValuesStayInTheirRange)
{
    const Rect bounds{100, 100, 200, 300};
    WindowPtr w = NewCWindow(nullptr, &bounds, P("W"), 1, documentProc, reinterpret_cast<WindowPtr>(-1), 0, 0);
    const Rect r{10, 10, 30, 100};
    ControlHandle c = NewControl(w, &r, P("Go"), 1, 5, 0, 10, pushButProc, 0);
    ASSERT_NE(c, nullptr);
    // The value is clamped to the range set at creation, 0 to 10: 20 becomes 10 and -3 becomes 0.
    // Lowering the maximum to 4 pulls the current value of 8 down to 4.
    SetControlValue(c, 20);
    EXPECT_EQ(GetControlValue(c), 10);
    SetControlValue(c, -3);
    EXPECT_EQ(GetControlValue(c), 0);
    SetControlValue(c, 8);
    SetControlMaximum(c, 4);
    EXPECT_EQ(GetControlValue(c), 4);
    EXPECT_EQ(TestControl(c, Point{20, 50}), inButton);
    HiliteControl(c, 255);
    EXPECT_EQ(TestControl(c, Point{20, 50}), 0) << "a dimmed control answers nothing";
    ControlHandle found = nullptr;
    // The control is dimmed, so FindControl returns part 0, but it still reports the control under
    // the point through found.
    EXPECT_EQ(FindControl(Point{20, 50}, w, &found), 0);
    EXPECT_EQ(found, c);
    SetControlTitle(c, P("Stop"));
    Str255 title;
    GetControlTitle(c, title);
    EXPECT_EQ(PStrToString(title), "Stop");
    SetControlReference(c, reinterpret_cast<intptr_t>(&title));
    EXPECT_EQ(GetControlReference(c), reinterpret_cast<intptr_t>(&title));
    // The definition number is procID / 16, so 3200 asks for definition 200.
    EXPECT_EQ(NewControl(w, &r, P("?"), 1, 0, 0, 1, 200 * 16, 0), nullptr) << "no definition 200";
    DisposeControl(c);
    EXPECT_FALSE(ridedu::controls::IsControl(c));
}

}  // namespace
