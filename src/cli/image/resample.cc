#include "cli/image/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kelvra::image {

double CatmullRom(double t) {
  t = std::fabs(t);
  if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
  if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
  return 0;
}

AxisWeights ComputeAxisWeights(int src_len, int dst_len) {
  AxisWeights out;
  const double scale = static_cast<double>(src_len) / dst_len;
  double half_width = 2;
  double arg_scale = 1;
  if (scale > 1) {
    half_width *= scale;
    arg_scale = 1 / scale;
  }
  out.first.resize(dst_len);
  out.count.resize(dst_len);
  std::vector<std::vector<double>> taps(dst_len);
  for (int i = 0; i < dst_len; ++i) {
    const double center = (i + 0.5) * scale - 0.5;
    int lo = std::max(0, static_cast<int>(std::floor(center - half_width)));
    int hi = std::min(src_len, static_cast<int>(std::ceil(center + half_width)));
    std::vector<double> w;
    for (int s = lo; s < hi; ++s) w.push_back(CatmullRom((center - s) * arg_scale));
    // Zeros at the ends (the kernel's roots) only cost work.
    while (!w.empty() && w.back() == 0) w.pop_back();
    std::size_t lead = 0;
    while (lead < w.size() && w[lead] == 0) ++lead;
    w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(lead));
    lo += static_cast<int>(lead);
    double sum = 0;
    for (double v : w) sum += v;
    for (double& v : w) v /= sum;
    out.first[i] = lo;
    out.count[i] = static_cast<int>(w.size());
    out.taps = std::max(out.taps, out.count[i]);
    taps[i] = std::move(w);
  }
  out.weights.assign(static_cast<std::size_t>(dst_len) * out.taps, 0.0f);
  for (int i = 0; i < dst_len; ++i)
    for (int k = 0; k < out.count[i]; ++k)
      out.weights[static_cast<std::size_t>(i) * out.taps + k] = static_cast<float>(taps[i][k]);
  return out;
}

namespace {

using v4f = float __attribute__((vector_size(16)));
using v8f = float __attribute__((vector_size(32)));
using v8i = std::int32_t __attribute__((vector_size(32)));
using v32u8 = std::uint8_t __attribute__((vector_size(32)));
using v8u8 = std::uint8_t __attribute__((vector_size(8)));

// Unaligned loads; GCC lets vector types alias their element type. A typedef,
// since clang lowers the alignment of a vector type only there (it keeps 32
// for an alias declaration, so the loads would be aligned ones).
typedef float v8f_unaligned  // NOLINT(modernize-use-using): see above
    __attribute__((vector_size(32), aligned(4)));
#define KELVRA_LOAD8(p) (*reinterpret_cast<const v8f_unaligned*>(p))

// The hot loops are written with GCC vector types. On x86-64 they are
// compiled twice, picked at load time: for AVX2 + FMA, which handles two
// RGBA pixels per instruction, and for the baseline, which splits each
// vector in two. The choice at load time needs ELF's indirect functions
// (elsewhere, Windows, only the baseline is built), and not under
// ThreadSanitizer: the loader runs the clones' resolvers before the
// sanitizer's runtime is ready.
#if defined(__SANITIZE_THREAD__)  // GCC's way of telling
#define KELVRA_THREAD_SANITIZER
#elif defined(__has_feature)  // clang's
#if __has_feature(thread_sanitizer)
#define KELVRA_THREAD_SANITIZER
#endif
#endif
#if defined(__x86_64__) && defined(__ELF__) && !defined(KELVRA_THREAD_SANITIZER)
#define KELVRA_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KELVRA_SIMD_CLONES
#endif

KELVRA_SIMD_CLONES
void Widen(const std::uint8_t* in, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
}

// out[x] = sum over k of src pixel (first[x] + k) * weight k, four taps at
// a time: their weights are loaded once and spread across two 8-lane vectors
// (two RGBA pixels each), two accumulators to overlap the multiply-adds.
// Storing weights once per tap rather than once per channel keeps the
// weight table small enough to stay in cache. Quads is a template argument
// for the common filter lengths so the tap loop unrolls completely.
template <int kQuads>
[[gnu::always_inline]] inline void FilterRowFixed(const float* src, const float* weights,
                                                  const int* first, int quads, int dst_w,
                                                  float* out) {
  if constexpr (kQuads > 0) quads = kQuads;
  for (int x = 0; x < dst_w; ++x) {
    const float* s = src + 4 * static_cast<std::size_t>(first[x]);
    const float* w = weights + static_cast<std::size_t>(x) * quads * 4;
    v8f acc0 = {}, acc1 = {};
    for (std::ptrdiff_t q = 0; q < quads; ++q) {
      v4f w4;
      std::memcpy(&w4, w + 4 * q, sizeof w4);
      acc0 += __builtin_shufflevector(w4, w4, 0, 0, 0, 0, 1, 1, 1, 1) * KELVRA_LOAD8(s + 16 * q);
      acc1 +=
          __builtin_shufflevector(w4, w4, 2, 2, 2, 2, 3, 3, 3, 3) * KELVRA_LOAD8(s + 16 * q + 8);
    }
    const v8f acc = acc0 + acc1;
    const v4f sum = __builtin_shufflevector(acc, acc, 0, 1, 2, 3) +
                    __builtin_shufflevector(acc, acc, 4, 5, 6, 7);
    std::memcpy(out + 4 * static_cast<std::size_t>(x), &sum, sizeof sum);
  }
}

KELVRA_SIMD_CLONES
void FilterRow(const float* src, const float* weights, const int* first, int quads, int dst_w,
               float* out) {
  switch (quads) {
    case 1:
      return FilterRowFixed<1>(src, weights, first, quads, dst_w, out);
    case 2:
      return FilterRowFixed<2>(src, weights, first, quads, dst_w, out);
    case 3:
      return FilterRowFixed<3>(src, weights, first, quads, dst_w, out);
    case 4:
      return FilterRowFixed<4>(src, weights, first, quads, dst_w, out);
    case 5:
      return FilterRowFixed<5>(src, weights, first, quads, dst_w, out);
    case 6:
      return FilterRowFixed<6>(src, weights, first, quads, dst_w, out);
    default:
      return FilterRowFixed<0>(src, weights, first, quads, dst_w, out);
  }
}

// One output row from `count` horizontally scaled rows: the weighted sum is
// kept in registers across the taps, then clamped (Catmull-Rom overshoots
// near edges), rounded half up and narrowed to bytes. n is a multiple of 4.
KELVRA_SIMD_CLONES
void FilterColumn(const float* const* rows, const float* w, int count, std::size_t n,
                  std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    v8f acc = {};
    for (int k = 0; k < count; ++k) acc += w[k] * KELVRA_LOAD8(rows[k] + i);
    acc = acc < 0.0f ? 0.0f : acc;
    acc = acc > 255.0f ? 255.0f : acc;
    const v32u8 bytes = reinterpret_cast<v32u8>(__builtin_convertvector(acc + 0.5f, v8i));
    const v8u8 narrow = __builtin_shufflevector(bytes, bytes, 0, 4, 8, 12, 16, 20, 24, 28);
    std::memcpy(out + i, &narrow, sizeof narrow);
  }
  for (; i < n; ++i) {
    float acc = 0;
    for (int k = 0; k < count; ++k) acc += w[k] * rows[k][i];
    acc = std::min(std::max(acc, 0.0f), 255.0f);
    out[i] = static_cast<std::uint8_t>(static_cast<int>(acc + 0.5f));
  }
}

}  // namespace

Resampler::Resampler(int src_w, int src_h, int dst_w, int dst_h)
    : src_w_(src_w),
      src_h_(src_h),
      dst_w_(dst_w),
      dst_h_(dst_h),
      horizontal_(ComputeAxisWeights(src_w, dst_w)),
      vertical_(ComputeAxisWeights(src_h, dst_h)),
      quad_taps_((horizontal_.taps + 3) / 4 * 4),
      source_row_(4 * static_cast<std::size_t>(src_w + quad_taps_), 0.0f),
      ring_rows_(std::max(1, vertical_.taps)),
      rows_(static_cast<std::size_t>(ring_rows_)) {
  quad_weights_.assign(static_cast<std::size_t>(dst_w) * quad_taps_, 0.0f);
  for (int x = 0; x < dst_w; ++x)
    std::copy_n(horizontal_.weights.data() + static_cast<std::size_t>(x) * horizontal_.taps,
                horizontal_.taps, quad_weights_.data() + static_cast<std::size_t>(x) * quad_taps_);
  ring_.resize(static_cast<std::size_t>(ring_rows_) * dst_w * 4);
}

void Resampler::PushRow(const std::uint8_t* row) {
  if (rows_in_ >= src_h_) return;
  // Widening to float once per source pixel; every pixel feeds several outputs.
  Widen(row, source_row_.data(), 4 * static_cast<std::size_t>(src_w_));
  float* dst = ring_.data() + static_cast<std::size_t>(rows_in_ % ring_rows_) * dst_w_ * 4;
  // The zero tail of source_row_ lets every output read quad_taps_ pixels.
  FilterRow(source_row_.data(), quad_weights_.data(), horizontal_.first.data(), quad_taps_ / 4,
            dst_w_, dst);
  ++rows_in_;
}

bool Resampler::PopRow(std::uint8_t* out) {
  if (rows_out_ >= dst_h_) return false;
  const int first = vertical_.first[rows_out_];
  const int count = vertical_.count[rows_out_];
  if (first + count > rows_in_) return false;
  const float* w = vertical_.weights.data() + static_cast<std::size_t>(rows_out_) * vertical_.taps;
  const std::size_t n = 4 * static_cast<std::size_t>(dst_w_);
  for (int k = 0; k < count; ++k)
    rows_[k] = ring_.data() + static_cast<std::size_t>((first + k) % ring_rows_) * n;
  FilterColumn(rows_.data(), w, count, n, out);
  ++rows_out_;
  return true;
}

}  // namespace kelvra::image
