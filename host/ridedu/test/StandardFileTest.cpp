// Standard File driven by scripts through the real dialogs: a module-like
// custom get dialog with a hook, a file filter and a type list; put
// dialogs that replace or take a typed name; the older SFGetFile and its
// working-directory reply; cancel, scripts that run out, answers the dialog
// cannot take; and the list worked by clicks and keys.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "ToolboxTestSupport.h"
#include "protocol/Results.h"
#include "ridedu/files/FileSpecInternal.h"
#include "ridedu/files/FoldersRegistry.h"
#include "ridedu/files/StandardFile.h"

using namespace uitest;

namespace {

// Each id serves both the DLOG and its DITL and is passed as the dialog id to CustomGetFile or
// CustomPutFile.
constexpr int16_t kCustomGet = 16023;
constexpr int16_t kCustomPut = 17005;

// The standard items at their numbers, as a module's custom dialog repeats
// them, then the module's own.
std::vector<ItemSpec> StandardItems(bool put)
{
    // Items 1 to 9 by position: Open or Save, Cancel, the list's scroll bar (3), a static text, Up
    // (5), Home (6), the list user item (7), the folder pop-up (8) and a disabled one-pixel user
    // item (9).
    std::vector<ItemSpec> items = {
        {ctrlItem + btnCtrl, Rect{176, 256, 196, 340}, put ? "Save" : "Open"},
        {ctrlItem + btnCtrl, Rect{204, 256, 224, 340}, "Cancel"},
        {ctrlItem + resCtrl, Rect{58, 223, 206, 239}, "", -3998},
        {statText + itemDisable, Rect{34, 20, 50, 340}, ""},
        {ctrlItem + btnCtrl, Rect{58, 256, 78, 340}, "Up"},
        {ctrlItem + btnCtrl, Rect{86, 256, 106, 340}, "Home"},
        {userItem, Rect{58, 20, 206, 224}, ""},
        {ctrlItem + resCtrl, Rect{8, 20, 28, 240}, "", -4000},
        {userItem + itemDisable, Rect{118, 256, 119, 340}, ""},
    };
    if (put) {
        // The put dialog swaps item 9 for a module check box and adds the name field (10), the
        // prompt (11) and New Folder (12); tests type into 10 and click 12.
        items[8] = {ctrlItem + chkCtrl, Rect{120, 256, 138, 340}, "Interlace"};  // a custom item at 9
        items.push_back({editText, Rect{240, 23, 256, 221}, ""});
        items.push_back({statText + itemDisable, Rect{214, 20, 230, 240}, "Save as:"});
        items.push_back({ctrlItem + btnCtrl, Rect{144, 256, 164, 340}, "New Folder"});
    }
    return items;
}

std::vector<ridedu::rsrc::Resource> ModuleResources()
{
    // The get dialog's own items follow the standard nine: a prompt the hook fills in and a check
    // box it toggles.
    std::vector<ItemSpec> get = StandardItems(false);
    get.push_back({statText + itemDisable, Rect{214, 20, 230, 240}, "prompt"});  // 10
    get.push_back({ctrlItem + chkCtrl, Rect{236, 20, 254, 240}, "Show all"});     // 11
    std::vector<ItemSpec> put = StandardItems(true);
    // The put dialog's module check box follows the twelve standard items, at 13.
    put.push_back({ctrlItem + chkCtrl, Rect{262, 20, 280, 240}, "Flatten"});      // 13
    return {
        Res("DLOG", kCustomGet, Dlog(Rect{0, 0, 262, 360}, kCustomGet, "Open Map")),
        Res("DITL", kCustomGet, Ditl(get)),
        Res("DLOG", kCustomPut, Dlog(Rect{0, 0, 290, 360}, kCustomPut, "Export")),
        Res("DITL", kCustomPut, Ditl(put)),
    };
}

class StandardFileTest : public ToolboxTest {
protected:
    std::string root, work;

    // Each test gets a fresh tree. Environment variables send data and config under root and make
    // work the default folder the dialogs open on. The folder-id cache is dropped so ids from an
    // earlier test do not carry over. work is seeded with the files that the filter, type list and
    // list tests rely on.
    void SetUp() override
    {
        ToolboxTest::SetUp();
        char pattern[] = "/tmp/ridedu-sf-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        work = root + "/work";
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
        SetEnv("RIDEDU_DATA_HOME", std::nullopt);
        SetEnv("XDG_DATA_HOME", root + "/data");
        SetEnv("XDG_CONFIG_HOME", root + "/config");
        SetEnv("RIDEDU_DEFAULT_FOLDER", work);
        ridedu::files::dirids::ForgetCache();
        Write("a.pict", "picture");
        Write("hide.pict", "hidden by the filter");
        Write("notes.txt", "text");
        ASSERT_EQ(mkdir((work + "/sub").c_str(), 0755), 0);
        Write("sub/inner.pct", "inner");
        resources_ = std::make_unique<TestResources>(ModuleResources());
    }
    void TearDown() override
    {
        // Variables are restored newest first, so one set twice ends at the value it had before
        // the test.
        ToolboxTest::TearDown();
        resources_.reset();
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
        ridedu::files::dirids::ForgetCache();
        // Removes the whole tree created by mkdtemp.
        std::system(("rm -rf '" + root + "'").c_str());
    }
    void SetEnv(const std::string &name, const std::optional<std::string> &value)
    {
        // Records the earlier value, or its absence, before changing it, for TearDown to put back.
        const char *old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    void Write(const std::string &name, const std::string &content)
    {
        const std::string path = work + "/" + name;
        // Paths are relative to work, and O_TRUNC replaces any earlier content.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
        close(fd);
    }
    int32_t FolderId(const std::string &path)
    {
        int32_t id = 0;
        // EXPECT rather than ASSERT, so a failure still returns 0 and the comparison that uses the
        // id fails as well.
        EXPECT_EQ(ridedu::files::dirids::IdForFolder(path, id), noErr) << path;
        return id;
    }

    std::unique_ptr<TestResources> resources_;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string Name(const FSSpec &fileSpec) { return PStrToString(fileSpec.name); }

std::string ItemText(DialogPtr d, int16_t item)
{
    int16_t type;
    Handle h;
    Rect r;
    GetDialogItem(d, item, &type, &h, &r);
    Str255 s;
    GetDialogItemText(h, s);
    return PStrToString(s);
}

// What a module's hook and filter see.
struct ModuleData {
    std::vector<int16_t> items;      // hook calls, null events left out
    // The dialog's refCon at each recorded call; the first must be the main dialog's.
    std::vector<intptr_t> refCons;
    std::vector<std::string> filtered;
    // Text of item 10 and state of check box 11 when Open is reported; -1 until then.
    std::string promptAtOpen;
    int16_t checkAtOpen = -1;
};

int16_t Hook(int16_t item, DialogPtr dialog, void *data)
{
    auto &m = *static_cast<ModuleData *>(data);
    // Null events are dropped before recording, so the item list holds only the calls the tests
    // compare.
    if (item == sfHookNullEvent) return item;
    m.items.push_back(item);
    m.refCons.push_back(GetWRefCon(dialog));
    int16_t type;
    Handle h;
    Rect r;
    // Fills the prompt only on the first call for the main dialog, recognised by its refCon.
    if (item == sfHookFirstCall && GetWRefCon(dialog) == intptr_t(sfMainDialogRefCon)) {
        GetDialogItem(dialog, 10, &type, &h, &r);
        SetIText(h, P("Choose a displacement map"));
    }
    // A click on 11 flips the check box, so one scripted click leaves it at 1.
    if (item == 11) {
        GetDialogItem(dialog, 11, &type, &h, &r);
        auto c = reinterpret_cast<ControlHandle>(h);
        SetControlValue(c, int16_t(!GetControlValue(c)));
    }
    // Records what the dialog shows when Open arrives, proving the hook's changes stayed visible.
    if (item == sfItemOpenButton) {
        m.promptAtOpen = ItemText(dialog, 10);
        GetDialogItem(dialog, 11, &type, &h, &r);
        m.checkAtOpen = GetControlValue(reinterpret_cast<ControlHandle>(h));
    }
    return item;
}

Boolean HideNamedHide(CInfoPBPtr pb, void *data)
{
    // Logs every name the filter is shown; true hides names beginning with "hide", since rfind at
    // position 0 matches only a prefix.
    const std::string name = PStrToString(pb->hFileInfo.ioNamePtr);
    static_cast<ModuleData *>(data)->filtered.push_back(name);
    return name.rfind("hide", 0) == 0;
}

// RunCustomGet passes a count of 2, the two codes here.
const SFTypeList kMapTypes = {FourCC("PICT"), FourCC("8BLG"), 0, 0};

void RunCustomGet(ModuleData &m, StandardFileReply &reply)
{
    // The same ModuleData reaches the hook and the filter as their data argument.
    CustomGetFile(&HideNamedHide, 2, kMapTypes, &reply, kCustomGet, Point{-1, -1}, &Hook, nullptr, nullptr, nullptr,
                  &m);
}

}  // namespace

TEST_F(StandardFileTest, CustomGetFileCallsTheHookFirstTakesCustomClicksAndShowsTheOpenItemLast)
{
    // Clicks the custom check box, then picks a.pict through the dialog.
    Script("click 11; file " + work + "/a.pict");
    ModuleData m;
    StandardFileReply reply{};
    RunCustomGet(m, reply);
    EXPECT_FALSE(ridedu::events::RunStopped()) << ridedu::events::StopMessage();
    // The hook sees the first call, the custom click, Open, and then the last call before the
    // dialog closes.
    EXPECT_EQ(m.items, (std::vector<int16_t>{sfHookFirstCall, 11, sfItemOpenButton, sfHookLastCall}));
    ASSERT_FALSE(m.refCons.empty());
    EXPECT_EQ(m.refCons.front(), intptr_t(FourCC("stdf")));
    EXPECT_EQ(m.promptAtOpen, "Choose a displacement map");
    EXPECT_EQ(m.checkAtOpen, 1);
    ASSERT_TRUE(reply.sfGood);
    EXPECT_FALSE(reply.sfReplacing);
    EXPECT_EQ(Name(reply.sfFile), "a.pict");
    EXPECT_EQ(reply.sfFile.parID, FolderId(work));
    EXPECT_EQ(reply.sfType, FourCC("PICT"));
    // The filter saw folders and files, but not the file of another type.
    EXPECT_NE(std::find(m.filtered.begin(), m.filtered.end(), "sub"), m.filtered.end());
    EXPECT_NE(std::find(m.filtered.begin(), m.filtered.end(), "hide.pict"), m.filtered.end());
    // notes.txt never reaches the filter, so the type list is applied first; the stop messages
    // below report its type as 'TEXT'.
    EXPECT_EQ(std::find(m.filtered.begin(), m.filtered.end(), "notes.txt"), m.filtered.end());
    EXPECT_TRUE(ridedu::windows::WindowList().empty());
}

TEST_F(StandardFileTest, AFileTheDialogHidesCannotBeChosen)
{
    struct Case {
        std::string file;
        std::string expected;  // in the stop message
    } cases[] = {
        {"hide.pict", "the module's file filter hides it"},
        {"notes.txt", "its type 'TEXT' is not among those the dialog lists ('PICT', '8BLG')"},
        {"sub", "it is a folder"},
        {"missing.pict", "there is no such file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Each script asks for a file the list does not offer. The run stops with a message naming
        // the path, the reason and the dialog, and the dialog ends as if cancelled.
        Script("file " + work + "/" + c.file);
        ModuleData m;
        StandardFileReply reply{};
        RunCustomGet(m, reply);
        EXPECT_FALSE(reply.sfGood);
        ASSERT_TRUE(ridedu::events::RunStopped());
        const std::string message = ridedu::events::StopMessage();
        EXPECT_NE(message.find(work + "/" + c.file), std::string::npos) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_NE(message.find("open-file dialog"), std::string::npos) << message;
        // The hook saw the cancel item before the dialog closed.
        EXPECT_EQ(m.items, (std::vector<int16_t>{sfHookFirstCall, sfItemCancelButton, sfHookLastCall}));
    }
}

TEST_F(StandardFileTest, PutFileAsksBeforeReplacingAndTakesTypedNames)
{
    // An existing out.png makes choosing it raise the replace question, which a following ok
    // accepts.
    Write("out.png", "old");
    const int32_t workId = FolderId(work);
    struct Case {
        std::string script;
        bool good, replacing;
        std::string name;
    } cases[] = {
        {"file " + work + "/out.png; ok", true, true, "out.png"},        // Replace
        {"file " + work + "/fresh.png", true, false, "fresh.png"},
        {"type 10 typed.gif; ok", true, false, "typed.gif"},
        {"type 10 out.png; key return; ok", true, true, "out.png"},
        {"cancel", false, false, ""},
    };
    // "type 10" puts the name into the name field. "key return" then saves, and the ok after it
    // answers the replace question for the existing out.png.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        Script(c.script);
        StandardFileReply reply{};
        StandardPutFile(P("Save the palette as:"), P("Untitled.aco"), &reply);
        EXPECT_FALSE(ridedu::events::RunStopped()) << ridedu::events::StopMessage();
        EXPECT_EQ(bool(reply.sfGood), c.good);
        EXPECT_EQ(bool(reply.sfReplacing), c.replacing);
        if (!c.good) continue;
        EXPECT_EQ(Name(reply.sfFile), c.name);
        EXPECT_EQ(reply.sfFile.parID, workId);
        EXPECT_EQ(reply.sfScript, 0);
    }
    // New Folder asks for a name and opens the folder it makes.
    Script("click 12; type 3 Maps; ok; type 10 x.gif; ok");
    StandardFileReply made{};
    StandardPutFile(P("Save as:"), P(""), &made);
    ASSERT_TRUE(made.sfGood) << ridedu::events::StopMessage();
    EXPECT_EQ(Name(made.sfFile), "x.gif");
    EXPECT_EQ(made.sfFile.parID, FolderId(work + "/Maps"));

    // Declining the replacement goes back to the dialog, which a script
    // that ends then leaves waiting.
    Script("file " + work + "/out.png; cancel");
    StandardFileReply reply{};
    StandardPutFile(P("Save as:"), P("x"), &reply);
    EXPECT_FALSE(reply.sfGood);
    ASSERT_TRUE(ridedu::events::RunStopped());
    EXPECT_NE(ridedu::events::StopMessage().find("save-file dialog"), std::string::npos);
}

TEST_F(StandardFileTest, CustomPutFileShowsItsOwnItemsAndThePromptAndName)
{
    struct Data {
        std::vector<int16_t> items;
        std::string nameAtSave, promptAtSave;
        int16_t interlace = 0;
    } data;
    auto hook = [](int16_t item, DialogPtr d, void *p) -> int16_t {
        auto &m = *static_cast<Data *>(p);
        if (item == sfHookNullEvent) return item;
        m.items.push_back(item);
        int16_t type;
        Handle h;
        Rect r;
        if (item == 9 || item == 13) {
            GetDialogItem(d, item, &type, &h, &r);
            auto c = reinterpret_cast<ControlHandle>(h);
            SetControlValue(c, int16_t(!GetControlValue(c)));
        }
        if (item == sfItemOpenButton) {
            m.nameAtSave = ItemText(d, 10);
            m.promptAtSave = ItemText(d, 11);
            GetDialogItem(d, 9, &type, &h, &r);
            m.interlace = GetControlValue(reinterpret_cast<ControlHandle>(h));
        }
        return item;
    };
    Script("click 9; click 13; ok");
    StandardFileReply reply{};
    CustomPutFile(P("Export the picture as:"), P("Picture.gif"), &reply, kCustomPut, Point{-1, -1}, hook, nullptr,
                  nullptr, nullptr, &data);
    EXPECT_FALSE(ridedu::events::RunStopped()) << ridedu::events::StopMessage();
    EXPECT_EQ(data.items, (std::vector<int16_t>{sfHookFirstCall, 9, 13, sfItemOpenButton, sfHookLastCall}));
    EXPECT_EQ(data.nameAtSave, "Picture.gif");
    EXPECT_EQ(data.promptAtSave, "Export the picture as:");
    EXPECT_EQ(data.interlace, 1);
    ASSERT_TRUE(reply.sfGood);
    EXPECT_EQ(Name(reply.sfFile), "Picture.gif");
}

TEST_F(StandardFileTest, SFGetFileRepliesWithAWorkingDirectoryTheFileManagerAccepts)
{
    Script("file " + work + "/sub/inner.pct");
    std::vector<int16_t> items;
    // The SFGetFile hook takes no data pointer, and only a captureless lambda converts to a
    // function pointer, so the list is reached through this static.
    static std::vector<int16_t> *seen;
    seen = &items;
    auto hook = [](int16_t item, DialogPtr) -> int16_t {
        if (item != sfHookNullEvent) seen->push_back(item);
        return item;
    };
    SFReply reply{};
    const SFTypeList types = {FourCC("PICT"), 0, 0, 0};
    // One type, PICT, in the list.
    SFGetFile(Point{40, 40}, P("ignored"), nullptr, 1, types, hook, &reply);
    ASSERT_TRUE(reply.good) << ridedu::events::StopMessage();
    EXPECT_EQ(PStrToString(reply.fName), "inner.pct");
    EXPECT_EQ(reply.fType, FourCC("PICT"));
    EXPECT_EQ(items, (std::vector<int16_t>{sfHookFirstCall, sfItemOpenButton, sfHookLastCall}));
    int16_t ref = 0;
    // reply.vRefNum names the file's folder by itself, so a directory id of 0 with the bare name
    // opens the file, and FSMakeFSSpec resolves it to sub's folder id.
    ASSERT_EQ(HOpenDF(reply.vRefNum, 0, reply.fName, fsRdPerm, &ref), noErr);
    char buffer[16] = {};
    int32_t count = 5;
    EXPECT_EQ(FSRead(ref, &count, buffer), noErr);
    EXPECT_EQ(std::string(buffer, 5), "inner");
    FSClose(ref);
    FSSpec fileSpec{};
    ASSERT_EQ(FSMakeFSSpec(reply.vRefNum, 0, reply.fName, &fileSpec), noErr);
    EXPECT_EQ(fileSpec.parID, FolderId(work + "/sub"));
    EXPECT_EQ(fileSpec.vRefNum, ridedu::files::kVolumeRefNum);
}

TEST_F(StandardFileTest, CancelAndAScriptThatRunsOutCloseWithoutAFile)
{
    // Cancel ends the dialog without stopping the run; an empty script leaves the dialog waiting,
    // which stops it.
    Script("cancel");
    StandardFileReply reply{};
    StandardGetFile(nullptr, -1, nullptr, &reply);
    EXPECT_FALSE(reply.sfGood);
    EXPECT_FALSE(ridedu::events::RunStopped());

    Script("");
    StandardGetFile(nullptr, -1, nullptr, &reply);
    EXPECT_FALSE(reply.sfGood);
    ASSERT_TRUE(ridedu::events::RunStopped());
    const std::string message = ridedu::events::StopMessage();
    EXPECT_NE(message.find("the open-file dialog"), std::string::npos) << message;
    EXPECT_NE(message.find("waiting for input"), std::string::npos) << message;
    EXPECT_TRUE(ridedu::windows::WindowList().empty());

    // A stopped run opens no more file dialogs.
    StandardPutFile(P(""), P("x"), &reply);
    EXPECT_FALSE(reply.sfGood);
}

TEST_F(StandardFileTest, TheListWorksWithClicksAndKeys)
{
    // Rows are 16 pixels from the list's top (59); the list shows
    // a.pict, hide.pict, notes.txt, sub.
    const int32_t subId = FolderId(work + "/sub");
    // Click coordinates are h,v: v 99 gives row (99 - 59) / 16 = 2, notes.txt, and v 115 gives row
    // 3, sub. Item 5 is Up and 6 is Home. "choose 8 2" picks the second entry of the folder
    // pop-up. Each script ends with ok on the selected file.
    struct Case {
        std::string script;
        std::string name;
        int32_t folder;
    } cases[] = {
        {"ok", "a.pict", 0},                                        // the first entry is selected
        {"key down; key down; ok", "notes.txt", 0},
        {"click 100,99; ok", "notes.txt", 0},
        {"click 100,115; click 100,115; ok", "inner.pct", 1},       // a double click opens the folder
        {"key s; key return; ok", "inner.pct", 1},                  // typing selects, Return opens
        {"click 100,115; click 100,115; click 5; key up; key up; key up; ok", "a.pict", 0},  // Up
        {"click 100,115; click 100,115; choose 8 2; ok", "a.pict", 0},   // the folder pop-up
        {"key s; key down; key o; click 6; ok", "a.pict", 0},            // Home
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        Script(c.script);
        StandardFileReply reply{};
        StandardGetFile(nullptr, -1, nullptr, &reply);
        ASSERT_TRUE(reply.sfGood) << ridedu::events::StopMessage();
        EXPECT_EQ(Name(reply.sfFile), c.name);
        // A folder of 1 means the file must be in sub, otherwise in work.
        EXPECT_EQ(reply.sfFile.parID, c.folder ? subId : FolderId(work));
    }
}

TEST_F(StandardFileTest, AHookThatChangesTheSelectionOpensOnThatFilesFolder)
{
    // A module that remembers a file sets sfFile on the first call.
    struct Data {
        StandardFileReply *reply;
        FSSpec remembered;
    } data{};
    // A partial path from the default folder, which SetUp points at work.
    ASSERT_EQ(FSMakeFSSpec(0, 0, P(":sub:inner.pct"), &data.remembered), noErr);
    auto hook = [](int16_t item, DialogPtr, void *p) -> int16_t {
        auto &d = *static_cast<Data *>(p);
        // Only the first call sets sfFile. Returning sfHookChangeSelection makes the dialog show
        // that file's folder with the file selected, so ok opens it.
        if (item != sfHookFirstCall) return item;
        d.reply->sfFile = d.remembered;
        return sfHookChangeSelection;
    };
    Script("ok");
    StandardFileReply reply{};
    data.reply = &reply;
    ModuleData m;
    CustomGetFile(nullptr, -1, nullptr, &reply, kCustomGet, Point{-1, -1}, hook, nullptr, nullptr, nullptr, &data);
    ASSERT_TRUE(reply.sfGood) << ridedu::events::StopMessage();
    EXPECT_EQ(Name(reply.sfFile), "inner.pct");
    EXPECT_EQ(reply.sfFile.parID, FolderId(work + "/sub"));
}

TEST_F(StandardFileTest, TheScrollBarShowsLaterRows)
{
    // Twenty extra files sort between hide.pict and notes.txt, pushing the list past its visible
    // rows.
    for (int i = 0; i < 20; ++i) Write("m" + std::to_string(10 + i) + ".png", "");
    // a.pict, hide.pict, m10.png ...: three clicks on the down arrow show
    // m11.png in the first row (the list's top is 59, the arrow at 231,200).
    Script("click 231,200; click 231,200; click 231,200; click 100,67; ok");
    StandardFileReply reply{};
    StandardGetFile(nullptr, -1, nullptr, &reply);
    ASSERT_TRUE(reply.sfGood) << ridedu::events::StopMessage();
    EXPECT_EQ(Name(reply.sfFile), "m11.png");
}
