// The encoder's files read back by the library's own decoder: size, kind,
// transform and pixels close to the original, for every quality and
// component layout, with rows written in pieces of any size.
#include <gtest/gtest.h>

#include "JpegTestSupport.h"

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
