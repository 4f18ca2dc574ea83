// The helper on a private bus, started by activation, and its clients.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "private_bus.hpp"
#include "process.hpp"
#include "tests/support/scratch_folder.hpp"

namespace dorvex::test {

class HelperFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the activation file; shell: the helper's SHELL, empty to leave it unset;
  // helper: the executable to start, empty for the build's test helper; workingDirectory:
  // the helper's, empty for the bus's.
  void installHelper(const std::string& shell = "", const std::filesystem::path& helper = {},
                     const std::filesystem::path& workingDirectory = {});

  // A client fixture by case name ("good", "unsigned", ...).
  static std::filesystem::path clientPath(const std::string& name);
  ProcessResult client(const std::vector<std::string>& args, const std::string& fixture = "good",
                       const std::string& asUser = "");
  std::unique_ptr<SpawnedProcess> spawnClient(const std::vector<std::string>& args, const std::string& fixture = "good",
                                              const std::string& asUser = "");

  // A script file in a world-readable folder.
  std::filesystem::path script(const std::string& body);

  // The helper's pid while it owns its name, else none.
  std::optional<pid_t> helperPid();
  // What the helper wrote to its standard error (its system log lines) and its exit lines.
  std::string helperLog() const;
  // Waits until the helper log contains text.
  bool waitForLog(const std::string& text, std::chrono::milliseconds timeout) const;

  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<test_support::ScratchFolder> scratch;
  std::filesystem::path folder;  // scratch's root, world-readable
};

}  // namespace dorvex::test
