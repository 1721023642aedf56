// Separable Catmull-Rom scaling of 4-channel 8-bit images, streamed row by row
// so that a large photo never has to be held in memory as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvra::image {

// Cubic convolution kernel with a = -0.5 (Catmull-Rom), support [0, 2).
double CatmullRom(double t);

// Normalised filter taps mapping an axis of src_len pixels onto dst_len pixels.
// Output pixel i reads count[i] source pixels from first[i], with weights at
// weights[i * taps]; the rest of its row of `taps` weights is zero padding.
struct AxisWeights {
  int taps = 0;
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;
};

// Pixel centres are aligned ((i + 0.5) * scale - 0.5 with scale = src/dst).
// When shrinking, the kernel is stretched by the scale so every source pixel
// contributes; taps falling outside the source are dropped and the rest
// renormalised, which keeps edges from darkening.
AxisWeights ComputeAxisWeights(int src_len, int dst_len);

// Rows go in top to bottom with PushRow; each output row can be taken with
// PopRow as soon as the source rows it needs have arrived; the window of
// source rows kept is only as tall as the vertical filter, so callers must
// pop every ready row before pushing the next one. Channels are
// filtered independently, so premultiplied RGBA stays premultiplied.
class Resampler {
 public:
  Resampler(int src_w, int src_h, int dst_w, int dst_h);

  // row: src_w * 4 bytes.
  void PushRow(const std::uint8_t* row);
  // out: dst_w * 4 bytes. False while the next output row still needs input.
  bool PopRow(std::uint8_t* out);

 private:
  int src_w_, src_h_, dst_w_, dst_h_;
  AxisWeights horizontal_, vertical_;
  int quad_taps_ = 0;                // horizontal taps rounded up to a multiple of 4
  std::vector<float> quad_weights_;  // quad_taps_ per output pixel
  std::vector<float> source_row_;    // RGBA floats of (src_w_ + quad_taps_) pixels, the tail zero
  std::vector<float> ring_;          // vertical window of horizontally scaled rows
  int ring_rows_ = 0;
  std::vector<const float*> rows_;  // the ring rows one output row reads, in order
  int rows_in_ = 0;
  int rows_out_ = 0;
};

}  // namespace kelvra::image
