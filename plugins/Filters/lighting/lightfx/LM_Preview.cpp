// The dialog's preview buffers and their shading.
#include "LM_Preview.h"

#include <algorithm>
#include <cstring>
#include <new>

// The scale is clamped to at least 1, then 64 / scale is floored to a whole number of samples (at
// least 1) and multiplied back. For example, scale 3 gives 21 samples and an edge of 63, and scale
// 100 gives 0, raised to 1 sample, for an edge of 100.
int32_t LM_PreviewTileEdge(int32_t scale)
{
    scale = std::max(scale, 1);
    return std::max(1, kLM_PreviewTile / scale) * scale;
}

// Adding 3 and clearing the two low bits rounds 3 bytes a pixel up to a multiple of 4. For
// example, width 5 gives 15 bytes, then 18 & ~3 = 16. A negative width gives 0.
int32_t LM_PaddedRowBytes(int32_t width) { return (std::max(width, 0) * 3 + 3) & ~3; }

bool LM_PreviewBuffers::Allocate(const LM_globals &g, int32_t ww, int32_t wh, bool withMask)
{
    // Freeing first means a failed allocation leaves every buffer empty rather than sized for an
    // earlier run.
    Free();
    // Sizes are clamped to 1 so that `work` is never empty after success, which is what
    // Allocated() tests.
    workWidth = std::max(ww, 1);
    workHeight = std::max(wh, 1);
    workRowBytes = LM_PaddedRowBytes(workWidth);
    width = std::max<int32_t>(g.previewWidth, 1);
    height = std::max<int32_t>(g.previewHeight, 1);
    rowBytes = LM_PaddedRowBytes(width);
    // The texture is one byte a sample and unpadded, with a margin of samples on each side. For
    // example, width 100 gives 106 bytes a row.
    textureRowBytes = width + 2 * kLM_PreviewBumpMargin;
    try {
        work.assign(size_t(workRowBytes) * size_t(workHeight), kLM_WorkAreaGrey);
        unshaded.assign(size_t(rowBytes) * size_t(height), 0);
        texture.assign(size_t(textureRowBytes) * size_t(height + 2 * kLM_PreviewBumpMargin), 0);
        if (withMask) mask.assign(size_t(workWidth) * size_t(workHeight), 255);
    } catch (const std::bad_alloc &) {
        Free();
        return false;
    }
    return true;
}

void LM_PreviewBuffers::Free()
{
    // Swapping with an empty vector releases the capacity, which clear() would keep.
    std::vector<uint8_t>().swap(work);
    std::vector<uint8_t>().swap(unshaded);
    std::vector<uint8_t>().swap(texture);
    std::vector<uint8_t>().swap(mask);
    // Resetting the channel to 0 means the next run gathers the texture again.
    textureChannel = 0;
}

void LM_DrawPreviewFrameToPixelMap(const LM_globals &g, LM_PreviewBuffers &b)
{
    if (!b.Allocated()) return;
    // Only the pixel bytes of each row are painted grey, not the row padding.
    for (int32_t y = 0; y < b.workHeight; ++y)
        std::memset(b.work.data() + size_t(y) * size_t(b.workRowBytes), kLM_WorkAreaGrey, size_t(b.workWidth) * 3);
    // A black frame one pixel outside the preview, where it fits.
    const int32_t top = g.previewTop - 1, left = g.previewLeft - 1;
    // `bottom` and `right` are the first row and column past the preview, so the frame runs from
    // one pixel before it to one pixel after it.
    const int32_t bottom = g.previewTop + b.height, right = g.previewLeft + b.width;
    auto dot = [&](int32_t x, int32_t y) {
        // Frame pixels outside the work area are dropped, so a preview at the edge of the work
        // area loses that side of its frame.
        if (x < 0 || y < 0 || x >= b.workWidth || y >= b.workHeight) return;
        std::memset(b.work.data() + size_t(y) * size_t(b.workRowBytes) + size_t(x) * 3, 0, 3);
    };
    for (int32_t x = left; x <= right; ++x) dot(x, top), dot(x, bottom);
    for (int32_t y = top; y <= bottom; ++y) dot(left, y), dot(right, y);
}

void LM_CopyUnshadedPreview(const LM_globals &g, LM_PreviewBuffers &b)
{
    if (!b.Allocated()) return;
    uint8_t *dst = b.PreviewInWork(g);
    // Only width * 3 bytes of each row are copied, so the padding of `unshaded` never reaches the
    // work area.
    for (int32_t y = 0; y < b.height; ++y)
        std::memcpy(dst + size_t(y) * size_t(b.workRowBytes), b.unshaded.data() + size_t(y) * size_t(b.rowBytes),
                    size_t(b.width) * 3);
}

void LM_StorePreviewBlock(LM_PreviewBuffers &b, const uint8_t *src, int32_t rowStride, int32_t step, int32_t top,
                          int32_t left, int32_t rows, int32_t cols)
{
    if (!src || b.unshaded.empty()) return;
    for (int32_t y = 0; y < rows; ++y) {
        const int32_t py = top + y;
        // Rows and pixels are clipped one by one, so a tile that overhangs the preview's right or
        // bottom edge, or starts above or left of it, loses only its outside part.
        if (py < 0 || py >= b.height) continue;
        const uint8_t *s = src + ptrdiff_t(y) * rowStride;
        uint8_t *d = b.unshaded.data() + size_t(py) * size_t(b.rowBytes);
        for (int32_t x = 0; x < cols; ++x) {
            const int32_t px = left + x;
            if (px < 0 || px >= b.width) continue;
            // Only the first 3 bytes of each `step`-byte source pixel are taken, so a source with
            // more interleaved channels works unchanged.
            std::memcpy(d + size_t(px) * 3, s + ptrdiff_t(x) * step, 3);
        }
    }
}

void LM_StoreTextureBlock(LM_PreviewBuffers &b, const uint8_t *src, int32_t rowStride, int32_t step, int32_t top,
                          int32_t left, int32_t rows, int32_t cols)
{
    if (!src || b.texture.empty()) return;
    // The texture area is width + 6 samples across and height + 6 down, counted from the margin's
    // corner.
    const int32_t tw = b.textureRowBytes, th = b.height + 2 * kLM_PreviewBumpMargin;
    for (int32_t y = 0; y < rows; ++y) {
        const int32_t ty = top + y;
        if (ty < 0 || ty >= th) continue;
        const uint8_t *s = src + ptrdiff_t(y) * rowStride;
        uint8_t *d = b.texture.data() + size_t(ty) * size_t(tw);
        for (int32_t x = 0; x < cols; ++x) {
            const int32_t tx = left + x;
            if (tx >= 0 && tx < tw) d[tx] = s[ptrdiff_t(x) * step];
        }
    }
}

void LM_ShadePreviewTileWithBumps(const LM_params &p, LM_globals &g, const LM_bump_map &map,
                                  const LM_TileBuffers &buffers)
{
    // The map's stride and rows are the texture's size less 2 (LM_StoreBumpMap), and less 4 here
    // for the border of two heights. For example, width 100 gives texture rows of 106, a stride of
    // 104 and w = 100. The preview is shaded as a whole W x H target at (0, 0).
    const int32_t w = map.rowStride - 4, h = map.rows - 4;
    if (w <= 0 || h <= 0) return;
    LM_ShadeTileWithBumps(p, &g, w, h, 0, 0, w, h, map, buffers);
}

bool LM_ShadePreviewPixels(LM_globals &g, LM_PreviewBuffers &b, bool withTexture, LM_params &params,
                           LM_bump_map &bump)
{
    // Without buffers there is nothing to shade, and that is not a failure.
    if (!b.Allocated()) return true;
    const int32_t n = b.width * b.height;
    if (!g.AllocateCaches(n, b.height, withTexture)) return false;
    // The parameters are converted again on every call, in preview form, so that a light's changes
    // reach the render record.
    g.ConvertToParameters(&params, true);
    const LM_TileBuffers buffers{b.unshaded.data(), b.rowBytes, 3, b.PreviewInWork(g), b.workRowBytes, 3};
    if (withTexture) {
        const int32_t scale = std::max<int32_t>(g.previewScale, 1);
        // Integer division: bumpHeight 50 at scale 2 gives 12.
        const int32_t factor = params.bumpHeight / (2 * scale);
        // The height field only makes the samples, which the caches keep
        // while the texture and its height stay.
        if (!(g.positionsHot && bump.factor == factor && bump.rowStride == b.textureRowBytes - 2) &&
            !LM_StoreBumpMap(bump, b.texture.data(), b.textureRowBytes, 1, b.height + 2 * kLM_PreviewBumpMargin,
                             b.textureRowBytes, factor))
            return false;
        // The height field is rebuilt only when the positions are cold, the factor has changed, or
        // the texture width differs from the map's stride. Otherwise the cached samples stand.
        LM_ShadePreviewTileWithBumps(params, g, bump, buffers);
    } else {
        LM_ShadeTile(params, &g, b.width, b.height, 0, 0, b.width, b.height, buffers);
    }
    // All caches are marked hot only after a full shade, so the next call re-shades just the
    // lights that were invalidated since.
    LM_MarkCachesHot(g);
    return true;
}
