// Loading libprestart.so runs the host layer's set-up exactly once.
#include <dlfcn.h>

#include <gtest/gtest.h>

// Stands in for libridedu's set-up routine: exported from this program, it
// is the definition the library binds to when loaded.
static int gPreInitCalls = 0;
extern "C" __attribute__((visibility("default"))) void ql_ridedu_pre_init(void)
{
    ++gPreInitCalls;
}

namespace {

// The class's members, reached as the host would through the symbol table
// (the test does not link the library).
using MemberProc = void (*)(void *self);

TEST(Prestart, LoadingCallsTheSetUpOnceWhateverIsConstructedAfter)
{
    ASSERT_EQ(gPreInitCalls, 0);
    void *lib = dlopen(PRESTART_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_EQ(gPreInitCalls, 1);

    auto construct = reinterpret_cast<MemberProc>(dlsym(lib, "_ZN9TPrestartC1Ev"));
    auto destroy = reinterpret_cast<MemberProc>(dlsym(lib, "_ZN9TPrestartD1Ev"));
    ASSERT_NE(construct, nullptr);
    ASSERT_NE(destroy, nullptr);
    EXPECT_NE(dlsym(lib, "_ZN9TPrestart8PrestartE"), nullptr);

    alignas(16) unsigned char second[16];
    construct(second);
    EXPECT_EQ(gPreInitCalls, 1);
    destroy(second);

    // Loading it again while loaded runs no initialiser.
    void *again = dlopen(PRESTART_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_EQ(again, lib);
    dlclose(again);
    EXPECT_EQ(gPreInitCalls, 1);

    EXPECT_EQ(dlclose(lib), 0);
    EXPECT_EQ(gPreInitCalls, 1);
}

}  // namespace
