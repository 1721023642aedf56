// The saved provider and model: a small JSON file in the user's
// configuration directory, read afresh on every call.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/quote.h"
#include "cli/agentcmd/agentcmd.h"
#include "platform/config_dir.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;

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

// Like `mkdir -p` with mode 0700 for every directory it creates; existing
// ones are left as they are.
void MakeDirs(const fs::path& dir) {
  fs::path at;
  for (const fs::path& part : dir) {
    at /= part;
    (void)::mkdir(at.c_str(), 0700);  // exists, or the final write reports why not
  }
}

}  // namespace

std::string settingsFile() {
  std::string dir = platform::UserConfigDir().value_or("");
  return (fs::path(dir) / "kelvra" / "config.json").string();
}

Settings loadSettings() {
  std::ifstream in(settingsFile(), std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  auto parsed = ParseJson(text.str());
  if (!parsed || !parsed->is_object()) return {};
  return Settings{TextMember(*parsed, "provider"), TextMember(*parsed, "model")};
}

Result<void> saveSettings(const std::string& provider, const std::string& model) {
  const std::string path = settingsFile();
  // A failure here shows up as the write's error below.
  MakeDirs(fs::path(path).parent_path());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Fail("open " + path + ": " + ErrnoText(errno));
  const std::string body = Encode(provider, model);
  size_t done = 0;
  while (done < body.size()) {
    ssize_t n = ::write(fd, body.data() + done, body.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return Fail("write " + path + ": " + ErrnoText(err));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return Fail("close " + path + ": " + ErrnoText(errno));
  return {};
}

}  // namespace kelvra::cli
