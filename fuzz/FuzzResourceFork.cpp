// The resource-fork and AppleDouble parsers on arbitrary bytes.
#include <cstdint>
#include <string>

#include "ridedu/resources/AppleDouble.h"
#include "ridedu/resources/ResourceFork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ridedu::rsrc::ResourceFile file;
    std::string error;
    if (ridedu::rsrc::ParseResourceFork(data, size, file, &error) == ridedu::rsrc::ParseStatus::ok) {
        // A fork that parses serializes and parses again to the same resources.
        std::vector<uint8_t> again = ridedu::rsrc::SerializeResourceFork(file, &error);
        if (!again.empty()) {
            ridedu::rsrc::ResourceFile second;
            if (ridedu::rsrc::ParseResourceFork(again.data(), again.size(), second, &error) !=
                ridedu::rsrc::ParseStatus::ok)
                __builtin_trap();
            if (second.resources.size() != file.resources.size()) __builtin_trap();
        }
    }
    ridedu::appledouble::AppleDoubleFile ad;
    ridedu::appledouble::ParseAppleDouble(data, size, ad, &error);
    return 0;
}
