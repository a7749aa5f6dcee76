// A module's settings record as its resource file describes it ('phSD' 0,
// written by the build from the module's declaration): the host lists the
// fields, sets them by name, makes the defaults and checks a stored
// record's size with it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "harness/ModuleLoader.h"
#include "protocol/SettingsDeclaration.h"

namespace lghost {

class SettingsDescription {
public:
    SettingsDescription() = default;
    SettingsDescription(const SettingsDescription &) = delete;
    SettingsDescription &operator=(const SettingsDescription &) = delete;

    // Parses the description text; null with a message when it is malformed
    // or describes a record that cannot be right.
    static std::unique_ptr<SettingsDescription> Parse(const std::string &text, std::string &error);

    const lgsettings::Declaration &declaration() const { return decl_; }
    uint32_t size() const { return decl_.size; }
    const std::vector<lgsettings::Field> &fields() const { return fields_; }
    const lgsettings::Field *find(const std::string &name) const { return lgsettings::FindField(decl_, name); }

    // The declared defaults; `fresh` for fields whose default is a fresh value.
    std::vector<uint8_t> defaults(int64_t fresh) const;
    // A field's value in a record of the declared size, as stored.
    static int64_t Stored(const lgsettings::Field &f, const std::vector<uint8_t> &record);
    // A value as a user writes it: a choice's name, or the number.
    static std::string ValueText(const lgsettings::Field &f, int64_t v);
    // What a field takes: "-999..999 degrees" or "sine|triangle|square".
    static std::string RangeText(const lgsettings::Field &f);

    // Applies "NAME=VALUE" to a record of the declared size; false with a
    // message (naming the range or the choices) when the name is unknown or
    // internal, or the value does not fit.
    bool assign(const std::string &assignment, std::vector<uint8_t> &record, std::string &error) const;

private:
    lgsettings::Declaration decl_{};
    std::vector<lgsettings::Field> fields_;
    std::deque<std::string> strings_;                   // names and units the fields point into
    std::deque<std::vector<lgsettings::Choice>> choices_;
};

// The description in a module's resource file: null without an error when
// the module declares no settings (no resource file, or no 'phSD' 0); null
// with a message when the resource file or the description is damaged.
std::unique_ptr<SettingsDescription> ReadSettingsDescription(const ModuleDescription &module, std::string &error);

}  // namespace lghost
