/*
 * Turns a module's settings description text into a declaration the host can use, and finds that
 * text in the module's resource file. Parse reads the text line by line. It keeps names, units and
 * choice lists in deques whose elements never move, so each field record can point into them. The
 * declaration's field pointer and count are set only once the last field is added. The other
 * methods read, describe or set one field at a time in a byte record, which must be of the
 * declared size.
 */
#include "harness/SettingsDescription.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ridedu/resources/ResourceFork.h"

namespace lghost {

namespace {

// The four characters packed high byte first into the 32-bit code that each resource's type is
// compared against.
constexpr uint32_t kDescriptionType = ('p' << 24) | ('h' << 16) | ('S' << 8) | 'D';
constexpr int16_t kDescriptionID = 0;
// Caps both the record size and every field offset at 1 MiB.
constexpr uint32_t kMaxRecordSize = 1 << 20;

// Base-10 whole number with nothing after it: "12" gives 12, while "12x", "" and values past the
// long long range give false and leave v unchanged.
bool ParseInt(const std::string &text, int64_t &v)
{
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    long long n = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE) return false;
    v = n;
    return true;
}

bool ParseType(const std::string &text, lgsettings::FieldType &t)
{
    using lgsettings::FieldType;
    // Only the six integer types are accepted, each by the name TypeName gives it.
    for (FieldType c : {FieldType::int8, FieldType::uint8, FieldType::int16, FieldType::uint16, FieldType::int32,
                        FieldType::uint32})
        if (text == lgsettings::TypeName(c)) {
            t = c;
            return true;
        }
    return false;
}

bool ParseFlags(const std::string &text, uint8_t &flags)
{
    flags = 0;
    if (text == "-") return true;
    std::stringstream ss(text);
    std::string word;
    // Comma-separated words each add one flag, e.g. "internal,random"; an unknown or empty word
    // (as in "internal,,random") makes the whole text unreadable.
    while (std::getline(ss, word, ',')) {
        if (word == "internal")
            flags |= lgsettings::kFieldInternal;
        else if (word == "random")
            flags |= lgsettings::kFieldRandomDefault;
        else if (word == "nearest")
            flags |= lgsettings::kChoiceNearest;
        else
            return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<SettingsDescription> SettingsDescription::Parse(const std::string &text, std::string &error)
{
    auto d = std::make_unique<SettingsDescription>();
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    bool haveRecord = false;
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream words(line);
        std::string keyword;
        // Blank lines and lines whose first word starts with '#' are skipped, but lineNo still
        // counts them, so messages name the line as it stands in the text.
        if (!(words >> keyword) || keyword[0] == '#') continue;
        const std::string where = "settings description, line " + std::to_string(lineNo) + ": ";
        if (keyword == "record") {
            int64_t size = 0;
            std::string sizeText;
            words >> sizeText;
            // A second record line, a missing or unreadable size, or a size outside 0 to 1 MiB is
            // refused.
            if (haveRecord || !ParseInt(sizeText, size) || size < 0 || size > kMaxRecordSize) {
                error = where + "expected one 'record SIZE'";
                return nullptr;
            }
            d->decl_.size = uint32_t(size);
            haveRecord = true;
            continue;
        }
        std::string name, type, offset, min, max, def, flags, unit;
        // Any keyword other than record must be field followed by all eight words; any words after
        // them are choices.
        if (keyword != "field" || !(words >> name >> type >> offset >> min >> max >> def >> flags >> unit)) {
            error = where + "expected 'field NAME TYPE OFFSET MIN MAX DEFAULT FLAGS UNIT [CHOICE=VALUE ...]'";
            return nullptr;
        }
        lgsettings::Field f{};
        int64_t off = 0;
        // The offset is checked only against the size cap here; overlap and fit within the record
        // are left to Valid below.
        if (!ParseType(type, f.type) || !ParseInt(offset, off) || off < 0 || off > kMaxRecordSize ||
            !ParseInt(min, f.min) || !ParseInt(max, f.max) || !ParseInt(def, f.defaultValue) ||
            !ParseFlags(flags, f.flags)) {
            error = where + "a type, number or flag that cannot be read";
            return nullptr;
        }
        f.offset = uint32_t(off);
        // strings_ is a deque, so adding later strings does not move earlier ones, and these c_str
        // pointers stay valid for the description's life.
        f.name = d->strings_.emplace_back(name).c_str();
        f.unit = d->strings_.emplace_back(unit == "-" ? "" : unit).c_str();
        // Each field gets its own choice vector, even an empty one, held in a deque so that the
        // vector itself never moves.
        std::vector<lgsettings::Choice> &choices = d->choices_.emplace_back();
        std::string choice;
        while (words >> choice) {
            auto eq = choice.find('=');
            int64_t v = 0;
            // Splits at the first '=': "sine=0" names the choice sine with value 0. The value must
            // fit in int32.
            if (eq == std::string::npos || !ParseInt(choice.substr(eq + 1), v) || v < INT32_MIN || v > INT32_MAX) {
                error = where + "expected CHOICE=VALUE, not '" + choice + "'";
                return nullptr;
            }
            choices.push_back({d->strings_.emplace_back(choice.substr(0, eq)).c_str(), int32_t(v)});
        }
        f.choices = choices.empty() ? nullptr : choices.data();
        f.choiceCount = choices.size();
        d->fields_.push_back(f);
    }
    // Set only now, after the last push_back, since fields_ may reallocate while it grows.
    d->decl_.fields = d->fields_.data();
    d->decl_.count = d->fields_.size();
    // Checked after the loop, so the record line may come before or after the fields.
    if (!haveRecord) {
        error = "settings description: no 'record SIZE' line";
        return nullptr;
    }
    if (!lgsettings::Valid(d->decl_)) {
        error = "settings description: fields that overlap, leave the record, or have defaults out of range";
        return nullptr;
    }
    return d;
}

std::vector<uint8_t> SettingsDescription::defaults(int64_t fresh) const
{
    // Zero-filled to the declared size first; a size of 0 gives an empty vector and Defaults is
    // not called.
    std::vector<uint8_t> bytes(decl_.size);
    if (!bytes.empty()) lgsettings::Defaults(decl_, bytes.data(), fresh);
    return bytes;
}

int64_t SettingsDescription::Stored(const lgsettings::Field &f, const std::vector<uint8_t> &record)
{
    // Reads at the field's offset, so the record must reach past it by the field's width.
    return lgsettings::LoadValue(f.type, record.data() + f.offset);
}

std::string SettingsDescription::ValueText(const lgsettings::Field &f, int64_t v)
{
    // The first choice whose value matches gives its name; with no choices or no match, e.g. 7,
    // the result is the decimal "7".
    for (size_t i = 0; i < f.choiceCount; ++i)
        if (f.choices[i].value == v) return f.choices[i].name;
    return std::to_string(v);
}

std::string SettingsDescription::RangeText(const lgsettings::Field &f)
{
    if (f.choiceCount) {
        std::string out;
        // Choice names joined by '|', e.g. "sine|triangle"; min, max and unit are not shown for
        // such fields.
        for (size_t i = 0; i < f.choiceCount; ++i) out += (i ? "|" : "") + std::string(f.choices[i].name);
        return out;
    }
    std::string out = std::to_string(f.min) + ".." + std::to_string(f.max);
    if (f.unit && *f.unit) out += std::string(" ") + f.unit;
    return out;
}

bool SettingsDescription::assign(const std::string &assignment, std::vector<uint8_t> &record, std::string &error) const
{
    // Splits at the first '=', so "a=b=c" names a with the value "b=c"; an empty name is refused.
    const auto eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0) {
        error = "--set: expected NAME=VALUE, not '" + assignment + "'";
        return false;
    }
    const std::string name = assignment.substr(0, eq), text = assignment.substr(eq + 1);
    const lgsettings::Field *f = find(name);
    // Internal fields are refused just like unknown names, and the message lists every
    // non-internal field name.
    if (!f || (f->flags & lgsettings::kFieldInternal)) {
        std::string names;
        for (const auto &g : fields_)
            if (!(g.flags & lgsettings::kFieldInternal)) names += (names.empty() ? "" : ", ") + std::string(g.name);
        error = "--set: " + std::string(f ? "'" + name + "' is the module's own state, not a setting"
                                          : "no setting named '" + name + "'") +
                " (settings: " + (names.empty() ? "none" : names) + ")";
        return false;
    }
    int64_t v = 0;
    // A field with choices takes only a choice's name, never its number, and no range check
    // applies; other fields take a whole number within min..max.
    if (f->choiceCount) {
        bool found = false;
        for (size_t i = 0; i < f->choiceCount && !found; ++i)
            if (text == f->choices[i].name) {
                v = f->choices[i].value;
                found = true;
            }
        if (!found) {
            error = "--set: " + name + " is one of " + RangeText(*f) + ", not '" + text + "'";
            return false;
        }
    } else if (!ParseInt(text, v)) {
        error = "--set: " + name + ": '" + text + "' is not a whole number";
        return false;
    } else if (v < f->min || v > f->max) {
        error = "--set: " + name + "=" + text + " is out of range (" + std::to_string(f->min) + " to " +
                std::to_string(f->max) + ")";
        return false;
    }
    // Writes at the field's offset; the record's length is taken to be the declared size.
    lgsettings::StoreValue(f->type, record.data() + f->offset, v);
    return true;
}

std::unique_ptr<SettingsDescription> ReadSettingsDescription(const ModuleDescription &module, std::string &error)
{
    // Cleared first, so an empty message tells the caller the module has no settings.
    error.clear();
    // No resource path, or a file that cannot be opened, means no settings rather than an error.
    if (module.resourcePath.empty()) return nullptr;
    std::ifstream in(module.resourcePath, std::ios::binary);
    if (!in) return nullptr;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ridedu::rsrc::ResourceFile fork;
    std::string why;
    if (ridedu::rsrc::ParseResourceFork(bytes.data(), bytes.size(), fork, &why) != ridedu::rsrc::ParseStatus::ok) {
        error = "cannot read the resources of " + module.name + " ('" + module.resourcePath + "'): " + why;
        return nullptr;
    }
    // Only the first resource with this type and ID is parsed; a parse message is prefixed with
    // the module name.
    for (const auto &r : fork.resources)
        if (r.type == kDescriptionType && r.id == kDescriptionID) {
            auto d = SettingsDescription::Parse(std::string(r.data.begin(), r.data.end()), error);
            if (!d) error = module.name + ": " + error;
            return d;
        }
    // A readable resource file without the description: no settings, and error stays empty.
    return nullptr;
}

}  // namespace lghost
