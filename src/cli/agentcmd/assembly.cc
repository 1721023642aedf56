// Everything a conversation with the agent starts from: provider choice and
// construction, one service session for the agent's life, the system prompt
// with the user's skills, and the line-mode callbacks.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "agent/providers/factory.h"
#include "base/background.h"
#include "base/redact.h"
#include "base/strings.h"
#include "base/terminal_safe.h"
#include "cli/agentcmd/agentcmd.h"
#include "platform/config_dir.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/wait_input.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;

// Texts that enter every model request (skill files, the service's
// instructions) are used only when shorter than this.
constexpr size_t kPromptTextLimit = 20000;

std::string EnvVar(const char* name) {
  return platform::GetEnv(name).value_or("");
}

// Paths to and from UTF-8 text. A path made from a plain string would read
// it in the ANSI code page on Windows, and turning one back could throw.
fs::path PathOf(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}
std::string TextOf(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path SkillsDir() {
  return PathOf(platform::UserConfigDir().value_or("")) / "kelvra" / "skills";
}

// The whole file, or nothing when it is too large or not a readable regular
// file (a directory, a FIFO or a device named like a skill is passed over).
std::optional<std::string> ReadSkill(const fs::path& path) {
  constexpr size_t kLongest = kPromptTextLimit - 1;
  auto content = platform::ReadFileCapped(TextOf(path), kLongest, platform::FileKinds::RegularOnly);
  if (!content || content->size() > kLongest) return std::nullopt;
  return std::move(*content);
}

// The service's instructions, unless they are too long to send with every
// model request.
std::string Guidance(const mcpclient::Session& session) {
  const std::string& instructions = session.Instructions();
  return instructions.size() < kPromptTextLimit ? instructions : "";
}

// One line read byte by byte, so nothing after it is consumed; nothing at
// the end of input, on a read error or when `ctx` ends first.
std::optional<std::string> ReadLine(Input& in, const Context& ctx) {
  if (in.Fd() >= 0 && !platform::WaitForInput(in.Fd(), ctx)) return std::nullopt;
  std::string line;
  for (;;) {
    auto byte = in.ReadByte();
    if (!byte) return std::nullopt;
    if (!*byte) return line.empty() ? std::nullopt : std::optional(line);
    if (**byte == '\n') return line;
    line += **byte;
  }
}

}  // namespace

std::string pickProvider(const std::string& explicitName) {
  if (!explicitName.empty()) return explicitName;
  if (Settings saved = loadSettings(); !saved.Provider.empty()) return saved.Provider;
  if (std::string fromEnv = EnvVar("KELVRA_PROVIDER"); !fromEnv.empty()) return fromEnv;
  for (const char* vendor : {"anthropic", "openai", "google"}) {
    if (!aiKey(vendor).empty()) return vendor;
  }
  return "ollama";
}

std::int64_t numCtxFromEnv(const char* value) {
  if (value == nullptr) return 0;
  std::string_view text(value);
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n, 10);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  // "+-5" is not a number either.
  if (text.front() == '-' && std::string_view(value).starts_with('+')) return 0;
  return n;
}

namespace {

// The model asked for, else the one saved for `provider`; "" leaves the
// provider's default.
std::string chosenModel(const std::string& provider, const std::string& asked) {
  if (!asked.empty()) return asked;
  // A saved model belongs to the provider it was saved with.
  if (Settings saved = loadSettings(); saved.Provider == provider) return saved.Model;
  return "";
}

}  // namespace

PlannedModel plannedModel(const AgentFlags& flags) {
  PlannedModel planned{.provider = pickProvider(flags.provider), .model = ""};
  planned.model = chosenModel(planned.provider, flags.model);
  if (planned.model.empty()) planned.model = agent::providers::DefaultModel(planned.provider);
  return planned;
}

Result<std::shared_ptr<agent::Provider>> DefaultNewProvider(const std::string& provider,
                                                            const std::string& model) {
  agent::providers::Config config;
  config.Provider = pickProvider(provider);
  config.Model = chosenModel(config.Provider, model);
  const auto numCtx = platform::GetEnv("KELVRA_OLLAMA_NUM_CTX");
  config.NumCtx = numCtxFromEnv(numCtx ? numCtx->c_str() : nullptr);
  auto key = checkedAiKey(config.Provider);
  if (!key) return Fail(key.error());
  config.APIKey = std::move(*key);
  config.BaseURL = EnvVar("KELVRA_AI_BASE_URL");
  return agent::providers::New(std::move(config));
}

Result<AssembledAgent> newAgent(App& app, const Context& ctx, const AgentFlags& flags,
                                OpenedSession opened) {
  auto built = app.NewProvider ? app.NewProvider(flags.provider, flags.model)
                               : DefaultNewProvider(flags.provider, flags.model);
  if (!built) {
    if (opened && *opened) (void)(**opened)->Close();
    return Fail(built.error());
  }
  // The model host is made ready while the service session opens.
  auto preparing = std::make_shared<Background>(
      ctx, [provider = *built](const Context& within) { provider->Prepare(within); });
  auto session = opened ? std::move(*opened) : app.session(ctx);
  if (!session) return Fail(session.error());

  auto a = std::make_shared<agent::Agent>();
  a->Provider = std::move(*built);
  a->Session = *session;
  a->Session->KeepToolList();
  for (std::string& key : heldAiKeys(pickProvider(flags.provider))) app.holdSecret(std::move(key));
  a->Secrets = app.secrets;
  a->System = RedactSecrets(agent::SystemPrompt(Guidance(**session), loadSkills()), a->Secrets);
  a->OnTool = lineOnTool(app);
  a->OnNotice = lineOnNotice(app);
  a->Confirm = lineConfirm(app, flags.yes);

  auto once = std::make_shared<std::once_flag>();
  const std::shared_ptr<mcpclient::Session>& open = *session;
  auto cleanup = [once, open, preparing] {
    // Not the question's context: it may be cancelled already. The session
    // bounds its own closing.
    std::call_once(*once, [&] {
      preparing->Stop();
      (void)open->Close();
    });
  };
  return AssembledAgent{std::move(a), std::move(cleanup)};
}

std::vector<std::string> loadSkills() {
  std::vector<fs::path> paths;
  std::error_code ec;
  for (fs::directory_iterator it(SkillsDir(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = TextOf(it->path().filename());
    if (name.size() >= 3 && name.ends_with(".md")) paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end(),
            [](const fs::path& a, const fs::path& b) { return TextOf(a) < TextOf(b); });
  std::vector<std::string> skills;
  for (const fs::path& path : paths) {
    if (auto content = ReadSkill(path)) skills.push_back(std::move(*content));
  }
  return skills;
}

std::function<void(const std::string&, const Json&)> lineOnTool(App& app) {
  return [&app](const std::string& name, const Json&) {
    app.Err->Write(app.style("  ⋯ " + TerminalSafe(name), palette::dim) + "\n");
  };
}

std::function<void(const std::string&)> lineOnNotice(App& app) {
  return [&app](const std::string& text) {
    app.Err->Write(app.style("  · " + TerminalSafe(text), palette::dim) + "\n");
  };
}

std::function<bool(const Context&, const std::string&, const Json&)> lineConfirm(App& app,
                                                                                 bool yes) {
  return [&app, yes](const Context& ctx, const std::string& name, const Json& args) {
    if (yes) return true;
    if (!app.Interactive) return false;
    app.Out->Write(app.style("Allow", palette::warn) + " " + confirmDetail(name, args) + " ");
    auto line = ReadLine(*app.In, ctx);
    if (ctx.Done()) app.Out->Write("\n");  // the question ends here; so does its line
    return line && confirmAllows(*line);
  };
}

std::string confirmDetail(const std::string& name, const Json& args) {
  std::string shown = WriteJson(args, JsonStyle::Compact).value_or("null");
  return TerminalSafe(name) + " " + TerminalSafe(shown) + " [y/N]";
}

bool confirmAllows(std::string_view answer) {
  answer = TrimSpace(answer);
  return !answer.empty() && (answer.front() == 'y' || answer.front() == 'Y');
}

}  // namespace kelvra::cli
