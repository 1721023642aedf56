// Console key records as the bytes a VT terminal sends for the same keys, so
// the one key decoder serves the Windows console too (VT input mode cannot
// be relied on: Wine accepts it and ignores it).
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <string>

namespace kelvra::platform {

class ConsoleKeyTranslator {
 public:
  // The bytes for one key record: nothing for a key release or a key that
  // sends nothing by itself (Shift, Ctrl, Alt); a character in UTF-8, with Esc
  // before it when Alt alone is held; CSI sequences for arrows and the
  // editing keys, with the xterm modifier number when Shift, Alt or Ctrl is
  // held; each repeated as often as the record says.
  std::string Translate(const KEY_EVENT_RECORD& key);

 private:
  wchar_t highSurrogate_ = 0;  // the first half of a character in two records
};

}  // namespace kelvra::platform
