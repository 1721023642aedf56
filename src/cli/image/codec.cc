#include "cli/image/codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/image/codec_api.h"

#include <jerror.h>

namespace kelvra::image {
namespace {

// libjpeg keeps whole-image coefficient buffers only for progressive and
// multi-scan files; beyond this it fails instead of allocating.
constexpr long kJpegMemoryLimit = 768L << 20;
// Interlaced PNGs have to be decoded into one buffer (4 bytes a pixel).
constexpr std::uint64_t kMaxBufferedPixels = 50'000'000;
// Caps what spng reads and keeps of metadata chunks (text, ICC, EXIF), unused here.
constexpr std::size_t kPngChunkLimit = 64u << 20;

// libjpeg reports fatal errors through error_exit, which must not return;
// each call into libjpeg is made from a function that setjmp()s first and
// holds no objects with destructors, so longjmp skips nothing that needs
// unwinding.
struct JpegErrors {
  jpeg_error_mgr mgr;  // first, so the libjpeg pointer can be cast back
  std::jmp_buf jump;
};

[[noreturn]] void JumpOut(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// libjpeg only warns about damaged data and fills the gap with grey; a photo
// with missing or corrupt pixels is treated as undecodable. Oddities that
// lose no pixels (padding between markers, unusual scan parameters, unknown
// JFIF or Adobe versions) are tolerated.
void OnMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  switch (info->err->msg_code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
      JumpOut(info);
    default:
      break;
  }
}

void Quiet(j_common_ptr) {}

void InitErrors(const CodecApi& c, JpegErrors& errors) {
  c.jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = JumpOut;
  errors.mgr.emit_message = OnMessage;
  errors.mgr.output_message = Quiet;
}

inline std::uint8_t MulDiv255(unsigned a, unsigned b) {
  return static_cast<std::uint8_t>((a * b + 127) / 255);
}

class JpegDecoder final : public RowDecoder {
 public:
  explicit JpegDecoder(const CodecApi& c) : c_(c) {}
  ~JpegDecoder() override { c_.jpeg_destroy_decompress(&info_); }

  bool Open(std::string_view bytes) {
    InitErrors(c_, errors_);
    info_.err = &errors_.mgr;
    if (setjmp(errors_.jump)) return false;
    c_.jpeg_CreateDecompress(&info_, JPEG_LIB_VERSION, sizeof(info_));
    info_.mem->max_memory_to_use = kJpegMemoryLimit;
    c_.jpeg_mem_src(&info_, reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<unsigned long>(bytes.size()));
    if (c_.jpeg_read_header(&info_, TRUE) != JPEG_HEADER_OK) return false;
    if (static_cast<std::uint64_t>(info_.image_width) * info_.image_height > kMaxPixels)
      return false;
    // libjpeg converts YCbCr, RGB and grey to RGB but leaves CMYK as it is.
    cmyk_ = info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK;
    // Adobe's encoders, nearly the only source of CMYK JPEGs, store the inks inverted.
    adobe_inverted_ = cmyk_ && info_.saw_Adobe_marker;
    info_.out_color_space = cmyk_ ? JCS_CMYK : JCS_EXT_RGBX;
    // EXIF orientation is deliberately not applied; only pixel data is read.
    c_.jpeg_start_decompress(&info_);
    width_ = static_cast<int>(info_.output_width);
    height_ = static_cast<int>(info_.output_height);
    return true;
  }

  bool ReadRow(std::uint8_t* rgba) override {
    if (!ReadScanline(rgba)) return false;
    if (cmyk_) CmykToRgba(rgba);
    return true;
  }

  bool Finish() override {
    if (setjmp(errors_.jump)) return false;
    c_.jpeg_finish_decompress(&info_);
    return true;
  }

 private:
  bool ReadScanline(std::uint8_t* out) {
    if (setjmp(errors_.jump)) return false;
    JSAMPROW row = out;
    return c_.jpeg_read_scanlines(&info_, &row, 1) == 1;
  }

  void CmykToRgba(std::uint8_t* p) const {
    for (int x = 0; x < width_; ++x, p += 4) {
      unsigned c = p[0], m = p[1], y = p[2], k = p[3];
      if (!adobe_inverted_) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      p[0] = MulDiv255(c, k);
      p[1] = MulDiv255(m, k);
      p[2] = MulDiv255(y, k);
      p[3] = 255;
    }
  }

  const CodecApi& c_;
  jpeg_decompress_struct info_{};  // zeroed, so destroying it is safe even if never created
  JpegErrors errors_{};
  bool cmyk_ = false;
  bool adobe_inverted_ = false;
};

class PngDecoder final : public RowDecoder {
 public:
  explicit PngDecoder(const CodecApi& c) : c_(c) {}
  ~PngDecoder() override { c_.spng_ctx_free(ctx_); }

  bool Open(std::string_view bytes) {
    ctx_ = c_.spng_ctx_new(0);
    if (ctx_ == nullptr) return false;
    c_.spng_set_chunk_limits(ctx_, kPngChunkLimit, kPngChunkLimit);
    if (c_.spng_set_png_buffer(ctx_, bytes.data(), bytes.size()) != 0) return false;
    spng_ihdr ihdr{};
    if (c_.spng_get_ihdr(ctx_, &ihdr) != 0) return false;
    const std::uint64_t pixels = static_cast<std::uint64_t>(ihdr.width) * ihdr.height;
    if (pixels > kMaxPixels) return false;
    width_ = static_cast<int>(ihdr.width);
    height_ = static_cast<int>(ihdr.height);
    spng_trns trns{};
    alpha_ = (ihdr.color_type & 4) != 0 || c_.spng_get_trns(ctx_, &trns) == 0;
    // spng converts every colour type and bit depth to RGBA8 (16-bit samples
    // are cut to their high byte) and applies tRNS when asked.
    constexpr int kFormat = SPNG_FMT_RGBA8;
    if (ihdr.interlace_method == SPNG_INTERLACE_NONE)
      return c_.spng_decode_image(ctx_, nullptr, 0, kFormat,
                                  SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) == 0;
    // Interlaced rows arrive pass by pass, so the whole image is needed first.
    if (pixels > kMaxBufferedPixels) return false;
    std::size_t size = 0;
    if (c_.spng_decoded_image_size(ctx_, kFormat, &size) != 0) return false;
    image_.resize(size);
    return c_.spng_decode_image(ctx_, image_.data(), size, kFormat, SPNG_DECODE_TRNS) == 0;
  }

  bool ReadRow(std::uint8_t* rgba) override {
    const std::size_t row_bytes = static_cast<std::size_t>(width_) * 4;
    if (image_.empty()) {
      status_ = c_.spng_decode_row(ctx_, rgba, row_bytes);
      if (status_ != 0 && status_ != SPNG_EOI) return false;
    } else {
      if (next_row_ >= height_) return false;
      std::memcpy(rgba, image_.data() + row_bytes * static_cast<std::size_t>(next_row_++),
                  row_bytes);
    }
    if (alpha_) Premultiply(rgba);
    return true;
  }

  bool Finish() override { return !image_.empty() || status_ == SPNG_EOI; }

 private:
  void Premultiply(std::uint8_t* p) const {
    for (int x = 0; x < width_; ++x, p += 4) {
      const unsigned a = p[3];
      p[0] = MulDiv255(p[0], a);
      p[1] = MulDiv255(p[1], a);
      p[2] = MulDiv255(p[2], a);
    }
  }

  const CodecApi& c_;
  spng_ctx* ctx_ = nullptr;
  std::vector<std::uint8_t> image_;  // interlaced images only
  int next_row_ = 0;
  int status_ = 0;
  bool alpha_ = false;
};

// Compressed output in one malloc'ed buffer that the encoder owns in every
// outcome; jpeg_mem_dest is not used because after a failure its current
// buffer can no longer be reached to free it.
struct Destination {
  jpeg_destination_mgr mgr;  // first, so the libjpeg pointer can be cast back
  unsigned char* data = nullptr;
  std::size_t capacity = 0;
  std::size_t size = 0;  // set when compression finishes

  static Destination& Of(j_compress_ptr info) {
    return *reinterpret_cast<Destination*>(info->dest);
  }

  static void Init(j_compress_ptr info) {
    Destination& d = Of(info);
    d.mgr.next_output_byte = d.data;
    d.mgr.free_in_buffer = d.capacity;
  }

  // Called when the buffer is full, whatever free_in_buffer says.
  static boolean Grow(j_compress_ptr info) {
    Destination& d = Of(info);
    const std::size_t used = d.capacity;
    const std::size_t capacity = used * 2;
    auto* data = static_cast<unsigned char*>(std::realloc(d.data, capacity));
    if (data == nullptr) {
      info->err->msg_code = JERR_OUT_OF_MEMORY;
      info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
    }
    d.data = data;
    d.capacity = capacity;
    d.mgr.next_output_byte = data + used;
    d.mgr.free_in_buffer = capacity - used;
    return TRUE;
  }

  static void Term(j_compress_ptr info) {
    Destination& d = Of(info);
    d.size = d.capacity - d.mgr.free_in_buffer;
  }
};

class LibjpegEncoder final : public JpegEncoder {
 public:
  explicit LibjpegEncoder(const CodecApi& c) : c_(c) {}
  ~LibjpegEncoder() override {
    c_.jpeg_destroy_compress(&info_);
    std::free(destination_.data);
  }

  bool Start(int width, int height, int quality) {
    InitErrors(c_, errors_);
    info_.err = &errors_.mgr;
    // Photos at quality 85 rarely take more than 2 bits a pixel; start there.
    destination_.capacity =
        std::max<std::size_t>(4096, static_cast<std::size_t>(std::max(width, 0)) *
                                        static_cast<std::size_t>(std::max(height, 0)) / 4);
    destination_.data = static_cast<unsigned char*>(std::malloc(destination_.capacity));
    if (destination_.data == nullptr) return false;
    destination_.mgr.init_destination = Destination::Init;
    destination_.mgr.empty_output_buffer = Destination::Grow;
    destination_.mgr.term_destination = Destination::Term;
    if (setjmp(errors_.jump)) return false;
    c_.jpeg_CreateCompress(&info_, JPEG_LIB_VERSION, sizeof(info_));
    info_.dest = &destination_.mgr;
    info_.image_width = static_cast<JDIMENSION>(width);
    info_.image_height = static_cast<JDIMENSION>(height);
    info_.input_components = 4;
    info_.in_color_space = JCS_EXT_RGBX;
    c_.jpeg_set_defaults(&info_);  // YCbCr 4:2:0, standard Huffman tables, baseline
    c_.jpeg_set_quality(&info_, quality, TRUE);
    c_.jpeg_start_compress(&info_, TRUE);
    return true;
  }

  bool WriteRow(const std::uint8_t* rgba) override {
    if (setjmp(errors_.jump)) return false;
    JSAMPROW row = const_cast<std::uint8_t*>(rgba);
    return c_.jpeg_write_scanlines(&info_, &row, 1) == 1;
  }

  std::optional<std::string> Finish() override {
    if (!FinishCompress()) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(destination_.data), destination_.size);
  }

 private:
  bool FinishCompress() {
    if (setjmp(errors_.jump)) return false;
    c_.jpeg_finish_compress(&info_);
    return true;
  }

  const CodecApi& c_;
  jpeg_compress_struct info_{};
  JpegErrors errors_{};
  Destination destination_{};
};

}  // namespace

Format DetectFormat(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xD8\xFF")) return Format::kJpeg;
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return Format::kPng;
  return Format::kUnknown;
}

std::unique_ptr<RowDecoder> OpenDecoder(std::string_view bytes) {
  const CodecApi* codecs = Codecs();
  if (codecs == nullptr) return nullptr;
  switch (DetectFormat(bytes)) {
    case Format::kJpeg: {
      auto decoder = std::make_unique<JpegDecoder>(*codecs);
      if (decoder->Open(bytes)) return decoder;
      break;
    }
    case Format::kPng: {
      auto decoder = std::make_unique<PngDecoder>(*codecs);
      if (decoder->Open(bytes)) return decoder;
      break;
    }
    case Format::kUnknown:
      break;
  }
  return nullptr;
}

std::unique_ptr<JpegEncoder> StartJpegEncoder(int width, int height, int quality) {
  const CodecApi* codecs = Codecs();
  if (codecs == nullptr) return nullptr;
  auto encoder = std::make_unique<LibjpegEncoder>(*codecs);
  if (!encoder->Start(width, height, quality)) return nullptr;
  return encoder;
}

}  // namespace kelvra::image
