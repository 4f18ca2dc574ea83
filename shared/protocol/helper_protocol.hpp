// The two interfaces that cross the connection between the launcher and the helper.
//
// On the bus each method is a member of platform/bus/bus_interface.hpp; the selectors
// below are the names the methods carry in logs and in the authorization rights.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex {

// Sent in place of a termination status when the authorization of a run fails.
inline constexpr std::int32_t kAuthorizationFailedExitCode = 503340;

namespace selector {
inline constexpr std::string_view kGetVersion = "getVersionWithCompletion:";
inline constexpr std::string_view kExecuteIrlFile = "executeIrlFileWithPath:homeDir:asUser:completion:";
inline constexpr std::string_view kExecuteIrlFileWithAuthData =
    "executeIrlFileWithPath:homeDir:asUser:authData:completion:";
inline constexpr std::string_view kQuit = "quit";
inline constexpr std::string_view kKillTask = "killTask";
inline constexpr std::string_view kLogWithStdOut = "logWithStdOut:";
inline constexpr std::string_view kLogWithStdErr = "logWithStdErr:";
}  // namespace selector

// Exported by the helper on every accepted connection. Each completion is called
// at most once; quit and killTask are one-way and get no reply.
class HelperProtocol {
 public:
  using VersionCompletion = std::function<void(std::string)>;
  using StatusCompletion = std::function<void(std::int32_t)>;

  virtual ~HelperProtocol() = default;

  virtual void getVersion(VersionCompletion completion) = 0;
  virtual void executeIrlFile(std::string path, std::string homeDir, std::string user, StatusCompletion completion) = 0;
  virtual void executeIrlFile(std::string path, std::string homeDir, std::string user,
                              std::optional<std::vector<std::uint8_t>> authData, StatusCompletion completion) = 0;
  virtual void quit() = 0;
  virtual void killTask() = 0;
};

// Exported by the launcher on its connection: two one-way text sinks.
class AppProtocol {
 public:
  virtual ~AppProtocol() = default;

  virtual void logWithStdOut(std::string text) = 0;
  virtual void logWithStdErr(std::string text) = 0;
};

}  // namespace dorvex
