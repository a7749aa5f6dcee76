// The encoder's files read back by the library's own decoder: size, kind,
// transform and pixels close to the original, for every quality and
// component layout, with rows written in pieces of any size.
#include <gtest/gtest.h>

#include "JpegTestSupport.h"
#include "jpeg/DCTTransforms.h"

using namespace jpegtest;

TEST(RoundTrip, EveryQualityAndLayout)
{
    for (int channels : {1, 3, 4})
        for (int q = 0; q <= 6; ++q) {
            Image img = PhotoLike(61, 45, channels, uint32_t(q + 1));
            Bytes file = EncodeOrDie(img, q);
            Decoded d = Decode(file);
            ASSERT_TRUE(d.ok) << d.error;
            EXPECT_EQ(d.image.width, 61);
            EXPECT_EQ(d.image.height, 45);
            EXPECT_EQ(d.image.channels, channels);
            double psnr = Psnr(img, d.image);
            EXPECT_GT(psnr, 26.0) << "channels " << channels << " quality " << q;
            std::printf("channels %d quality %d: %zu bytes, PSNR %.2f\n", channels, q, file.size(), psnr);
        }
}

// The vector kernels change nothing: every encoding has the bytes, and every
// decoding the pixels, of the portable kernels, on a table of sizes (whole
// and partial blocks and vector widths), component counts, qualities and
// samplings, including the peer's files of every sampling it writes.
TEST(RoundTrip, VectorAndPortableKernelsAgree)
{
    const DCTKernelSet *avx2 = DCTAVX2Kernels();
    if (!avx2) GTEST_SKIP() << "no AVX2 on this processor";
    struct Restore {
        ~Restore() { DCTChooseKernels(nullptr); }
    } restore;
    auto encodeWith = [](const DCTKernelSet *set, const Image &img, const JPEGEncParams &p) {
        DCTChooseKernels(set);
        Bytes out;
        std::string error;
        EXPECT_TRUE(Encode(img, p, out, error)) << error;
        return out;
    };
    auto decodeWith = [](const DCTKernelSet *set, const Bytes &file) {
        DCTChooseKernels(set);
        Decoded d = Decode(file);
        EXPECT_TRUE(d.ok) << d.error;
        return d.image.pixels;
    };
    std::vector<Bytes> files;
    uint32_t seed = 1;
    for (auto [w, h] : {std::pair{1, 1}, {16, 8}, {33, 17}, {130, 77}, {257, 40}})
        for (int channels : {1, 3, 4})
            for (int q = 0; q <= 6; ++q)
                for (int blend : {1, 0}) {
                    Image img = PhotoLike(w, h, channels, ++seed);
                    JPEGEncParams p = ParamsFor(img, q);
                    if (!blend && !p.blend) continue;
                    p.blend = blend;
                    Bytes a = encodeWith(&DCTPortableKernels(), img, p), b = encodeWith(avx2, img, p);
                    ASSERT_EQ(a, b) << w << " x " << h << " channels " << channels << " quality " << q << " blend " << blend;
                    files.push_back(a);
                }
    if (HaveTool("cjpeg")) {
        TempDir dir;
        WriteFile(dir.path("in.pnm"), ToPnm(PhotoLike(203, 61, 3, 9)));
        for (const char *sampling : {"1x1", "2x1", "1x2", "2x2"}) {
            ASSERT_TRUE(RunCommand(std::string("cjpeg -quality 90 -sample ") + sampling + " -outfile " +
                                   dir.path("p.jpg") + " " + dir.path("in.pnm")));
            files.push_back(ReadFile(dir.path("p.jpg")));
        }
    }
    for (size_t i = 0; i < files.size(); ++i)
        ASSERT_EQ(decodeWith(&DCTPortableKernels(), files[i]), decodeWith(avx2, files[i])) << "file " << i;
}
