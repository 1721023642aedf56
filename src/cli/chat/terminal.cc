/*
 * Reads a stream's OS handle to tell whether it is a terminal and how big it is, with fallbacks
 * for streams that have no handle, and shortens an address to its host. The size lookup is passed
 * in, and a negative handle never reaches it.
 */
#include "cli/chat/terminal.h"

namespace kelvra::chat {
namespace {

std::optional<platform::TermSize> SizeOf(const Output& out, const SizeQuery& size) {
  if (out.Fd() < 0) return std::nullopt;
  return size(out.Fd());
}

}  // namespace

bool isTerminal(const Output& stream) {
  return stream.Fd() >= 0 && platform::IsTerminal(stream.Fd());
}

Output& activityOutput(Output& err, Output& out) {
  return isTerminal(err) ? err : out;
}

bool isTerminal(const Input& stream) {
  return stream.Fd() >= 0 && platform::IsTerminal(stream.Fd());
}

int termWidth(const Output& out, const SizeQuery& size) {
  auto known = SizeOf(out, size);
  return known && known->columns > 0 ? known->columns : 80;
}

int termLayout(const Output& out, const SizeQuery& size) {
  auto known = SizeOf(out, size);
  if (!known) return 0;
  // The wider layout is tested first because the two overlap: 120x40 meets both and gives 2,
  // 100x40 gives 1, and 120x25 meets neither and gives 0.
  if (known->columns >= 108 && known->rows >= 30) return 2;
  if (known->columns >= 60 && known->rows >= 38) return 1;
  return 0;
}

std::string hostOf(std::string_view address) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (address.starts_with(scheme)) address.remove_prefix(scheme.size());
  }
  // The path goes before the search for "@", so an "@" inside a path cannot be taken for the end
  // of a user name.
  address = address.substr(0, address.find('/'));
  // Whatever comes before an "@" is a user name and perhaps a password.
  if (size_t at = address.rfind('@'); at != std::string_view::npos) address.remove_prefix(at + 1);
  return std::string(address);
}

}  // namespace kelvra::chat
