// 'DLOG', 'ALRT' and 'DITL': dialog and alert templates and item lists.
#include <algorithm>

#include "rezc_lib/ByteWriter.h"
#include "rezc_lib/Encoders.h"

namespace rezc {

// Reads the dialog fields in any order; the order of the writes below, not the order of the source
// lines, fixes the layout. Fields other than bounds and items keep their defaults: visible is
// true, goaway is false and the numbers are 0.
std::vector<uint8_t> EncodeDialog(const Body &body)
{
    RectValue bounds;
    int16_t procID = 0, itemsID = 0;
    bool visible = true, goAway = false;
    int32_t refCon = 0;
    uint16_t position = 0;
    std::string title;
    auto seen = ForEachField(body, {"bounds", "procid", "visible", "goaway", "refcon", "items", "title", "position"}, {},
                             [&](const std::string &k, LineReader &r) {
                                 if (k == "bounds") bounds = r.Rect("bounds");
                                 else if (k == "procid") procID = r.Int16("procid");
                                 else if (k == "visible") visible = r.Bool("visible");
                                 else if (k == "goaway") goAway = r.Bool("goaway");
                                 else if (k == "refcon") refCon = r.Int32("refcon");
                                 else if (k == "items") itemsID = r.Int16("items");
                                 else if (k == "title") title = r.PString("title");
                                 else if (k == "position") position = r.UInt16("position");
                             });
    // ForEachField only rejects unknown and repeated keywords, so the mandatory ones are checked
    // here, after the walk, against the list it returned.
    Require(body, seen, {"bounds", "items"});
    ByteWriter w;
    w.Rect(bounds.top, bounds.left, bounds.bottom, bounds.right);
    w.I16(procID);
    w.U8(visible ? 1 : 0);
    // Pad byte after the one-byte visible flag; the pad at 76 does the same for goAway.
    w.U8(0);
    w.U8(goAway ? 1 : 0);
    w.U8(0);
    w.I32(refCon);
    w.I16(itemsID);
    w.PString(title);
    // The title's length varies, so the offset is aligned to 2 before the 16-bit position is
    // written.
    w.PadTo(2);
    // Unlike ALRT, a dialog always carries position, written as 0 when the body does not give it.
    w.U16(position);
    return std::move(w.bytes());
}

std::vector<uint8_t> EncodeAlert(const Body &body)
{
    RectValue bounds;
    int16_t itemsID = 0;
    // When the body has no stages line, stages is written as 0x5555.
    uint16_t stages = 0x5555, position = 0;
    auto seen = ForEachField(body, {"bounds", "items", "stages", "position"}, {}, [&](const std::string &k, LineReader &r) {
        if (k == "bounds") bounds = r.Rect("bounds");
        else if (k == "items") itemsID = r.Int16("items");
        else if (k == "stages") stages = r.UInt16("stages");
        else if (k == "position") position = r.UInt16("position");
    });
    Require(body, seen, {"bounds", "items"});
    ByteWriter w;
    w.Rect(bounds.top, bounds.left, bounds.bottom, bounds.right);
    w.I16(itemsID);
    w.U16(stages);
    // Position is appended only when a position line appeared. The test is on the seen list, not
    // on the value, so "position 0" still adds two bytes while an omitted position adds none.
    if (std::find(seen.begin(), seen.end(), "position") != seen.end()) w.U16(position);
    return std::move(w.bytes());
}

namespace {

// What follows an item's type byte: a string, a length-prefixed resource id, an empty data byte,
// or help data.
enum ItemShape { kText, kResourceID, kNoData, kHelp };

struct ItemKind {
    const char *name;
    uint8_t code;
    ItemShape shape;
};

// Maps each kind word in the source to its type byte and data shape; the lookup at 140 compares
// names one by one.
constexpr ItemKind kItemKinds[] = {
    {"user", 0, kNoData},      {"help", 1, kHelp},       {"button", 4, kText}, {"check", 5, kText},
    {"radio", 6, kText},       {"control", 7, kResourceID}, {"static", 8, kText}, {"edit", 16, kText},
    {"icon", 32, kResourceID}, {"picture", 64, kResourceID},
};

// ORed into the type byte of a disabled item; for example, a disabled button writes 4 | 0x80 =
// 0x84.
constexpr uint8_t kItemDisabled = 0x80;

// Help item data: the kind of help resource (1 'hdlg', 2 'hrct', 8 'hdlg'
// appended after a given item) and its id, plus the item offset when appended.
constexpr int16_t kHelpDialog = 1, kHelpRects = 2, kHelpAppendDialog = 8;

}  // namespace

// Each body line is one item: "kind number rect R [text] [options]". This encoder parses the lines
// itself rather than through ForEachField, because items repeat and lead with a kind word instead
// of a field keyword.
std::vector<uint8_t> EncodeItemList(const Body &body)
{
    // The item count is stored minus one in an int16, so 32768 items store 32767, the largest
    // value that fits.
    if (body.lines.size() > 0x8000) body.Fail("an item list holds at most 32768 items");
    ByteWriter w;
    // An empty body stores -1 here, which means zero items.
    w.I16(int16_t(int(body.lines.size()) - 1));
    int number = 0;
    for (const Line &line : body.lines) {
        ++number;
        LineReader r(line);
        const std::string kindName = r.Word("an item kind");
        const ItemKind *kind = nullptr;
        for (const ItemKind &k : kItemKinds)
            if (kindName == k.name) kind = &k;
        if (!kind)
            r.Fail("unknown item kind '" + kindName +
                   "' (expected button, check, radio, control, static, edit, icon, picture, user or help)");
        const int64_t given = r.Ranged(1, 0x8000, "item number");
        // Item numbers must run 1, 2, 3, … in source order. The number only checks the order; it
        // does not choose where the item goes.
        if (given != number)
            r.Fail("item number " + std::to_string(given) + " out of order: this is item " + std::to_string(number));
        if (!r.TakeWord("rect")) r.Fail("expected 'rect' and the item's rectangle after the item number");
        const RectValue rect = r.Rect("rect");

        bool disabled = false, haveText = false, haveID = false, haveHelp = false;
        std::string text;
        int16_t resourceID = 0;
        ByteWriter helpData;
        // After the rect, text and options may come in any order until the line ends. A quoted
        // string is always taken as the item's text, and only text-shaped kinds accept one.
        while (!r.AtEnd()) {
            if (r.PeekIs(TokenKind::string)) {
                if (kind->shape != kText) r.Fail("a " + kindName + " item has no text");
                if (haveText) r.Fail("the item's text is given twice");
                text = r.PString("the item's text");
                haveText = true;
                continue;
            }
            const std::string option = r.Word("an item option");
            if (option == "disabled" || option == "enabled") {
                // Disabled and enabled may both appear; the last one on the line wins.
                disabled = option == "disabled";
            } else if (option == "id") {
                if (kind->shape != kResourceID) r.Fail("a " + kindName + " item takes no resource id");
                if (haveID) r.Fail("the item's id is given twice");
                resourceID = r.Int16("id");
                haveID = true;
            } else if (kind->shape == kHelp && (option == "hdlg" || option == "hrct" || option == "appendhdlg")) {
                if (haveHelp) r.Fail("the help item's resource is given twice");
                haveHelp = true;
                // The help data holds the help kind and the resource id, plus the item offset for
                // appendhdlg, all as 16-bit values.
                helpData.I16(option == "hdlg" ? kHelpDialog : option == "hrct" ? kHelpRects : kHelpAppendDialog);
                helpData.I16(r.Int16(option + " id"));
                if (option == "appendhdlg") helpData.I16(r.Int16("item offset"));
            } else {
                r.Fail("unknown item option '" + option + "'");
            }
        }
        // The requirements are checked only after every option is read, since id or the help
        // resource may come anywhere on the line.
        if (kind->shape == kResourceID && !haveID) r.Fail("a " + kindName + " item needs 'id N'");
        if (kind->shape == kHelp && !haveHelp) r.Fail("a help item needs 'hdlg ID', 'hrct ID' or 'appendhdlg ID ITEM'");

        // Four zero bytes start every item.
        w.U32(0);  // placeholder for the item's handle or procedure
        w.Rect(rect.top, rect.left, rect.bottom, rect.right);
        w.U8(uint8_t(kind->code | (disabled ? kItemDisabled : 0)));
        switch (kind->shape) {
        case kText: w.PString(text); break;
        case kResourceID:
            // A resource id is stored with a length byte of 2 ahead of the 16-bit id.
            w.U8(2);
            w.I16(resourceID);
            break;
        case kNoData: w.U8(0); break;
        case kHelp:
            // The length byte counts the help data: two 16-bit values for hdlg or hrct, three for
            // appendhdlg.
            w.U8(uint8_t(helpData.size()));
            w.Raw(helpData.bytes());
            break;
        }
        // Pads after each item so the next item starts at an even offset, whatever the length of
        // the text.
        w.PadTo(2);
    }
    return std::move(w.bytes());
}

}  // namespace rezc
