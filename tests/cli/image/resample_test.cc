/*
 * Checks a streaming image resampler and its filter against answers worked out independently.
 * Scale feeds an RGBA image through it one row at a time and gathers the output, while
 * ReferencePixel sums the same filter directly over the source in double precision. The tests
 * build up from the kernel's values and the weights of one axis to whole images: flat colours, a
 * ramp and noise.
 */
#include "cli/image/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "image_fixtures.h"

namespace kelvra::image {
namespace {

using testing::Image;

// Runs a whole RGBA image through the streaming resampler, popping rows as
// they become ready.
Image Scale(const Image& src, int dst_w, int dst_h) {
  Resampler resampler(src.width, src.height, dst_w, dst_h);
  Image out(dst_w, dst_h, 4);
  int y_out = 0;
  for (int y = 0; y < src.height; ++y) {
    // A push may make no output row ready, or more than one, so whatever is ready is drained
    // before the next push. The y_out bound is tested first, which keeps out.at from being asked
    // for a row past the image.
    resampler.PushRow(src.at(0, y));
    while (y_out < dst_h && resampler.PopRow(out.at(0, y_out))) ++y_out;
  }
  // Nothing flushes the resampler, so the last push must already have released the final rows, and
  // one more pop must find nothing.
  EXPECT_EQ(y_out, dst_h);
  EXPECT_FALSE(resampler.PopRow(out.at(0, 0)));
  return out;
}

// The filter written out as a direct two-dimensional sum over every source
// pixel, in double precision: Catmull-Rom at distance / scale, support
// 2 * scale when shrinking, centres aligned, out-of-range taps dropped and
// weights normalised.
double Kernel(double t) {
  t = std::fabs(t);
  const double a = -0.5;
  // The two pieces meet at t = 1, where both give 0. At t = 0.5 this one gives 0.1875 - 0.625 + 1
  // = 0.5625.
  if (t < 1) return (a + 2) * t * t * t - (a + 3) * t * t + 1;
  if (t < 2) return a * t * t * t - 5 * a * t * t + 8 * a * t - 4 * a;
  return 0;
}

double ReferencePixel(const Image& src, int dst_w, int dst_h, int x, int y, int channel) {
  const double sx = static_cast<double>(src.width) / dst_w;
  const double sy = static_cast<double>(src.height) / dst_h;
  // Pixel centres sit at half positions: halving a width gives x = 0 the centre 0.5 * 2 - 0.5 =
  // 0.5, midway between source pixels 0 and 1.
  const double cx = (x + 0.5) * sx - 0.5;
  const double cy = (y + 0.5) * sy - 0.5;
  // The kernel is stretched only when shrinking. At equal sizes it meets whole distances, where it
  // is 1 at the pixel itself and 0 elsewhere, so the image is reproduced.
  const double kx = std::max(sx, 1.0), ky = std::max(sy, 1.0);
  double sum = 0, total = 0;
  for (int j = 0; j < src.height; ++j)
    for (int i = 0; i < src.width; ++i) {
      const double w = Kernel((cx - i) / kx) * Kernel((cy - j) / ky);
      sum += w * src.at(i, j)[channel];
      total += w;
    }
  // Near an edge part of the kernel falls outside the image; without this division those pixels
  // would come out too dark or too bright.
  return sum / total;
}

TEST(CatmullRom, KernelValues) {
  const std::pair<double, double> cases[] = {{0, 1},         {0.5, 0.5625}, {-0.5, 0.5625}, {1, 0},
                                             {1.5, -0.0625}, {2, 0},        {3, 0}};
  for (auto [t, k] : cases) EXPECT_DOUBLE_EQ(CatmullRom(t), k) << t;
}

TEST(AxisWeights, NormalisedAndSizedByScale) {
  // 4000 to 1066 is a scale of about 3.752, so the kernel spans about 15.01 pixels and can touch
  // 16 of them.
  struct Case {
    int src, dst, taps;
  };
  // Support is 2 * scale on each side when shrinking (open at its ends, so an
  // integer-spaced 3.75 scale reaches 15 pixels, not 16), 1 tap at scale 1.
  const Case cases[] = {
      {6000, 1600, 15}, {4000, 1066, 16}, {2156, 1599, 6}, {100, 50, 8}, {10, 10, 1}};
  for (const auto& c : cases) {
    const AxisWeights w = ComputeAxisWeights(c.src, c.dst);
    EXPECT_EQ(w.taps, c.taps) << c.src << "->" << c.dst;
    for (int i = 0; i < c.dst; ++i) {
      double sum = 0;
      // Each output pixel owns a run of taps slots. The sum covers the whole run, past count[i] as
      // well, so slots left over must add nothing.
      for (int k = 0; k < w.taps; ++k) sum += w.weights[static_cast<std::size_t>(i) * w.taps + k];
      ASSERT_NEAR(sum, 1.0, 1e-5) << c.src << "->" << c.dst << " at " << i;
      ASSERT_GE(w.first[i], 0);
      ASSERT_LE(w.first[i] + w.count[i], c.src);
    }
  }
}

TEST(Resampler, ConstantColourStaysExact) {
  struct Case {
    int sw, sh, dw, dh;
  };
  const Case cases[] = {
      {40, 30, 40, 30}, {60, 40, 16, 10}, {97, 53, 31, 17}, {2156, 3, 1599, 2}, {7, 9, 1, 1}};
  const std::vector<std::vector<std::uint8_t>> colours = {
      {0, 0, 0, 255}, {255, 255, 255, 255}, {200, 100, 50, 255}, {13, 254, 1, 128}};
  for (const auto& c : cases)
    for (const auto& colour : colours) {
      const Image out = Scale(testing::Solid(c.sw, c.sh, colour), c.dw, c.dh);
      // Samples are interleaved RGBA, so i % 4 is the channel.
      for (std::size_t i = 0; i < out.pixels.size(); ++i)
        ASSERT_EQ(out.pixels[i], colour[i % 4])
            << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
    }
}

TEST(Resampler, LinearRampStaysMonotone) {
  Image ramp(300, 20, 4);
  for (int y = 0; y < ramp.height; ++y)
    for (int x = 0; x < ramp.width; ++x) {
      // Column 0 gives 0 and column 299 gives 255; the division truncates, so neighbouring columns
      // may share a value but never step back.
      const auto v = static_cast<std::uint8_t>(x * 255 / (ramp.width - 1));
      std::uint8_t* p = ramp.at(x, y);
      p[0] = v, p[1] = static_cast<std::uint8_t>(255 - v), p[2] = v / 2, p[3] = 255;
    }
  for (int dw : {300, 80, 37}) {
    const Image out = Scale(ramp, dw, 5);
    for (int y = 0; y < out.height; ++y)
      for (int x = 1; x < out.width; ++x) {
        EXPECT_GE(out.at(x, y)[0], out.at(x - 1, y)[0]) << dw << " at " << x;
        EXPECT_LE(out.at(x, y)[1], out.at(x - 1, y)[1]) << dw << " at " << x;
        EXPECT_GE(out.at(x, y)[2], out.at(x - 1, y)[2]) << dw << " at " << x;
      }
    // The end pixels' centres lie a little inside the ramp.
    EXPECT_LE(out.at(0, 0)[0], 4);
    // At width 37 the first centre is 0.5 * 300 / 37 - 0.5, about 3.55 source pixels in, where the
    // ramp is near 3. The last pixel mirrors this near 252.
    EXPECT_GE(out.at(dw - 1, 0)[0], 251);
  }
}

TEST(Resampler, MatchesDirectEvaluationOfTheKernel) {
  struct Case {
    int sw, sh, dw, dh;
  };
  // Integer and fractional scales, one axis kept, and the identity.
  const Case cases[] = {
      {57, 43, 17, 11}, {64, 48, 16, 12}, {50, 31, 50, 13}, {23, 19, 23, 19}, {41, 41, 40, 40}};
  const Image src = testing::Noise(64, 48, 4, 7);
  for (const auto& c : cases) {
    Image sub(c.sw, c.sh, 4);
    for (int y = 0; y < c.sh; ++y)
      for (int x = 0; x < c.sw; ++x) std::copy_n(src.at(x, y), 4, sub.at(x, y));
    const Image out = Scale(sub, c.dw, c.dh);
    for (int y = 0; y < c.dh; ++y)
      for (int x = 0; x < c.dw; ++x)
        for (int ch = 0; ch < 4; ++ch) {
          // The kernel's negative lobes can carry the sum below 0 or above 255 on noise, which an
          // 8-bit output cannot hold.
          const double ref = std::clamp(ReferencePixel(sub, c.dw, c.dh, x, y, ch), 0.0, 255.0);
          // Rounding to the nearest integer costs up to 0.5; the other 0.01 leaves room for
          // differences in arithmetic precision.
          ASSERT_NEAR(out.at(x, y)[ch], ref, 0.51)
              << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " at " << x << "," << y;
        }
  }
}

}  // namespace
}  // namespace kelvra::image
