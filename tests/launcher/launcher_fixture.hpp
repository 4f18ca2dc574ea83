// A private bus with polkitd, a work folder, and the test launcher run against them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/value.hpp"
#include "private_bus.hpp"
#include "process.hpp"
#include "tests/support/scratch_folder.hpp"

namespace dorvex::test {

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the launcher of the build's test bundle (or `launcher`) with `args`, in the
  // work folder, on the private bus, as user "tester" with the work folder as home.
  ProcessResult runLauncher(const std::vector<std::string>& args, const std::string& launcher = "");
  Environment launcherEnvironment() const;
  std::unique_ptr<SpawnedProcess> spawnLauncher(const std::vector<std::string>& args);

  // A script file in the work folder.
  std::string script(const std::string& name, const std::string& body);
  // The lines of a file; empty when there is none.
  static std::vector<std::string> lines(const std::filesystem::path& file);
  static std::string contents(const std::filesystem::path& file);

  // Runs one action so that the build's helper is installed and current.
  void installCurrentHelper();
  // A copy of the test bundle whose helper copy carries `version` (none: no
  // CFBundleShortVersionString at all), signed again; answers the copy's launcher executable.
  std::string bundleWithHelperVersion(const std::optional<std::string>& version);
  // A copy of the test bundle in folder `name` whose helper copy has its information
  // property list changed by `edit` and is signed again with the build's chain `chain`
  // ("dev", "self-signed", "other-team"); answers the copy's launcher executable.
  std::string bundleWithEditedHelper(const std::string& name,
                                     const std::function<void(platform::Value::Dictionary&)>& edit,
                                     const std::string& chain = "dev");

  std::filesystem::path installedHelper() const;
  // Waits (3 s at most) until no helper owns the name: the one of an earlier action has ended.
  void waitForNoHelper();
  std::filesystem::path work() const { return work_; }
  PrivateBus& bus() { return *bus_; }

 private:
  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<test_support::ScratchFolder> scratch_;
  std::filesystem::path work_;
};

bool contains(const std::vector<std::string>& lines, const std::string& line);

}  // namespace dorvex::test
