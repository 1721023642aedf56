#include <cstdlib>

#include "platform/c_number.h"

namespace kelvra::platform {

// MinGW's own strtod: correctly rounded and with hexadecimal floats, which
// msvcrt's lacks. The program never changes the C locale.
double StrtodC(const char* text) {
  return __mingw_strtod(text, nullptr);
}

}  // namespace kelvra::platform
