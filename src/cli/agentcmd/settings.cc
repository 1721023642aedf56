// The saved provider and model: a small JSON file in the user's
// configuration directory, read afresh on every call.
#include <filesystem>

#include "cli/agentcmd/agentcmd.h"
#include "platform/config_dir.h"
#include "platform/files.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;

// Far beyond two names; a larger file is not ours and is ignored.
constexpr size_t kMaxSettingsBytes = 64 * 1024;

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// A text member matched the way a record decoder matches names: exactly,
// else ignoring case. Anything but a text leaves the field empty.
std::string TextMember(const Json& object, const std::string& name) {
  const Json* found = nullptr;
  if (auto it = object.find(name); it != object.end()) {
    found = &*it;
  } else {
    for (const auto& [key, value] : object.items()) {
      if (EqualFold(key, name)) {
        found = &value;
        break;
      }
    }
  }
  return found != nullptr && found->is_string() ? found->get<std::string>() : "";
}

std::string JsonText(const std::string& s) {
  return WriteJson(Json(s), JsonStyle::Compact).value_or("\"\"");
}

// Members in the order provider, model, each left out when empty.
std::string Encode(const std::string& provider, const std::string& model) {
  std::vector<std::string> members;
  if (!provider.empty()) members.push_back("  \"provider\": " + JsonText(provider));
  if (!model.empty()) members.push_back("  \"model\": " + JsonText(model));
  if (members.empty()) return "{}";
  std::string out = "{\n";
  for (size_t i = 0; i < members.size(); ++i)
    out += members[i] + (i + 1 < members.size() ? ",\n" : "\n");
  return out + "}";
}

}  // namespace

std::string settingsFile() {
  std::string dir = platform::UserConfigDir().value_or("");
  return (fs::path(dir) / "kelvra" / "config.json").string();
}

Settings loadSettings() {
  auto text =
      platform::ReadFileCapped(settingsFile(), kMaxSettingsBytes, platform::FileKinds::RegularOnly);
  if (!text || text->size() > kMaxSettingsBytes) return {};
  auto parsed = ParseJson(*text);
  if (!parsed || !parsed->is_object()) return {};
  return Settings{TextMember(*parsed, "provider"), TextMember(*parsed, "model")};
}

Result<void> saveSettings(const std::string& provider, const std::string& model) {
  return platform::WritePrivateFile(settingsFile(), Encode(provider, model));
}

}  // namespace kelvra::cli
