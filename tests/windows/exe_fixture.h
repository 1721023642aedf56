// kelvra.exe run under Wine beside this build's kelvra, with the same
// arguments and environment, against the local service and the scripted
// model on the Linux side of loopback.
//
// Needs KELVRA_WINDOWS_EXE (the exe) and a Wine prefix in WINEPREFIX; the
// test command sets both.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/local_service.h"
#include "support/model_server.h"
#include "support/process.h"

namespace kelvra::testing {

// The wine program, looked up in PATH (processes are started by path).
std::string WineProgram();

// A Linux path as Windows programs under Wine see it (drive Z: is "/").
std::string OnDriveZ(std::string path);

// The roaming application-data folder inside the Wine prefix (Wine sets
// APPDATA itself, whatever the Linux environment says).
std::string WineAppData();

class WindowsExe : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  // The same environment for both programs: the local service with a good
  // key, the scripted model, no colour, a private configuration folder.
  Env BaseEnv() const;
  ProcessResult RunExe(std::vector<std::string> args, Env extra = {}, std::string input = "");
  ProcessResult RunLinux(std::vector<std::string> args, Env extra = {});
  void ExpectSameAsLinux(const std::vector<std::string>& args, const Env& extra = {});

  TempDir home_;
  static LocalService* service_;
  static ModelServer* model_;
};

}  // namespace kelvra::testing
