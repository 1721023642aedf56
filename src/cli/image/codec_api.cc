/*
 * Binds the codec table once, even with concurrent first callers; a failed binding is remembered,
 * not retried.
 */
#include "cli/image/codec_api.h"

#include <mutex>

namespace kelvra::image {

const CodecApi* Codecs() {
  static CodecApi api;
  static std::once_flag once;
  static bool bound = false;
  std::call_once(once, [] { bound = BindCodecs(api); });
  return bound ? &api : nullptr;
}

}  // namespace kelvra::image
