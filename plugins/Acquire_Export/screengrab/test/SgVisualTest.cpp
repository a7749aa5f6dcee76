// The visual helpers over synthetic "SERVER_OVERLAY_VISUALS" properties on
// the root of an 8-bit server: the visual each plane kind gets, or the
// message on the error output.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

#include "SgVisual.h"
#include "testsupport/XtDrive.h"

namespace {

// Each test gets its own 8-bit, 64 x 48 Xvfb server whose default visual is PseudoColor; without
// Xvfb the test is skipped.
class SgVisual : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!xtdrive::Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        server_ = std::make_unique<xtdrive::Xvfb>(8, 64, 48);
        ASSERT_FALSE(server_->Name().empty()) << server_->Error();
        d_ = XOpenDisplay(server_->Name().c_str());
        ASSERT_NE(d_, nullptr);
        // The default visual's id, which the property entries below name.
        pseudo_ = XVisualIDFromVisual(DefaultVisual(d_, 0));
        ASSERT_EQ(DefaultVisual(d_, 0)->c_class, PseudoColor);
    }
    void TearDown() override
    {
        if (d_) XCloseDisplay(d_);
    }
    // The property as these 32-bit values; none at all when `values` is null.
    void SetProperty(const std::vector<long> *values)
    {
        // Xlib takes format-32 data as longs, so the vector's elements are passed as they are and
        // its size is the item count. A null vector deletes the property instead, for the
        // no-property cases.
        const Atom atom = XInternAtom(d_, "SERVER_OVERLAY_VISUALS", False);
        if (!values) XDeleteProperty(d_, RootWindow(d_, 0), atom);
        else
            XChangeProperty(d_, RootWindow(d_, 0), atom, atom, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(values->data()), int(values->size()));
        // Waits until the server has applied the change before the helpers read it.
        XSync(d_, False);
    }
    std::unique_ptr<xtdrive::Xvfb> server_;
    Display *d_ = nullptr;
    long pseudo_ = 0;
};

TEST_F(SgVisual, PlaneKindsFromTheProperty)
{
    const long P = pseudo_;
    // Worked cases: a layer of 0xFFFFFFFF reads back as -1, an underlay. {P,1,3,1,P} has five
    // items, so one whole entry is used and the fifth is dropped. {P,0,0} has no whole entry, so P
    // stays normal and no overlay is found.
    struct Case {
        const char *name;
        bool present;
        std::vector<long> values;
        const char *kind;
        bool found;
        long transparentType, transparentValue;
    } cases[] = {
        {"no property: no overlay", false, {}, "OVERLAY", false, 0, 0},
        {"no property: the default visual is normal", false, {}, "NORMAL", true, 0, 0},
        {"overlay layer 1", true, {P, 0, 0, 1}, "OVERLAY", true, 0, 0},
        {"overlay layer 1 is no pop-up", true, {P, 0, 0, 1}, "POPUP", false, 0, 0},
        {"overlay layer 1 leaves no normal PseudoColor", true, {P, 0, 0, 1}, "NORMAL", false, 0, 0},
        {"pop-up layer 2", true, {P, 0, 0, 2}, "POPUP", true, 0, 0},
        {"underlay", true, {P, 0, 0, 0xFFFFFFFFl}, "UNDERLAY", true, 0, 0},
        {"transparent pixel", true, {P, 1, 7, 1}, "OVERLAY", true, 1, 7},
        {"an unknown visual id is left out", true, {0x7FFF, 0, 0, 1}, "OVERLAY", false, 0, 0},
        {"truncated: the whole entry counts", true, {P, 1, 3, 1, P}, "OVERLAY", true, 1, 3},
        {"truncated: no whole entry", true, {P, 0, 0}, "OVERLAY", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets or deletes the property, asks for a PseudoColor visual of the case's
        // kind, and checks either the visual or the message.
        SetProperty(c.present ? &c.values : nullptr);
        testing::internal::CaptureStderr();
        Visual *v = SG_getVisual(d_, 0, PseudoColor, c.kind);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.found) {
            ASSERT_NE(v, nullptr);
            // Every found case expects P itself.
            EXPECT_EQ(long(XVisualIDFromVisual(v)), P);
            EXPECT_EQ(err, "");
            // Transparency is read back through SG_listVisuals, since SG_getVisual returns only
            // the Visual.
            for (const SG_VisualInfo &i : SG_listVisuals(d_, 0))
                if (long(i.info.visualid) == P) {
                    EXPECT_EQ(i.transparentType, c.transparentType);
                    EXPECT_EQ(i.transparentValue, c.transparentValue);
                }
        } else {
            EXPECT_EQ(v, nullptr);
            EXPECT_EQ(err, "matching visual NOT found\n");
        }
    }
}

TEST_F(SgVisual, DepthColormapAndDrawable)
{
    // Makes P an overlay, which on this server has depth 8.
    const std::vector<long> overlay = {pseudo_, 0, 0, 1};
    SetProperty(&overlay);
    EXPECT_EQ(SG_getDefaultDepth(d_, 0, PseudoColor, "OVERLAY"), 8);
    // The default visual's colormap is the default one.
    Visual *v = SG_getVisual(d_, 0, PseudoColor, "OVERLAY");
    // P is the default visual, so the default colormap comes back unchanged.
    const Colormap map = SG_getDefaultColormap(d_, 0, v);
    EXPECT_EQ(map, DefaultColormap(d_, 0));
    // A window of depth 8 matches P, so it is created; it is destroyed right after.
    const Window w = SG_getDefaultDrawable(d_, 0, v, 8, map);
    EXPECT_NE(w, Window(None));
    if (w != None) XDestroyWindow(d_, w);
    // Another visual of the screen gets a colormap of its own.
    Visual *grey = SG_getVisual(d_, 0, GrayScale, "NORMAL");
    ASSERT_NE(grey, nullptr);
    // A GrayScale visual is not the default, so it gets a new colormap, which the test frees.
    const Colormap greyMap = SG_getDefaultColormap(d_, 0, grey);
    EXPECT_NE(greyMap, Colormap(None));
    EXPECT_NE(greyMap, DefaultColormap(d_, 0));
    if (greyMap != None) XFreeColormap(d_, greyMap);

    // Each failure case captures the error output around one call and returns it, for comparison
    // with the messages in the order they are written.
    struct Case {
        const char *name;
        std::string (*run)(Display *);
        const char *message;
    } failures[] = {
        {"no visual of the class and plane",
         [](Display *d) {
             testing::internal::CaptureStderr();
             // There is no PseudoColor pop-up: SG_findVisual's message comes first, then
             // SG_getDefaultDepth's.
             EXPECT_EQ(SG_getDefaultDepth(d, 0, PseudoColor, "POPUP"), 0);
             return testing::internal::GetCapturedStderr();
         },
         "matching visual NOT found\nCouldn't get suitable visual\n"},
        {"no colormap without a visual",
         [](Display *d) {
             testing::internal::CaptureStderr();
             EXPECT_EQ(SG_getDefaultColormap(d, 0, nullptr), Colormap(None));
             return testing::internal::GetCapturedStderr();
         },
         "Couldn't get a matching colormap\n"},
        {"no drawable of a depth the visual does not have",
         [](Display *d) {
             testing::internal::CaptureStderr();
             // Depth 24 on the 8-bit default visual: XCreateWindow fails, and the counted error
             // gives None.
             EXPECT_EQ(SG_getDefaultDrawable(d, 0, DefaultVisual(d, 0), 24, DefaultColormap(d, 0)), Window(None));
             return testing::internal::GetCapturedStderr();
         },
         "Couldn't get a matching drawable\n"},
    };
    for (const Case &c : failures) EXPECT_EQ(c.run(d_), c.message) << c.name;
}

}  // namespace
