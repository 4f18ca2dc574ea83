/*
 * Turns the stored settings, the headers, a URL and a target path into one curl argument string,
 * runs it and keeps the outcome in the object. The URL overload builds the options and hands them
 * to the other overload, which resets the previous results, runs the command and reads the HTTP
 * code from the captured output. Since both the body and the status leave curl, the body is sent
 * to the target so that standard output carries the code.
 */
#include <basalt/fs/system_folders.hpp>
#include <basalt/text/conversions.hpp>
#include <basalt/threads/error_codes.hpp>
#include <basalt/utils/shell_quote_internal.hpp>
#include <basalt/utils/url_downloader.hpp>

#include <memory>

namespace kvKorvoV17_10_14::Utils {

namespace {

using Arguments = fstr::fstring_base<2047, char>;

// A quote goes in only while there is room for it, as every other piece.
void appendQuote(Arguments& out) {
  if (out.size() < out.capacity()) out.append("\"");
}

void appendQuoted(Arguments& out, std::string_view value) {
  appendQuote(out);
  AppendEscapedInDoubleQuotes(out, value);
  appendQuote(out);
}

}  // namespace

void KCURLDownloader::SetCACertifcatePath(std::string_view path) noexcept {
  // append adds to what is there, so the old path goes first; an empty path turns --cacert off.
  caCertificatePath.clear();
  caCertificatePath.append(path);
}

int KCURLDownloader::CreateDownloadOptions(std::string_view url, const FM::KCStPath& target,
                                           KCProcessCreateOptions& options) const {
  options.application.clear();
  options.application.append("curl");
  Arguments& a = options.arguments;
  a.clear();
  a.append("--fail --raw --silent");
  a.append(" --connect-timeout ").printf(connectionTimeout);
  a.append(" --max-time ").printf(totalTimeout);
  a.append(" --retry ").printf(retryAmount);
  a.append(" --retry-delay ").printf(retryDelay);
  a.append(" --write-out ");
  appendQuote(a);
  a.append("%{http_code}");
  appendQuote(a);
  a.append(" ");
  // Name and value are escaped separately inside one pair of quotes, so X and a"b become -H "X:
  // a\"b".
  for (const auto& [name, value] : headers) {
    a.append(" -H ");
    appendQuote(a);
    AppendEscapedInDoubleQuotes(a, name);
    a.append(": ");
    AppendEscapedInDoubleQuotes(a, value);
    appendQuote(a);
  }
  if (!caCertificatePath.empty()) {
    const FM::KCStPathAbsoluteOrRelative ca{std::string_view(caCertificatePath)};
    if (ca.IsFile()) {
      a.append(" --cacert ");
      appendQuoted(a, std::string_view(ca.NativePathStr()));
    }
  }
  a.append("  ");
  a.append(" -o ");
  appendQuoted(a, std::string_view(target.NativePathStr()));
  a.append(" ");
  appendQuoted(a, url);

  // Three seconds beyond --max-time, in milliseconds: the default 16 gives 19000.
  options.timeoutMilliseconds = totalTimeout * 1000 + 3000;
  options.waitForOutput = true;
  return eNoErr;
}

int KCURLDownloader::DownloadToFile(KCProcessCreateOptions& options) noexcept {
  clear();
  try {
    auto runner = std::make_unique<KCRunCommandLine>();
    const int result = runner->RunWithOptions(options);
    // Recorded before the result is checked, so GetCommand also serves a run that failed to start;
    // output and both codes then stay cleared.
    command.append(std::string_view(options.application));
    command.append(" ");
    command.append(std::string_view(options.arguments));
    if (result != eNoErr) return result;
    runner->GetOutput(output);
    ExtractHTTPRespnse();
    processStatus = runner->GetReturnValue();
  } catch (...) {
    return eExceptionErr;
  }
  return processStatus != 0 ? eAppReturnedError : eNoErr;
}

int KCURLDownloader::DownloadToFile(std::string_view url, const FM::KCStPath& target) noexcept {
  try {
    KCProcessCreateOptions options;
    CreateDownloadOptions(url, target, options);
    return DownloadToFile(options);
  } catch (...) {
    return eExceptionErr;
  }
}

void KCURLDownloader::ExtractHTTPRespnse() noexcept { httpCode = KUAtol(output.c_str()); }

void KCURLDownloader::clear() noexcept {
  output.clear();
  command.clear();
  httpCode = 0;
  processStatus = 0;
}

}  // namespace kvKorvoV17_10_14::Utils
