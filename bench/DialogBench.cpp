// How fast a filter dialog redraws its live preview: a 200 x 200 RGB
// output proxy (MakeOutputProxy) invalidated and drawn through the update
// event, as a module does after every change of a setting; and composing
// the whole screen with the dialog on it, as a display backend does per
// frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <memory>
#include <vector>

#include "protocol/FilterRecord.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDrawHost.h"
#include "ridedu/quickdraw/Screen.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

namespace {

// No input at all: the benchmark drives the dialog itself.
struct QuietSource : ridedu::events::EventSource {
    void Pump(uint32_t) override {}
    bool StepPress() override { return false; }
    int16_t ChoosePopUpItem(MenuHandle, Point, int16_t) override { return 0; }
};

void Put16(std::vector<uint8_t> &b, int v)
{
    b.push_back(uint8_t(uint16_t(v) >> 8));
    b.push_back(uint8_t(v));
}

// OK, Cancel, a 200 x 200 preview, a field and its label.
Handle ItemList()
{
    struct Item {
        uint8_t type;
        Rect r;
        const char *text;
    } items[] = {
        {4, {250, 300, 270, 370}, "OK"},     {4, {250, 210, 270, 280}, "Cancel"},
        {0 | 128, {20, 170, 220, 370}, ""},  {16, {20, 80, 36, 140}, "50"},
        {8, {20, 10, 36, 75}, "Angle:"},
    };
    std::vector<uint8_t> b;
    Put16(b, int(sizeof items / sizeof items[0]) - 1);
    for (const Item &it : items) {
        Put16(b, 0);
        Put16(b, 0);
        Put16(b, it.r.top);
        Put16(b, it.r.left);
        Put16(b, it.r.bottom);
        Put16(b, it.r.right);
        b.push_back(it.type);
        const std::string text = it.text;
        b.push_back(uint8_t(text.size()));
        b.insert(b.end(), text.begin(), text.end());
        if (text.size() & 1) b.push_back(0);
    }
    Handle h = NewHandle(Size(b.size()));
    std::copy(b.begin(), b.end(), reinterpret_cast<uint8_t *>(*h));
    return h;
}

struct PreviewDialog {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(200 * 200 * 3);
    FilterRecord record{};
    DialogPtr dialog = nullptr;

    PreviewDialog()
    {
        ridedu::events::SetEventSource(std::make_shared<QuietSource>());
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
        record.dstRect = Rect{0, 0, 200, 200};
        record.dstFirstPlane = 0;
        record.dstLastPlane = 2;
        record.dstPixels = pixels.data();
        record.dstRowStride = 600;
        record.dstColumnStride = 3;
        record.colorMode = kModeRGBColor;
        record.pixelDisplayProc = RideduDisplayPixelMap;
        const Rect bounds{100, 100, 380, 480};
        const unsigned char title[] = "\x07Preview";
        dialog = NewDialog(nullptr, &bounds, title, 1, movableDBoxProc, reinterpret_cast<WindowPtr>(-1), 0, 0,
                           ItemList());
        SetUpDialogForProxies(dialog, &record);
        MakeOutputProxy(dialog, 3);
        Serve();
    }
    ~PreviewDialog()
    {
        DisposeDialog(dialog);
        ridedu::events::SetEventSource(nullptr);
    }
    void Serve()
    {
        EventRecord ev;
        while (GetNextEvent(updateMask | activMask, &ev)) {
            DialogPtr d;
            int16_t item;
            DialogSelect(&ev, &d, &item);
        }
    }
};

void BM_PreviewRedraw(benchmark::State &state)
{
    PreviewDialog p;
    uint8_t shift = 0;
    for (auto _ : state) {
        // The module recomputed its output; the item shows it at the update.
        p.pixels[size_t(shift) * 3] = shift;
        ++shift;
        InvalItem(p.dialog, 3);
        p.Serve();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 200 * 200);
}
BENCHMARK(BM_PreviewRedraw)->Unit(benchmark::kMillisecond);

void BM_WholeDialogRedraw(benchmark::State &state)
{
    PreviewDialog p;
    for (auto _ : state) {
        SetPort(p.dialog);
        InvalRect(&p.dialog->portRect);
        p.Serve();
    }
}
BENCHMARK(BM_WholeDialogRedraw)->Unit(benchmark::kMillisecond);

void BM_ComposeScreen(benchmark::State &state)
{
    PreviewDialog p;
    for (auto _ : state) {
        ridedu::screen::Pixels screen = ridedu::screen::Compose();
        benchmark::DoNotOptimize(screen.rgb.data());
    }
}
BENCHMARK(BM_ComposeScreen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
