// Build-time generator of the installed documentation: the man page and the
// three shell completion scripts, written from the same command tree the
// program runs, so they cannot drift from its help. Not installed; kept out
// of the program itself so that it adds no command to it.
//
// Usage: kelvra_docs OUTPUT_DIR
#include <cstdio>
#include <fstream>

#include "build_settings.h"
#include "cli/app.h"
#include "cli/man_page.h"

namespace {

using namespace kelvra;

// A fresh tree on in-memory streams, as a run reading no environment builds
// it: the endpoint shown is the built-in default.
struct Tree {
  std::shared_ptr<StringOutput> out = std::make_shared<StringOutput>();
  std::unique_ptr<cli::App> app;
  std::unique_ptr<cli::Command> root;

  Tree() {
    cli::Environment env;
    env.out = out;
    env.err = std::make_shared<StringOutput>();
    env.in = std::make_shared<StringInput>("");
    app = cli::NewApp(env);
    root = app->Root(build::kVersion);
  }
};

Result<std::string> CompletionScript(const std::string& shell) {
  Tree tree;
  if (auto ok = tree.root->Execute(Context::Background(), {"completion", shell}); !ok)
    return Fail(ok.error());
  return tree.out->Text();
}

Result<void> WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) return Fail("cannot write " + path);
  return {};
}

Result<void> WriteAll(const std::string& dir) {
  Tree tree;
  auto page = cli::ManPage(*tree.root, cli::KelvraManExtras());
  if (!page) return Fail(page.error());
  if (auto ok = WriteFile(dir + "/kelvra.1", *page); !ok) return ok;
  const std::pair<const char*, const char*> scripts[] = {
      {"bash", "kelvra.bash"}, {"zsh", "_kelvra"}, {"fish", "kelvra.fish"}};
  for (const auto& [shell, name] : scripts) {
    auto script = CompletionScript(shell);
    if (!script) return Fail(script.error());
    if (auto ok = WriteFile(dir + "/" + name, *script); !ok) return ok;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvra_docs OUTPUT_DIR\n");
    return 2;
  }
  if (auto ok = WriteAll(argv[1]); !ok) {
    std::fprintf(stderr, "kelvra_docs: %s\n", ok.error().Text().c_str());
    return 1;
  }
  return 0;
}
