// The lighting filter's readers on arbitrary bytes. The input is put in a
// private style folder and loaded as the dialog loads a style: a failed
// load must change nothing, a loaded setting must hold values in their
// ranges, and converting and shading it must stay finite. The same bytes,
// laid over a sound record's header, go through the check of a stored
// render record, and what it accepts is shaded.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "FuzzInputFile.h"
#include "LM_Shade.h"
#include "LM_Style.h"
#include "ridedu/resources/Resources.h"

namespace {

void Shade(const LM_params &p, int32_t bumpHeight)
{
    uint8_t src[3 * 6 * 6], dst[3 * 6 * 6];
    for (size_t i = 0; i < sizeof src; ++i) src[i] = uint8_t(i * 37);
    const LM_TileBuffers b{src, 18, 3, dst, 18, 3};
    LM_ShadeTile(p, nullptr, 6, 6, 0, 0, 6, 6, b);
    uint8_t texture[12 * 12];
    for (size_t i = 0; i < sizeof texture; ++i) texture[i] = uint8_t(i * 11);
    LM_bump_map map;
    if (LM_StoreBumpMap(map, texture, 12, 1, 12, 12, bumpHeight))
        LM_ShadeTileWithBumps(p, nullptr, 8, 8, 0, 0, 6, 6, map, b);
}

struct Setup {
    std::unique_ptr<ridedu::rsrc::ModuleResourceScope> scope;
    Setup()
    {
        const std::filesystem::path folder = fuzzfile::Folder();
        std::filesystem::create_directories(folder / "data");
        std::filesystem::create_directories(folder / "Lighting Styles");
        setenv("RIDEDU_DEFAULT_FOLDER", folder.c_str(), 1);
        setenv("RIDEDU_DATA_HOME", (folder / "data").c_str(), 1);
        const int16_t rsrc = ridedu::rsrc::OpenForkFile(LIGHTFX_RSRC);
        if (rsrc <= 0) std::abort();
        scope = std::make_unique<ridedu::rsrc::ModuleResourceScope>(rsrc);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup setup;
    if (fuzzfile::Write("Lighting Styles/Style", data, size).empty()) return 0;
    auto g = std::make_unique<LM_globals>();
    g->worldOrigin = {160, 160};
    g->worldCorner = {10, 10};
    g->previewWidth = 120;
    g->Default();
    g->gloss = 77;
    const uint8_t name[] = "\x05Style";
    if (LM_LoadStyle(name, *g)) {
        if (g->lightCount < 1 || g->lightCount > kLM_MaxLights || g->currentLight >= g->lightCount) std::abort();
        for (int i = 0; i < g->lightCount; ++i) {
            const LM_light_UI &l = g->lights[i];
            if (l.type < 0 || l.type > 2 || l.intensity < kLM_Intensity.min || l.intensity > kLM_Intensity.max ||
                l.focus < kLM_Focus.min || l.focus > kLM_Focus.max)
                std::abort();
        }
        auto p = std::make_unique<LM_params>();
        g->ConvertToParameters(p.get(), false);
        Shade(*p, p->bumpHeight);
    } else if (g->gloss != 77 || g->lightCount != 1) {
        std::abort();  // a failed read changed the settings
    }

    // A stored render record: a sound one, the input laid over it from
    // its version on.
    static const std::vector<uint8_t> sound = [] {
        auto d = std::make_unique<LM_globals>();
        d->worldOrigin = {160, 160};
        d->worldCorner = {10, 10};
        d->previewWidth = 120;
        d->Default();
        std::vector<uint8_t> bytes(sizeof(foo));
        d->ConvertToParameters(reinterpret_cast<foo *>(bytes.data()), false);
        return bytes;
    }();
    std::vector<uint8_t> record = sound;
    if (size) std::memcpy(record.data() + 8, data, std::min(size, record.size() - 8));
    auto p = std::make_unique<LM_params>();
    if (LM_DecodeParameters(record.data(), record.size(), p.get()) == LM_RecordCheck::sound) Shade(*p, p->bumpHeight);
    return 0;
}
