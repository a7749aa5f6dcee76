// The settings description a module's resource file carries, on arbitrary
// bytes: a description that parses describes a record whose defaults,
// listing and assignments stay inside it.
#include <cstdint>
#include <string>

#include "harness/SettingsDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string error;
    auto d = lghost::SettingsDescription::Parse(std::string(reinterpret_cast<const char *>(data), size), error);
    if (!d) return 0;
    std::vector<uint8_t> record = d->defaults(12345);
    if (record.size() != d->size()) __builtin_trap();
    for (const auto &f : d->fields()) {
        const int64_t v = lghost::SettingsDescription::Stored(f, record);
        lghost::SettingsDescription::ValueText(f, v);
        lghost::SettingsDescription::RangeText(f);
        d->assign(std::string(f.name) + "=" + std::to_string(f.max), record, error);
        if (f.choiceCount) d->assign(std::string(f.name) + "=" + f.choices[0].name, record, error);
    }
    if (record.size() != d->size()) __builtin_trap();
    return 0;
}
