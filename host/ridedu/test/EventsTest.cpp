// The Event Manager: the queue and its masks, null events and the clock,
// activate and update events, presses and drags from a script, and the
// script language itself.
#include "ToolboxTestSupport.h"

using namespace uitest;

namespace {

class EventsTest : public ToolboxTest {
protected:
    // Opens a document window titled W in front of all others, visible unless asked otherwise.
    WindowPtr Window(const Rect &bounds, bool visible = true)
    {
        return NewCWindow(nullptr, &bounds, P("W"), visible, documentProc, reinterpret_cast<WindowPtr>(-1), 0, 0);
    }
};

TEST_F(EventsTest, QueueKeepsOrderWithinMasksAndFlushStopsAtStopMask)
{
    ASSERT_EQ(PostEvent(keyDown, 'a'), noErr);
    ASSERT_EQ(PostEvent(mouseDown, 0), noErr);
    EventRecord e{};
    // EventAvail peeks without removing, and a mask lets the later mouse-down be taken before the
    // earlier key-down.
    EXPECT_TRUE(EventAvail(mDownMask, &e));
    EXPECT_EQ(e.what, mouseDown);
    ASSERT_TRUE(GetNextEvent(mDownMask, &e));
    EXPECT_EQ(e.what, mouseDown);
    ASSERT_TRUE(GetNextEvent(everyEvent, &e));
    EXPECT_EQ(e.what, keyDown);
    EXPECT_EQ(e.message & charCodeMask, uintptr_t('a'));
    // With the queue empty, GetNextEvent returns false and fills in a null event.
    EXPECT_FALSE(GetNextEvent(everyEvent, &e));
    EXPECT_EQ(e.what, nullEvent);
    EXPECT_TRUE(e.modifiers & btnState);  // the button is up

    // Update and null events are made on demand, never queued, so posting them is refused with
    // evtNotEnb.
    EXPECT_EQ(PostEvent(updateEvt, 0), evtNotEnb);
    EXPECT_EQ(PostEvent(nullEvent, 0), evtNotEnb);

    PostEvent(keyDown, 'a');
    PostEvent(mouseDown, 0);
    PostEvent(keyDown, 'b');
    // Key-downs are removed only up to the first mouse-down, so a goes, while b behind the
    // mouse-down survives.
    FlushEvents(keyDownMask, mDownMask);
    ASSERT_TRUE(GetNextEvent(everyEvent, &e));
    EXPECT_EQ(e.what, mouseDown);
    ASSERT_TRUE(GetNextEvent(everyEvent, &e));
    EXPECT_EQ(e.message & charCodeMask, uintptr_t('b'));
}

TEST_F(EventsTest, QueueRefusesWhatItCannotHold)
{
    // The queue takes exactly kQueueCapacity events; one more is refused with queueFull. A full
    // flush with no stop mask then empties it.
    for (size_t i = 0; i < ridedu::events::kQueueCapacity; ++i) ASSERT_EQ(PostEvent(app1Evt, i), noErr);
    EXPECT_EQ(PostEvent(app1Evt, 0), queueFull);
    FlushEvents(everyEvent, 0);
    EXPECT_EQ(ridedu::events::QueuedEventCount(), 0u);
}

TEST_F(EventsTest, NullEventsKeepComingAndEachTakesATick)
{
    EventRecord a{}, b{};
    GetNextEvent(everyEvent, &a);
    GetNextEvent(everyEvent, &b);
    EXPECT_EQ(a.what, nullEvent);
    // The clock reads 1000 at the first fetch, and each null event advances it one tick.
    EXPECT_EQ(a.when, 1000u);
    EXPECT_EQ(b.when, 1001u);
}

TEST_F(EventsTest, ActivateThenUpdateAndUpdatesWaitForTheQueue)
{
    // A new visible window gets an activate event with activeFlag set, then an update over its
    // whole content in local coordinates: bounds {100,100,200,300} give {0,0,100,200}.
    WindowPtr w = Window(Rect{100, 100, 200, 300});
    EventRecord e{};
    ASSERT_TRUE(GetNextEvent(everyEvent, &e));
    EXPECT_EQ(e.what, activateEvt);
    EXPECT_EQ(e.message, reinterpret_cast<uintptr_t>(w));
    EXPECT_TRUE(e.modifiers & activeFlag);
    ASSERT_TRUE(GetNextEvent(everyEvent, &e));
    EXPECT_EQ(e.what, updateEvt);
    EXPECT_EQ(ridedu::windows::UpdateRect(w), (Rect{0, 0, 100, 200}));
    // BeginUpdate and EndUpdate empty the update region, so no event follows.
    BeginUpdate(w);
    EndUpdate(w);
    EXPECT_FALSE(GetNextEvent(everyEvent, &e));

    SetPort(w);
    const Rect small{10, 10, 20, 30};
    // Invalidating a rect in the current port makes a new update, but queued input is given first.
    InvalRect(&small);
    PostEvent(keyDown, 'x');
    ASSERT_TRUE(GetNextEvent(everyEvent, &e));
    EXPECT_EQ(e.what, keyDown) << "queued input comes before updates";
    ASSERT_TRUE(GetNextEvent(everyEvent, &e));
    EXPECT_EQ(e.what, updateEvt);
    EXPECT_EQ(ridedu::windows::UpdateRect(w), small);
    // ValidRect clears exactly the invalid area, leaving nothing to update.
    ValidRect(&small);
    EXPECT_FALSE(GetNextEvent(everyEvent, &e));

    // A second window in front: the first is deactivated, then the new one
    // activated; when it goes, the first is active again.
    WindowPtr w2 = Window(Rect{150, 150, 250, 350});
    ASSERT_TRUE(GetNextEvent(activMask, &e));
    EXPECT_EQ(e.message, reinterpret_cast<uintptr_t>(w));
    EXPECT_FALSE(e.modifiers & activeFlag);
    ASSERT_TRUE(GetNextEvent(activMask, &e));
    EXPECT_EQ(e.message, reinterpret_cast<uintptr_t>(w2));
    EXPECT_TRUE(e.modifiers & activeFlag);
    // Disposing the front window reactivates the one behind it.
    DisposeWindow(w2);
    ASSERT_TRUE(GetNextEvent(activMask, &e));
    EXPECT_EQ(e.message, reinterpret_cast<uintptr_t>(w));
    EXPECT_TRUE(e.modifiers & activeFlag);
    EXPECT_EQ(FrontWindow(), w);
}

TEST_F(EventsTest, AWindowNoOneDrawsCannotHoldTheQueue)
{
    WindowPtr w = Window(Rect{100, 100, 200, 300});
    EventRecord e{};
    int updates = 0;
    // A window whose updates go unanswered gets 8 update events over the 40 fetches. After that
    // its update region is emptied, so it no longer holds back other events.
    for (int i = 0; i < 40; ++i)
        if (GetNextEvent(updateMask, &e)) ++updates;
    EXPECT_EQ(updates, 8);
    EXPECT_TRUE(RectIsEmpty(ridedu::windows::UpdateRect(w)));
    // Peeking does not count as giving.
    SetPort(w);
    const Rect r{0, 0, 5, 5};
    InvalRect(&r);
    // EventAvail only peeks, so an update seen 20 times stays pending and uses up none of that
    // allowance.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(EventAvail(updateMask, &e));
}

TEST_F(EventsTest, DragStepsAreWhatStillDownAndGetMouseSee)
{
    WindowPtr w = Window(Rect{100, 200, 300, 500});
    ServeUpdates();
    // Script X,Y are window-local, and the window's top-left is global 200,100. So the press at
    // 10,20 arrives at h 210, v 120, and the end 50,60 at 250,160. The named keys are held for the
    // whole drag.
    Script("drag 10,20 50,60 4 shift space");
    EventRecord e{};
    ASSERT_TRUE(GetNextEvent(everyEvent, &e));
    ASSERT_EQ(e.what, mouseDown);
    EXPECT_EQ(e.where.h, 210);
    EXPECT_EQ(e.where.v, 120);
    EXPECT_TRUE(e.modifiers & shiftKey);
    // A clear btnState means the button is down.
    EXPECT_FALSE(e.modifiers & btnState);
    KeyMap keys;
    GetKeys(keys);
    // The key map holds one bit per key code: byte code>>3, bit code&7.
    EXPECT_TRUE(keys[kSpaceKeyCode >> 3] & (1 << (kSpaceKeyCode & 7)));
    EXPECT_TRUE(keys[kShiftKeyCode >> 3] & (1 << (kShiftKeyCode & 7)));

    SetPort(w);
    std::vector<std::pair<int, int>> seen;
    const uint32_t before = TickCount();
    while (StillDown()) {
        Point p;
        GetMouse(&p);
        seen.emplace_back(p.h, p.v);
    }
    const uint32_t after = TickCount();
    // Four steps from 10,20 to 50,60 move 10 each way per step, and the press point itself is not
    // seen again.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{20, 30}, {30, 40}, {40, 50}, {50, 60}}));
    // One tick per drag step, one for the mouseUp's time stamp and one for
    // the TickCount call.
    EXPECT_EQ(after - before, 6u);
    GetKeys(keys);
    // Held keys are released with the button.
    EXPECT_FALSE(keys[kSpaceKeyCode >> 3] & (1 << (kSpaceKeyCode & 7)));
    ASSERT_TRUE(GetNextEvent(everyEvent, &e));
    EXPECT_EQ(e.what, mouseUp);
    EXPECT_EQ(e.where.h, 250);
    EXPECT_EQ(e.where.v, 160);
}

TEST_F(EventsTest, APressNoOneFollowsEndsBeforeTheNextStep)
{
    Window(Rect{100, 100, 200, 200});
    ServeUpdates();
    // No one tracks the press, so its mouse-up is queued before the next step's key-down.
    Script("click 5,5; key x");
    EventRecord e{};
    ASSERT_TRUE(GetNextEvent(everyEvent, &e));
    EXPECT_EQ(e.what, mouseDown);
    ASSERT_TRUE(GetNextEvent(everyEvent, &e));
    EXPECT_EQ(e.what, mouseUp);
    ASSERT_TRUE(GetNextEvent(everyEvent, &e));
    EXPECT_EQ(e.what, keyDown);
    EXPECT_EQ(e.message & charCodeMask, uintptr_t('x'));
    // The key code sits in bits 8 to 15 of message, beside the character code.
    EXPECT_EQ((e.message & keyCodeMask) >> 8, 0x07u);
}

TEST_F(EventsTest, StepsThatNeedAWindowWaitForOne)
{
    // Script returns the running script. Its UnusedSteps shows the key step waiting while no
    // window exists, and the fetches meanwhile give only null events.
    auto script = Script("key a");
    EventRecord e{};
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(GetNextEvent(everyEvent, &e));
    EXPECT_EQ(script->UnusedSteps().size(), 1u);
    Window(Rect{100, 100, 200, 200});
    bool gotKey = false;
    for (int i = 0; i < 5 && !gotKey; ++i) gotKey = GetNextEvent(keyDownMask, &e);
    EXPECT_TRUE(gotKey);
    EXPECT_TRUE(script->UnusedSteps().empty());
}

TEST_F(EventsTest, AStoppedRunEndsInAnExceptionForALoopThatIgnoresIt)
{
    // A loop that keeps fetching after a stop gets kFetchesAfterStop more events, then
    // RunAbandoned is thrown so it cannot spin for ever.
    ridedu::events::StopRun("stopped for the test");
    EXPECT_TRUE(ridedu::events::RunStopped());
    EventRecord e{};
    int fetched = 0;
    EXPECT_THROW(
        {
            for (;;) {
                GetNextEvent(everyEvent, &e);
                ++fetched;
            }
        },
        ridedu::events::RunAbandoned);
    EXPECT_EQ(fetched, ridedu::events::kFetchesAfterStop);
    // Clearing the event source also clears the stopped state.
    ridedu::events::SetEventSource(nullptr);
    EXPECT_FALSE(ridedu::events::RunStopped());
}

TEST_F(EventsTest, ScriptAnswersForFileDialogsAndColourPickersWaitInOrder)
{
    // The three fetches run the three steps. Their answers then wait, each taken in script order
    // by the matching Take call. An unquoted path keeps its space, and a quoted one keeps its
    // semicolon.
    Script("file /tmp/a b.png; color 255,0,128; file \"/tmp/c;d\"");
    EventRecord e{};
    for (int i = 0; i < 3; ++i) GetNextEvent(everyEvent, &e);
    std::string path;
    RGBColor c{};
    ASSERT_TRUE(ridedu::events::TakeFileAnswer(path));
    EXPECT_EQ(path, "/tmp/a b.png");
    ASSERT_TRUE(ridedu::events::TakeColorAnswer(c));
    // Colour components scale by 257: 255 gives 0xFFFF and 128 gives 32896.
    EXPECT_EQ(c.red, 0xFFFF);
    EXPECT_EQ(c.blue, 128 * 257);
    ASSERT_TRUE(ridedu::events::TakeFileAnswer(path));
    EXPECT_EQ(path, "/tmp/c;d");
    EXPECT_FALSE(ridedu::events::HasFileAnswer());
}

struct ParseCase {
    const char *script;
    const char *error;  // null: parses
};

class ScriptParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ScriptParseTest, ErrorsNameTheStep)
{
    std::vector<ridedu::script::Step> steps;
    std::string error;
    const ParseCase &c = GetParam();
    // The second argument names the script file for messages and is empty for inline text.
    // Expected errors are matched as fragments of the message.
    const bool ok = ridedu::script::ParseScript(c.script, "", steps, error);
    if (!c.error) {
        EXPECT_TRUE(ok) << error;
    } else {
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// The last case parses one of each step, including the colour spelling, an empty quoted text and
// snapshot's screen word.
INSTANTIATE_TEST_SUITE_P(
    Steps, ScriptParseTest,
    ::testing::Values(ParseCase{"ok; frob 3", "script step 2 'frob 3': unknown step 'frob'"},
                      ParseCase{"click", "expected an item number or X,Y"},
                      ParseCase{"click 0", "expected an item number"},
                      ParseCase{"click 3 hyper", "unknown modifier 'hyper'"},
                      ParseCase{"drag 1,2", "expected X1,Y1 X2,Y2"},
                      ParseCase{"drag 1,2 3,4 -2", "the number of steps must be 0 to 10000"},
                      ParseCase{"key f13", "unknown key 'f13'"},
                      ParseCase{"type 4 \"abc", "not closed"},
                      ParseCase{"type 4", "expected the text to type"},
                      ParseCase{"type 4 \xE4\xB8\xAD", "U+4E2D"},
                      ParseCase{"idle -1", "expected a number of null events"},
                      ParseCase{"color 1,2", "expected R,G,B"},
                      ParseCase{"color 1,2,256", "expected R,G,B"},
                      ParseCase{"choose 4", "expected the entry number"},
                      ParseCase{"ok 1", "takes no arguments"},
                      ParseCase{"snapshot", "expected FILE"},
                      ParseCase{"click apply shift", "takes no modifiers"},
                      ParseCase{"choose mode", "expected the item of 'mode'"},
                      ParseCase{"type amount", "expected the text for 'amount'"},
                      ParseCase{"close now", "takes no arguments"},
                      ParseCase{"type 4 \"\"; click 3 shift command; drag 1,2 3,4 0 space; key cmd-period; "
                                "choose 7 2; idle 10; file x; colour 1,2,3; snapshot a.png screen; cancel",
                                nullptr}));

TEST(ScriptParse, TextsKeepSpacesAndQuotedSeparators)
{
    std::vector<ridedu::script::Step> steps;
    std::string error;
    // Spaces inside a text stay, but those before a separator go. A quoted text may hold a
    // semicolon and escaped quotes. A # starts a comment to the end of the line, and blank lines
    // are skipped. key A becomes the character A with the shift modifier.
    ASSERT_TRUE(ridedu::script::ParseScript("type 4 hello world ; type 5 \"a;b \\\"c\\\"\" # note\n\n key A",
                                            "", steps, error))
        << error;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].text, "hello world");
    EXPECT_EQ(steps[1].text, "a;b \"c\"");
    EXPECT_EQ(steps[2].charCode, 'A');
    EXPECT_EQ(steps[2].modifiers, shiftKey);
    EXPECT_EQ(steps[2].number, 3);
}

TEST(ScriptParse, FileErrorsNameTheLine)
{
    std::vector<ridedu::script::Step> steps;
    std::string error;
    EXPECT_FALSE(ridedu::script::ParseScript("ok\n# comment\n  frob # x\n", "steps.txt", steps, error));
    EXPECT_EQ(error, "steps.txt line 3, script step 2 'frob': unknown step 'frob' (type, click, drag, key, choose, "
                     "idle, file, color, snapshot, ok, cancel, close)");
}

// Words that are not numbers name widgets of a module's shell; numbers
// stay dialog items, and quotes make any word a name.
TEST(ScriptParse, ShellStepsNameWidgets)
{
    using ridedu::script::StepKind;
    std::vector<ridedu::script::Step> steps;
    std::string error;
    ASSERT_TRUE(ridedu::script::ParseScript("click apply; click \"Use defaults\"; click \"7\"; click 7; "
                                            "type amount 12 apples; type 4 12; choose channel Green; "
                                            "choose mode \"Fill all\"; choose 4 2; close",
                                            "", steps, error))
        << error;
    // Bare numbers give the item forms with empty names; other words, and quoted numbers, give the
    // widget forms.
    const struct {
        StepKind kind;
        const char *name, *text;
    } want[] = {
        {StepKind::clickWidget, "apply", ""},         {StepKind::clickWidget, "Use defaults", ""},
        {StepKind::clickWidget, "7", ""},             {StepKind::clickItem, "", ""},
        {StepKind::typeWidget, "amount", "12 apples"}, {StepKind::type, "", "12"},
        {StepKind::chooseWidget, "channel", "Green"},  {StepKind::chooseWidget, "mode", "Fill all"},
        {StepKind::choose, "", ""},                   {StepKind::close, "", ""},
    };
    ASSERT_EQ(steps.size(), std::size(want));
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].kind, want[i].kind) << steps[i].source;
        EXPECT_EQ(steps[i].name, want[i].name) << steps[i].source;
        EXPECT_EQ(steps[i].text, want[i].text) << steps[i].source;
        // Exactly the named steps, plus close, are shell steps.
        EXPECT_EQ(ridedu::script::IsShellStep(steps[i].kind), !steps[i].name.empty() || want[i].kind == StepKind::close);
    }
}

}  // namespace
