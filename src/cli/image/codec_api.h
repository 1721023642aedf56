// libjpeg's and libspng's functions as one table. Where they are shared
// libraries of the system they are loaded on first use, so only a command
// that shrinks a photo maps them (and the zlib libspng pulls in); where they
// are linked into the program the table points at the linked functions.
#pragma once

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>

#include <jpeglib.h>
#include <spng.h>

namespace kelvra::image {

// Every libjpeg function the codecs use, by its full name.
#define KELVRA_JPEG_FUNCTIONS(X) \
  X(jpeg_std_error)              \
  X(jpeg_CreateDecompress)       \
  X(jpeg_destroy_decompress)     \
  X(jpeg_mem_src)                \
  X(jpeg_read_header)            \
  X(jpeg_start_decompress)       \
  X(jpeg_read_scanlines)         \
  X(jpeg_finish_decompress)      \
  X(jpeg_CreateCompress)         \
  X(jpeg_destroy_compress)       \
  X(jpeg_set_defaults)           \
  X(jpeg_set_quality)            \
  X(jpeg_start_compress)         \
  X(jpeg_write_scanlines)        \
  X(jpeg_finish_compress)

// Every libspng function the codecs use, by its full name.
#define KELVRA_SPNG_FUNCTIONS(X) \
  X(spng_ctx_new)                \
  X(spng_ctx_free)               \
  X(spng_set_chunk_limits)       \
  X(spng_set_png_buffer)         \
  X(spng_get_ihdr)               \
  X(spng_get_trns)               \
  X(spng_decoded_image_size)     \
  X(spng_decode_image)           \
  X(spng_decode_row)

struct CodecApi {
#define KELVRA_CODEC_FIELD(name) decltype(&::name) name = nullptr;
  KELVRA_JPEG_FUNCTIONS(KELVRA_CODEC_FIELD)
  KELVRA_SPNG_FUNCTIONS(KELVRA_CODEC_FIELD)
#undef KELVRA_CODEC_FIELD
};

// Both libraries, bound once; null when either cannot be loaded.
const CodecApi* Codecs();

// Fills the table from the libraries, loaded or linked (one definition per
// build); false when it cannot.
bool BindCodecs(CodecApi& api);

}  // namespace kelvra::image
