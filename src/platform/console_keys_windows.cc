#include "platform/console_keys_windows.h"

#include "platform/wide_windows.h"

namespace kelvra::platform {
namespace {

// xterm's modifier parameter: 1 plus 1 for Shift, 2 for Alt, 4 for Ctrl.
int ModifierNumber(DWORD state) {
  int bits = 0;
  if (state & SHIFT_PRESSED) bits |= 1;
  if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) bits |= 2;
  if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) bits |= 4;
  return 1 + bits;
}

// "ESC [ final" or, with modifiers, "ESC [ 1 ; m final".
std::string Csi(char final, int modifier) {
  std::string out = "\x1b[";
  if (modifier != 1) out.append("1;").append(std::to_string(modifier));
  out += final;
  return out;
}

// "ESC [ n ~" or, with modifiers, "ESC [ n ; m ~".
std::string Tilde(int n, int modifier) {
  std::string out = "\x1b[";
  out += std::to_string(n);
  if (modifier != 1) out.append(";").append(std::to_string(modifier));
  out += '~';
  return out;
}

// The sequence for a key that has no character of its own, or nothing.
std::string SpecialKey(WORD vk, DWORD state) {
  const int modifier = ModifierNumber(state);
  switch (vk) {
    case VK_UP:
      return Csi('A', modifier);
    case VK_DOWN:
      return Csi('B', modifier);
    case VK_RIGHT:
      return Csi('C', modifier);
    case VK_LEFT:
      return Csi('D', modifier);
    case VK_HOME:
      return Csi('H', modifier);
    case VK_END:
      return Csi('F', modifier);
    case VK_INSERT:
      return Tilde(2, modifier);
    case VK_DELETE:
      return Tilde(3, modifier);
    case VK_PRIOR:
      return Tilde(5, modifier);
    case VK_NEXT:
      return Tilde(6, modifier);
    case VK_ESCAPE:
      return "\x1b";  // Wine gives Esc no character
    case VK_BACK:
      return "\x7f";
    case VK_RETURN:
      return "\r";
    case VK_TAB:
      return (state & SHIFT_PRESSED) ? "\x1b[Z" : "\t";
    default:
      return {};
  }
}

}  // namespace

std::string ConsoleKeyTranslator::Translate(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown) return {};
  const DWORD state = key.dwControlKeyState;
  std::string once = SpecialKey(key.wVirtualKeyCode, state);
  if (once.empty()) {
    const wchar_t c = key.uChar.UnicodeChar;
    if (c == 0) return {};
    if (c >= 0xD800 && c <= 0xDBFF) {
      highSurrogate_ = c;
      return {};
    }
    std::wstring chars;
    if (c >= 0xDC00 && c <= 0xDFFF && highSurrogate_ != 0) chars += highSurrogate_;
    highSurrogate_ = 0;
    chars += c;
    once = Narrow(chars);
    // Alt alone (not AltGr, which Windows reports as Ctrl and Alt) marks the
    // character with Esc, as terminals do.
    const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    if (alt && !ctrl) once = "\x1b" + once;
  }
  std::string bytes;
  for (WORD i = 0; i < std::max<WORD>(key.wRepeatCount, 1); ++i) bytes += once;
  return bytes;
}

}  // namespace kelvra::platform
