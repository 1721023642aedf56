// The settings file as the program reads it before choosing a model.
#include "cli/agentcmd/agentcmd.h"
#include "config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvra::fuzz::WriteConfigFile("config.json", data, size);
  (void)kelvra::cli::loadSettings();
  return 0;
}
