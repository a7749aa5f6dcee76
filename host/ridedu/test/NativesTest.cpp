// The natives that need no X: the Pascal-to-C copy and the idempotent set-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ridedu/events/EventSource.h"
#include "ridedu/os/Natives.h"
#include "ridedu/events/Script.h"

namespace {

TEST(Natives, PasstrCopiesThePascalString)
{
    std::string full(255, 'x');
    full[0] = 'a';
    full[254] = 'z';
    struct Case {
        std::string pascal;  // length byte included
        std::string want;
    };
    const Case cases[] = {
        {std::string("\x05hello", 6), "hello"},
        {std::string("\x00", 1), ""},
        {std::string(1, char(255)) + full, full},
        {std::string("\x03" "a\0b", 4), "a"},  // a NUL ends the C string
        {std::string("\x02\xA5\x8E", 3), "\xA5\x8E"},  // Mac Roman bytes are kept as they are
    };
    for (const Case &c : cases) {
        char out[256];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(ql_ridedu_passtr(reinterpret_cast<const unsigned char *>(c.pascal.data()), out), out);
        EXPECT_EQ(std::string(out), c.want);
        // Nothing is written past the terminator.
        const size_t n = uint8_t(c.pascal[0]);
        if (n + 1 < sizeof out) {
            EXPECT_EQ(out[n + 1], '#');
        }
    }
    char out[4] = "abc";
    EXPECT_STREQ(ql_ridedu_passtr(nullptr, out), "");
    EXPECT_EQ(ql_ridedu_passtr(reinterpret_cast<const unsigned char *>("\x01q"), nullptr), nullptr);
}

TEST(Natives, PreInitKeepsTheHostsEventSource)
{
    auto source = std::make_shared<ridedu::script::ScriptSource>(std::vector<ridedu::script::Step>{}, "test");
    ridedu::events::SetEventSource(source);
    ql_ridedu_pre_init();
    ql_ridedu_pre_init();
    EXPECT_EQ(ridedu::events::SourcePointer(), source);
}

}  // namespace
