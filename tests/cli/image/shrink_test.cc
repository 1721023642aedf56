/*
 * Tests the function that turns large photos into smaller baseline JPEGs, and the rule that picks
 * their dimensions. Generated images are encoded as JPEG or PNG and, where their own bytes fall
 * short, padded up to the 1 MiB threshold; the result is decoded again and compared in size and
 * colour. The other tests cover photos that must come back byte for byte: small ones, undecodable
 * or damaged ones, and those whose JPEG would be longer.
 */
#include "cli/image/shrink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_fixtures.h"

namespace kelvra::image {
namespace {

using testing::Image;
using testing::PngOptions;

constexpr std::size_t kMiB = 1 << 20;

// Pads a fixture to at least `size` bytes, so small-to-encode images cross
// the shrinking threshold.
std::string AtLeast(std::string photo, std::size_t size) {
  if (photo.size() >= size) return photo;
  // The first byte is enough to tell the two fixture formats apart, as a PNG starts with 0x89. It
  // is read before photo is moved from.
  const bool jpeg = photo[0] == '\xFF';
  return jpeg ? testing::PadJpeg(std::move(photo), size) : testing::PadPng(std::move(photo), size);
}

// Looks at three channels only, so the image must have at least that many. The tolerance absorbs
// the loss of JPEG coding.
void ExpectColour(const Image& image, int x, int y, std::vector<int> rgb, int tolerance) {
  const std::uint8_t* p = image.at(x, y);
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(p[c], rgb[c], tolerance) << "channel " << c << " at " << x << "," << y;
}

TEST(ShrinkTarget, Table) {
  struct Case {
    int w, h;
    Size want;
  };
  // The expected sides are rounded down: 4000 * 1600 / 6000 = 1066.67 gives 1066, and 1 * 1600 /
  // 1601 gives 0, so a side can vanish. A long side of 2156 is expected to land on 1599, not 1600.
  const Case cases[] = {
      {6000, 4000, {1600, 1066}}, {4000, 6000, {1066, 1600}}, {2156, 1000, {1599, 742}},
      {1000, 2156, {742, 1599}},  {2156, 2156, {1599, 1599}}, {4032, 3024, {1600, 1200}},
      {1601, 1601, {1600, 1600}}, {1600, 1200, {1600, 1200}}, {1200, 900, {1200, 900}},
      {1000, 1000, {1000, 1000}}, {1601, 1, {1600, 0}},       {1, 1, {1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(ShrinkTarget(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(ShrinkPhoto, ScalesToTheTargetSizeAndKeepsTheContent) {
  struct Case {
    const char* name;
    bool png;
    int w, h;
    Size want;
  };
  const Case cases[] = {
      {"6000x4000 JPEG", false, 6000, 4000, {1600, 1066}},
      {"2156-wide JPEG", false, 2156, 1000, {1599, 742}},
      {"2156-tall PNG", true, 1000, 2156, {742, 1599}},
      {"1200x900 PNG, kept size", true, 1200, 900, {1200, 900}},
      {"1000x1000 JPEG, not enlarged", false, 1000, 1000, {1000, 1000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = testing::Quadrants(c.w, c.h);
    const std::string photo =
        AtLeast(c.png ? testing::EncodePng(image) : testing::EncodeJpeg(image, 95), kMiB + 12345);
    const std::string out = shrinkPhoto(photo);
    // A JPEG handed back unchanged would decode just as well, so the smaller size is what shows
    // that the photo was encoded anew.
    ASSERT_LT(out.size(), photo.size());
    const auto decoded = testing::DecodeJpeg(out);
    ASSERT_TRUE(decoded.ok);
    EXPECT_TRUE(decoded.baseline);
    // The extra parentheses keep the macro from splitting the braced Size at its comma.
    EXPECT_EQ((Size{decoded.image.width, decoded.image.height}), c.want);
    // The middle of each quadrant keeps its colour.
    const int qx = c.want.width / 4, qy = c.want.height / 4;
    // Quarter points lie far from the borders between quadrants, where resampling and JPEG coding
    // mix neighbouring colours. For a width of 1599, qx is 399 and 3 * qx is 1197.
    ExpectColour(decoded.image, qx, qy, {220, 40, 40}, 4);
    ExpectColour(decoded.image, 3 * qx, qy, {40, 200, 60}, 4);
    ExpectColour(decoded.image, qx, 3 * qy, {30, 60, 210}, 4);
    ExpectColour(decoded.image, 3 * qx, 3 * qy, {230, 210, 40}, 4);
  }
}

TEST(ShrinkPhoto, DecodesEveryColourLayout) {
  struct Case {
    const char* name;
    bool png;
    std::vector<std::uint8_t> sample;  // the photo's samples, see Image
    PngOptions png_options;
    std::vector<int> want;  // colour of the JPEG
  };
  // The darkened colours are sample * alpha / 255: with alpha 128, 200 becomes 100.4 and is
  // expected as 100; grey 120 with alpha 64 becomes 30.1, expected as 30. The CMYK row with 128 in
  // its last sample works out the same way.
  const Case cases[] = {
      {"JPEG YCbCr", false, {200, 100, 50}, {}, {200, 100, 50}},
      {"JPEG grey", false, {120}, {}, {120, 120, 120}},
      // Adobe CMYK stores inverted inks: these are white minus cyan, magenta, yellow, black.
      {"JPEG Adobe CMYK", false, {200, 100, 50, 255}, {}, {200, 100, 50}},
      {"JPEG Adobe CMYK with black", false, {200, 100, 50, 128}, {}, {100, 50, 25}},
      {"PNG RGB", true, {200, 100, 50}, {}, {200, 100, 50}},
      {"PNG RGB 16-bit", true, {200, 100, 50}, {.bit_depth = 16}, {200, 100, 50}},
      {"PNG RGB interlaced", true, {200, 100, 50}, {.interlaced = true}, {200, 100, 50}},
      {"PNG grey", true, {120}, {}, {120, 120, 120}},
      {"PNG grey 16-bit", true, {120}, {.bit_depth = 16}, {120, 120, 120}},
      {"PNG palette", true, {200, 100, 50}, {.palette = true}, {200, 100, 50}},
      {"PNG opaque RGBA", true, {200, 100, 50, 255}, {}, {200, 100, 50}},
      // Translucent pixels keep premultiplied colour: alpha is dropped, so
      // they look laid over black.
      {"PNG RGBA half transparent", true, {200, 100, 50, 128}, {}, {100, 50, 25}},
      {"PNG RGBA 16-bit", true, {200, 100, 50, 128}, {.bit_depth = 16}, {100, 50, 25}},
      {"PNG grey + alpha", true, {120, 64}, {}, {30, 30, 30}},
      {"PNG palette with tRNS", true, {200, 100, 50, 128}, {.palette = true}, {100, 50, 25}},
      {"PNG fully transparent", true, {200, 100, 50, 0}, {}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 1700 is just over the limit, so every layout also passes through the resampler: 200 * 1600 /
    // 1700 = 188.2 gives the height of 188.
    const Image image = testing::Solid(1700, 200, c.sample);
    const std::string photo = AtLeast(
        c.png ? testing::EncodePng(image, c.png_options) : testing::EncodeJpeg(image, 95), kMiB);
    const auto decoded = testing::DecodeJpeg(shrinkPhoto(photo));
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ((Size{decoded.image.width, decoded.image.height}), (Size{1600, 188}));
    ExpectColour(decoded.image, 800, 94, c.want, 2);
    // The corner is checked as well as the middle, because there the filter reaches past the image
    // and weights that were not normalised would shift the colour.
    ExpectColour(decoded.image, 0, 0, c.want, 2);
  }
}

TEST(ShrinkPhoto, BelowOneMebibyteComesBackUntouched) {
  // The same shrinkable JPEG padded to sizes either side of the threshold.
  const std::string jpeg = testing::EncodeJpeg(testing::Quadrants(2000, 1500), 90);
  // Padding can only lengthen a file, so the plain encoding has to be shorter than the smallest
  // size tried below.
  ASSERT_LT(jpeg.size(), 900'000u);
  for (std::size_t size : {std::size_t{900'000}, kMiB - 1}) {
    const std::string photo = testing::PadJpeg(jpeg, size);
    EXPECT_EQ(shrinkPhoto(photo), photo) << size;
  }
  const std::string at_threshold = testing::PadJpeg(jpeg, kMiB);
  const auto decoded = testing::DecodeJpeg(shrinkPhoto(at_threshold));
  ASSERT_TRUE(decoded.ok);
  // The source is 2000 wide, so 1600 shows that a photo of exactly 1 MiB is already shrunk.
  EXPECT_EQ(decoded.image.width, 1600);

  // Short inputs of any kind pass through.
  for (const std::string& s : {std::string(), std::string("\xFF\xD8\xFF"), std::string(1000, 'x')})
    EXPECT_EQ(shrinkPhoto(s), s);
}

TEST(ShrinkPhoto, UndecodableOrDamagedComesBackUntouched) {
  const Image noise = testing::Noise(2000, 1500, 3, 99);
  const std::string jpeg = testing::EncodeJpeg(noise, 90);
  const std::string png = testing::EncodePng(noise);
  // Above 2 MiB, a copy cut to 60 percent is still longer than 1 MiB, so the truncated cases do
  // not come back merely for being short.
  ASSERT_GT(jpeg.size(), 2 * kMiB);
  ASSERT_GT(png.size(), 2 * kMiB);

  std::string random(3'000'000, '\0');
  // The bytes follow from the index alone, so each run tests the same data.
  for (std::size_t i = 0; i < random.size(); ++i)
    random[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::string png_bad_crc = png;
  // The middle of such a PNG is compressed pixel data. Flipping bits there while the stored CRC
  // stays as it was makes the chunk fail its check.
  png_bad_crc[png.size() / 2] ^= 0x5A;
  // The images behind the false headers are only 64 x 64 and padded to the threshold, so just the
  // claimed size is large: 65000 x 65000 is 4,225,000,000 pixels and 30000 x 30000 is 900,000,000.
  const std::string padded_jpeg =
      testing::PadJpeg(testing::EncodeJpeg(testing::Quadrants(64, 64), 90), kMiB);
  const std::string padded_png =
      testing::PadPng(testing::EncodePng(testing::Quadrants(64, 64)), kMiB);

  struct Case {
    const char* name;
    std::string photo;
  };
  const Case cases[] = {
      {"3 MB of neither format", random},
      {"JPEG signature then rubbish", "\xFF\xD8\xFF" + random},
      {"PNG signature then rubbish", "\x89PNG\r\n\x1A\n" + random},
      {"GIF", "GIF89a" + random},
      {"truncated JPEG", jpeg.substr(0, jpeg.size() * 6 / 10)},
      {"JPEG without its end", jpeg.substr(0, jpeg.size() - 2)},
      {"truncated PNG", png.substr(0, png.size() * 6 / 10)},
      {"PNG with a corrupt IDAT", png_bad_crc},
      // Headers claiming more pixels than the bomb limit are refused before decoding.
      {"JPEG claiming 65000x65000", testing::WithJpegSize(padded_jpeg, 65000, 65000)},
      {"PNG claiming 30000x30000", testing::WithPngSize(padded_png, 30000, 30000)},
      {"PNG claiming 2^31-1 wide", testing::WithPngSize(padded_png, 0x7FFFFFFF, 1)},
  };
  for (const auto& c : cases) {
    // A shorter photo would be returned for its size alone, and the case would then prove nothing
    // about damage.
    ASSERT_GE(c.photo.size(), kMiB) << c.name;
    EXPECT_TRUE(shrinkPhoto(c.photo) == c.photo) << c.name;
  }
}

TEST(ShrinkPhoto, KeepsThePhotoWhenTheJpegWouldBeLonger) {
  // Black-and-white noise packs into one bit a pixel as PNG but is the worst
  // case for JPEG.
  Image noise = testing::Noise(1600, 1600, 3, 5);
  for (std::size_t i = 0; i < noise.pixels.size(); i += 3) {
    // The top bit of the first channel decides for the whole pixel: 128 and up turns white, the
    // rest black. Two colours are what a one-bit palette can hold.
    const std::uint8_t v = noise.pixels[i] & 0x80 ? 255 : 0;
    noise.pixels[i] = noise.pixels[i + 1] = noise.pixels[i + 2] = v;
  }
  // At one bit a pixel the image data is about 1600 * 1600 / 8 = 320,000 bytes, well under the
  // threshold, so the photo below is padded to exactly 1 MiB.
  const std::string png = testing::EncodePng(noise, {.palette = true, .palette_bits = 1});
  const std::string photo = AtLeast(png, kMiB);
  EXPECT_TRUE(shrinkPhoto(photo) == photo);
  // Padded far enough, the same image does come back as a JPEG, and that JPEG
  // is longer than the photo above.
  const std::string jpeg = shrinkPhoto(testing::PadPng(png, 16 * kMiB));
  ASSERT_TRUE(testing::DecodeJpeg(jpeg).ok);
  // Since this image does decode and encode, the photo above must have been kept for its length
  // and not because of a failure.
  EXPECT_GT(jpeg.size(), photo.size());
}

}  // namespace
}  // namespace kelvra::image
