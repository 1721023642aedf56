// The provider factory: defaults, key checks, base trimming and error texts.
#include "agent/providers/factory.h"
#include "agent/providers/adapters.h"
#include "fake_model_server.h"

namespace kelvra::agent::providers {
namespace {

TEST(Factory, BuildsEachProviderWithItsDefaults) {
  struct Case {
    Config config;
    std::string name, model, base;
  };
  const Case cases[] = {
      {{"ollama", "", "", "", 0, nullptr}, "ollama", "qwen2.5:7b", "http://127.0.0.1:11434"},
      {{"ollama", "llama3.2", "ignored-key", "http://gpu:11434/v1/", 0, nullptr},
       "ollama",
       "llama3.2",
       "http://gpu:11434"},
      {{"ollama", "", "", "http://gpu:8080/v1/v1", 0, nullptr},
       "ollama",
       "qwen2.5:7b",
       "http://gpu:8080/v1"},
      {{"ollama", "", "", "http://gpu:8080//", 0, nullptr},
       "ollama",
       "qwen2.5:7b",
       "http://gpu:8080"},
      {{"anthropic", "", "k", "", 0, nullptr},
       "anthropic",
       "claude-haiku-5-5",
       "https://api.anthropic.com/v1"},
      {{"openai", "", "k", "", 0, nullptr}, "openai", "gpt-5-mini", "https://api.openai.com/v1"},
      {{"openai", "gpt-4.1", "k", "http://proxy/v1/", 0, nullptr},
       "openai",
       "gpt-4.1",
       "http://proxy/v1/"},
      {{"google", "", "k", "", 0, nullptr},
       "google",
       "gemini-2.5-flash",
       "https://generativelanguage.googleapis.com/v1beta"},
      {{"openai-compatible", "local-model", "", "http://127.0.0.1:8000/v1/", 0, nullptr},
       "openai-compatible",
       "local-model",
       "http://127.0.0.1:8000/v1/"},
  };
  for (const Case& c : cases) {
    auto built = New(c.config);
    ASSERT_TRUE(built) << c.config.Provider << ": " << built.error().Text();
    EXPECT_EQ((*built)->Name(), c.name);
    EXPECT_EQ((*built)->Model(), c.model);
    auto* adapter = dynamic_cast<Adapter*>(built->get());
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->config().BaseURL, c.base) << c.config.Provider;
    EXPECT_NE(adapter->config().HTTP, nullptr);
    EXPECT_EQ(dynamic_cast<ContextReporter*>(built->get()) != nullptr, c.name == "ollama");
  }
}

TEST(Factory, RefusesWithTheDocumentedTexts) {
  struct Case {
    Config config;
    std::string want;
  };
  const Case cases[] = {
      {{"openai", "", "", "", 0, nullptr},
       "no API key for openai: set it with `kelvra ai-key set openai` or an environment variable"},
      {{"anthropic", "", "", "", 0, nullptr},
       "no API key for anthropic: set it with `kelvra ai-key set anthropic` or an environment "
       "variable"},
      {{"google", "", "", "http://x", 0, nullptr},
       "no API key for google: set it with `kelvra ai-key set google` or an environment variable"},
      {{"openai-compatible", "", "key", "http://127.0.0.1:8000/v1", 0, nullptr},
       "openai-compatible needs KELVRA_AI_BASE_URL and --model"},
      {{"openai-compatible", "m", "key", "", 0, nullptr},
       "openai-compatible needs KELVRA_AI_BASE_URL and --model"},
      {{"OpenAI", "", "k", "", 0, nullptr},
       "unknown provider \"OpenAI\": use ollama, anthropic, openai, google or openai-compatible"},
      {{"", "", "", "", 0, nullptr},
       "unknown provider \"\": use ollama, anthropic, openai, google or openai-compatible"},
      {{"ol\"la\nma", "", "", "", 0, nullptr},
       "unknown provider \"ol\\\"la\\nma\": use ollama, anthropic, openai, google or "
       "openai-compatible"},
  };
  for (const Case& c : cases) {
    auto built = New(c.config);
    ASSERT_FALSE(built) << c.config.Provider;
    EXPECT_EQ(built.error().Text(), c.want);
  }
}

TEST(Factory, UsesTheGivenClientOrOneOfItsOwnPerProvider) {
  auto mine = NewHTTPClient();
  auto given = New({"openai", "", "k", "", 0, mine});
  auto a = New({"ollama", "", "", "", 0, nullptr});
  auto b = New({"ollama", "", "", "", 0, nullptr});
  ASSERT_TRUE(given && a && b);
  auto client = [](const std::shared_ptr<Provider>& p) {
    return dynamic_cast<Adapter&>(*p).config().HTTP;
  };
  EXPECT_EQ(client(*given), mine);
  EXPECT_NE(client(*a), client(*b));
}

TEST(Factory, NeedKeyAndDefaultModels) {
  EXPECT_TRUE(needKey({"openai", "", "k", "", 0, nullptr}));
  EXPECT_EQ(needKey({"google", "", "", "", 0, nullptr}).error().Text(),
            "no API key for google: set it with `kelvra ai-key set google` or an environment "
            "variable");
  std::vector<std::string> names;
  for (const auto& [name, model] : DefaultModels()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"anthropic", "google", "ollama", "openai",
                                             "openai-compatible"}));
  EXPECT_EQ(DefaultModel("openai-compatible"), "");
  EXPECT_EQ(DefaultModel("ollama"), "qwen2.5:7b");
  EXPECT_EQ(DefaultModel("Ollama"), "");
}

}  // namespace
}  // namespace kelvra::agent::providers
