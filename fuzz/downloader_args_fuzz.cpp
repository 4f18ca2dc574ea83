// The downloader's argument text: every quoted value (URL, target path, header name and
// value, certificate path) reaches the shell as one word, unchanged, with nothing for the
// shell to expand.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <basalt/utils/url_downloader.hpp>

#include "fuzz_input.hpp"

namespace k = kvKorvoV17_10_14;

namespace {

// Splits text into words as a POSIX shell does for the forms the downloader writes:
// blanks between words, double-quoted parts in which \ escapes only " \ $ ` and a newline.
// None when the shell would expand something ($ or ` outside an escape) or quotes are open.
std::optional<std::vector<std::string>> ShellWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < text.size() &&
                 std::string_view("\"\\$`\n").find(text[i + 1]) != std::string_view::npos) {
        word += text[++i];
      } else if (c == '$' || c == '`') {
        return std::nullopt;
      } else {
        word += c;
      }
    } else if (c == ' ') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '"') {
      quoted = inWord = true;
    } else if (c == '$' || c == '`' || c == '\\' || c == '\'' || c == ';' || c == '&' || c == '|' || c == '<' ||
               c == '>' || c == '(' || c == ')' || c == '\n' || c == '\t' || c == '*' || c == '?' || c == '[') {
      return std::nullopt;  // only the downloader's own option words stand unquoted
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return std::nullopt;
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> piece = dorvex_fuzz::Pieces(dorvex_fuzz::AsText(data, size), 4);
  const std::string& url = piece[0];
  const std::string target = "/tmp/" + piece[1];
  const std::string& headerName = piece[2];
  const std::string& headerValue = piece[3];
  if (headerName.size() > 255 || headerValue.size() > 255) return 0;

  k::Utils::KCURLDownloader downloader;
  if (!headerName.empty()) {
    k::Utils::KCURLDownloader::HeaderText name, value;
    name.append(headerName);
    value.append(headerValue);
    downloader.Headers()[name] = value;
  }
  const k::FM::KCStPath path(target);
  k::Utils::KCProcessCreateOptions options;
  downloader.CreateDownloadOptions(url, path, options);
  const std::string_view arguments(options.arguments);
  if (arguments.size() >= options.arguments.capacity()) return 0;  // cut: the runner refuses it

  const auto words = ShellWords(arguments);
  dorvex_fuzz::Check(words.has_value(), "the shell has nothing to expand and no quote is left open");
  dorvex_fuzz::Check(words->size() >= 2, "at least the target and the URL");
  dorvex_fuzz::Check(words->back() == url, "the URL is one unchanged word");
  dorvex_fuzz::Check((*words)[words->size() - 2] == std::string_view(path.NativePathStr()),
                     "the target is one unchanged word");
  if (!headerName.empty()) {
    bool found = false;
    for (std::size_t i = 0; i + 1 < words->size(); ++i)
      found = found || ((*words)[i] == "-H" && (*words)[i + 1] == headerName + ": " + headerValue);
    dorvex_fuzz::Check(found, "the header is one unchanged word after -H");
  }
  return 0;
}
