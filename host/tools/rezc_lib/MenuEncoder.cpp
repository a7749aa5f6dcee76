// 'MENU': a menu with its items.
#include <cstdio>

#include "rezc_lib/RezError.h"

#include "rezc_lib/ByteWriter.h"
#include "rezc_lib/Encoders.h"

namespace rezc {

namespace {

// Maps a style name to its bit in the item's style byte; "plain" has bit 0, so naming it adds
// nothing.
struct StyleBit {
    const char *name;
    uint8_t bit;
};
constexpr StyleBit kStyles[] = {
    {"plain", 0},      {"bold", 0x01},     {"italic", 0x02},   {"underline", 0x04},
    {"outline", 0x08}, {"shadow", 0x10},   {"condense", 0x20}, {"extend", 0x40},
};

// Returns -1 for a name that is not a style, which both rejects unknown styles and ends a style
// list.
int StyleBitOf(const std::string &name)
{
    for (const StyleBit &s : kStyles)
        if (name == s.name) return s.bit;
    return -1;
}

// A one-byte character: a one-character string or word, or a hex code.
uint8_t CharacterByte(LineReader &r, const std::string &what, bool isMark)
{
    // Tried in order: a one-character string or word, then the mark names (only for marks), then a
    // hex byte. A decimal integer is rejected, because "1" could mean the character or the byte.
    const Token &t = r.Next(what);
    if ((t.kind == TokenKind::string || t.kind == TokenKind::word) && t.text.size() == 1) return uint8_t(t.text[0]);
    if (t.kind == TokenKind::word && isMark) {
        if (t.text == "none") return 0;
        if (t.text == "check") return 0x12;
        if (t.text == "diamond") return 0x13;
        if (t.text == "bullet") return 0xA5;
    }
    if (t.kind == TokenKind::integer && t.hex && t.value >= 0 && t.value <= 0xFF) return uint8_t(t.value);
    if (t.kind == TokenKind::integer && !t.hex) {
        char code[8];
        // The suggested hex code is the low byte of the decimal value, for example key 1 suggests
        // 0x01.
        std::snprintf(code, sizeof code, "0x%02X", unsigned(t.value & 0xFF));
        r.Fail(what + " " + t.text + " is ambiguous: write \"" + t.text + "\" for the character, or a hex code such as " +
               code + " for a byte value");
    }
    r.Fail("expected " + what + " (one character in quotes, or a hex code), found " + Describe(t));
}

// The line field keeps the source line number so that EncodeMenu can report an item that cannot be
// disabled.
struct MenuItem {
    std::string text;
    bool disabled = false;
    uint8_t icon = 0, key = 0, mark = 0, style = 0;
    int line = 0;
};

MenuItem ReadItem(LineReader &r)
{
    MenuItem item;
    item.line = r.line().number;
    item.text = r.PString("the item's text");
    // Rejected because the encoded item list ends with a zero length byte, which an empty item
    // text would imitate.
    if (item.text.empty()) r.Fail("a menu item's text cannot be empty: an empty string ends the item list");
    bool haveKey = false, haveMark = false, haveSubmenu = false;
    // Options may come in any order. Repeating disabled/enabled or icon keeps the last one, while
    // mark, key and submenu conflict with each other.
    while (!r.AtEnd()) {
        const std::string option = r.Word("an item option");
        if (option == "disabled" || option == "enabled") {
            item.disabled = option == "disabled";
        } else if (option == "mark") {
            if (haveMark || haveSubmenu) r.Fail("the item's mark is given twice (a submenu uses the mark byte)");
            item.mark = CharacterByte(r, "mark", true);
            haveMark = true;
        } else if (option == "key") {
            if (haveKey || haveSubmenu) r.Fail("the item's key is given twice (a submenu uses the key byte)");
            item.key = CharacterByte(r, "key", false);
            haveKey = true;
        } else if (option == "icon") {
            item.icon = r.UInt8("icon");
        } else if (option == "submenu") {
            if (haveKey || haveMark || haveSubmenu)
                r.Fail("a submenu item uses the key and mark bytes; give neither with it");
            // A submenu item stores 0x1B in the key byte and the submenu id in the mark byte,
            // which is why the id must fit 1 to 255.
            item.key = 0x1B;
            item.mark = uint8_t(r.Ranged(1, 255, "submenu id"));
            haveSubmenu = true;
        } else if (option == "style") {
            // Style names may be separated by commas or by spaces. The loop continues after a
            // comma (which then requires another name) or before a word that is a known style. It
            // stops at any other token, so a following option such as "disabled" is left for the
            // outer loop.
            for (;;) {
                const std::string name = r.Word("a style (plain, bold, italic, underline, outline, shadow, condense, extend)");
                const int bit = StyleBitOf(name);
                if (bit < 0) r.Fail("unknown style '" + name + "'");
                item.style = uint8_t(item.style | bit);
                if (r.PeekIs(TokenKind::comma)) {
                    r.Next("','");
                    continue;
                }
                if (r.PeekIs(TokenKind::word) && StyleBitOf(r.Peek().text) >= 0) continue;
                break;
            }
        } else {
            r.Fail("unknown menu item option '" + option + "' (expected disabled, mark, key, icon, style or submenu)");
        }
    }
    return item;
}

}  // namespace

std::vector<uint8_t> EncodeMenu(const Body &body)
{
    // The resource's own id is the default menu id, which an "id" field can override.
    int16_t menuID = body.id, width = 0, height = 0, procID = 0;
    bool enabled = true;
    std::string title;
    std::vector<MenuItem> items;
    ForEachField(body, {"id", "title", "width", "height", "procid", "enabled", "item", "separator"},
                 {"item", "separator"}, [&](const std::string &k, LineReader &r) {
                     if (k == "id") menuID = r.Int16("id");
                     else if (k == "title") title = r.TakeWord("apple") ? std::string("\x14") : r.PString("title");
                     else if (k == "width") width = r.Int16("width");
                     else if (k == "height") height = r.Int16("height");
                     else if (k == "procid") procID = r.Int16("procid");
                     else if (k == "enabled") enabled = r.Bool("enabled");
                     else if (k == "item") items.push_back(ReadItem(r));
                     else if (k == "separator") {
                         MenuItem sep;
                         sep.text = "-";
                         sep.disabled = true;
                         sep.line = r.line().number;
                         items.push_back(sep);
                     }
                 });

    // Bit 0 enables the menu, bit n item n; items past 31 are always enabled.
    uint32_t flags = 0xFFFFFFFFu;
    if (!enabled) flags &= ~1u;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].disabled) continue;
        // Index 31 is the 32nd item, whose bit would be 32 and does not exist; a disabled
        // separator there is skipped silently, and any other disabled item is an error.
        if (i + 1 > 31) {
            if (items[i].text == "-") continue;  // a separator past 31 cannot be chosen anyway
            throw RezError(body.file, items[i].line,
                           "item " + std::to_string(i + 1) + " cannot be disabled: the enable flags cover items 1 to 31");
        }
        flags &= ~(1u << (i + 1));
    }

    // Layout: id, width, height, procID, a zero word, the flags, the title, then each item's text
    // with icon, key, mark and style bytes, and a final zero byte that ends the list.
    ByteWriter w;
    w.I16(menuID);
    w.I16(width);
    w.I16(height);
    w.I16(procID);
    w.I16(0);  // filler
    w.U32(flags);
    w.PString(title);
    for (const MenuItem &item : items) {
        w.PString(item.text);
        w.U8(item.icon);
        w.U8(item.key);
        w.U8(item.mark);
        w.U8(item.style);
    }
    w.U8(0);
    return std::move(w.bytes());
}

}  // namespace rezc
