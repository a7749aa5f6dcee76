// The dialog's preview: the image at the preview scale gathered in tiles,
// the work-area image the dialog shows (the shaded or unshaded preview in
// its frame, centred in the work area), and the shading of the preview
// through the caches, so that a change of one light re-shades that light
// alone.
#pragma once

#include <cstdint>
#include <vector>

#include "LM_Model.h"
#include "LM_Shade.h"

constexpr int32_t kLM_PreviewTile = 64;          // the preview's tile edge before scaling
constexpr uint8_t kLM_WorkAreaGrey = 160;        // the work area around the preview
constexpr int32_t kLM_PreviewBumpMargin = 3;     // texture samples fetched around the preview

// The tile edge of the preview's walk, in target pixels: a multiple of the
// scale and never 0 (a scale above 64 takes one sample a tile).
int32_t LM_PreviewTileEdge(int32_t scale);

// The buffers of a dialog run. Pixel rows are 3 bytes a pixel, padded to
// 4 bytes.
struct LM_PreviewBuffers {
    int32_t workWidth = 0, workHeight = 0, workRowBytes = 0;
    std::vector<uint8_t> work;      // the work area as shown
    int32_t width = 0, height = 0, rowBytes = 0;
    std::vector<uint8_t> unshaded;  // the image at the preview scale
    int32_t textureRowBytes = 0;
    std::vector<uint8_t> texture;   // one channel, 3 samples around the preview
    int16_t textureChannel = 0;     // the channel `texture` holds (0: none yet)
    std::vector<uint8_t> mask;      // floating selections: the work area, 255

    // Sizes from the preview geometry of g and the work area's size;
    // false when memory runs out (everything is then freed).
    bool Allocate(const LM_globals &g, int32_t workWidth, int32_t workHeight, bool withMask);
    void Free();
    bool Allocated() const { return !work.empty(); }
    uint8_t *PreviewInWork(const LM_globals &g)
    {
        return work.data() + size_t(g.previewTop) * size_t(workRowBytes) + size_t(g.previewLeft) * 3;
    }
};

int32_t LM_PaddedRowBytes(int32_t width);

// The work-area image's ground and the frame one pixel around the preview.
void LM_DrawPreviewFrameToPixelMap(const LM_globals &g, LM_PreviewBuffers &b);
// The unshaded preview into the work-area image.
void LM_CopyUnshadedPreview(const LM_globals &g, LM_PreviewBuffers &b);
// Copies a delivered block of rows x cols pixels (interleaved, `step`
// bytes a pixel) into the unshaded preview at (top, left).
void LM_StorePreviewBlock(LM_PreviewBuffers &b, const uint8_t *src, int32_t rowStride, int32_t step, int32_t top,
                          int32_t left, int32_t rows, int32_t cols);
// The same for the texture channel: (top, left) are relative to the
// texture's first sample, 3 above and left of the preview.
void LM_StoreTextureBlock(LM_PreviewBuffers &b, const uint8_t *src, int32_t rowStride, int32_t step, int32_t top,
                          int32_t left, int32_t rows, int32_t cols);

// Shades the preview of g into the work-area image: the caches allocated
// and refreshed as their hot flags say, then all marked hot. With a
// texture the height field comes from b.texture with the height factor
// bumpHeight / (2 scale). `params` is scratch for the converted settings.
// False when memory runs out.
bool LM_ShadePreviewPixels(LM_globals &g, LM_PreviewBuffers &b, bool withTexture, LM_params &params,
                           LM_bump_map &bump);
// The preview with a texture: every pixel's samples from the height field
// (2 heights around the preview), through the caches.
void LM_ShadePreviewTileWithBumps(const LM_params &p, LM_globals &g, const LM_bump_map &map,
                                  const LM_TileBuffers &buffers);
