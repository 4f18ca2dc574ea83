// Downloads one URL into a file with the system's curl tool, run through the command-line
// runner: the body goes to the target file, the HTTP status code comes back on standard output.
#pragma once

#include <basalt/fs/path.hpp>
#include <basalt/text/fixed_string.hpp>
#include <basalt/utils/command_line.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kvKorvoV17_10_14::Utils {

class KCURLDownloader {
 public:
  using HeaderText = fstr::fstring_base<255, char>;

  KCURLDownloader() = default;
  ~KCURLDownloader() = default;

  void SetConnectionTimeout(unsigned seconds) noexcept { connectionTimeout = seconds; }
  void SetTotalTimeout(unsigned seconds) noexcept { totalTimeout = seconds; }
  void SetRetryAmount(unsigned count) noexcept { retryAmount = count; }
  void SetRetryDelay(unsigned seconds) noexcept { retryDelay = seconds; }
  // Used only when it names an existing file (absolute, or relative to the working folder).
  void SetCACertifcatePath(std::string_view path) noexcept;
  // Request headers, emitted in the order of the map.
  std::map<HeaderText, HeaderText>& Headers() noexcept { return headers; }

  // Fills a run of curl for url into target; always eNoErr. Every quoted value reaches curl
  // unchanged as one argument.
  int CreateDownloadOptions(std::string_view url, const FM::KCStPath& target, KCProcessCreateOptions& options) const;
  // eAppReturnedError when curl failed (with --fail that includes HTTP 400 and above),
  // the runner's code when it could not run curl, eExceptionErr for anything unexpected.
  int DownloadToFile(KCProcessCreateOptions& options) noexcept;
  int DownloadToFile(std::string_view url, const FM::KCStPath& target) noexcept;
  void ExtractHTTPRespnse() noexcept;

  std::string_view GetCommand() const noexcept { return command; }
  const std::string& GetOutput() const noexcept { return output; }
  std::int32_t GetHTTPCode() const noexcept { return httpCode; }
  std::int32_t GetProcessStatus() const noexcept { return processStatus; }
  // Empties the results of the last run; settings and headers stay.
  void clear() noexcept;

 private:
  std::string output;
  std::int32_t httpCode = 0;
  std::int32_t processStatus = 0;
  std::map<HeaderText, HeaderText> headers;
  fstr::fstring_base<1023, char> caCertificatePath;
  fstr::fstring_base<1023, char> command;
  std::uint32_t connectionTimeout = 8;
  std::uint32_t totalTimeout = 16;
  std::uint32_t retryAmount = 2;
  std::uint32_t retryDelay = 5;
};

}  // namespace kvKorvoV17_10_14::Utils
