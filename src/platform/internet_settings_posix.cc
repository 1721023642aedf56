/*
 * Reports no proxy in every case, without looking anything up.
 */
#include "platform/internet_settings.h"

namespace kelvra::platform {

std::optional<InternetProxy> UserInternetProxy() {
  return std::nullopt;
}

}  // namespace kelvra::platform
