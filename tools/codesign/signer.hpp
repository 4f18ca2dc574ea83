// Writing signed executables: strip or append the signature, replace embedded sections.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex::codesign {

// What went wrong, for the tool's message on stderr.
struct Failure {
  std::string message;
};

// The file's bytes without its signature (the whole file when it is unsigned).
// A malformed signature trailer is a failure: it is not ours to guess where content ends.
std::optional<Failure> readUnsignedContent(const std::string& path, std::string* content);

// The content with `sections` (name, bytes) put in place of any section of the same name.
std::optional<Failure> replaceSections(const std::string& content,
                                       const std::vector<std::pair<std::string, std::string>>& sections,
                                       std::string* edited);

struct SigningIdentity {
  std::string keyPath;
  std::string certificatePath;
  std::vector<std::string> chainPaths;  // issuers to embed, in any order
};

// content | CMS DER | trailer | magic: a detached SHA-256 signature by the identity's key.
std::optional<Failure> signContent(const std::string& content, const SigningIdentity& identity,
                                   std::string* signedFile);

// Replaces `path` atomically (temporary file beside it, then rename), keeping its mode.
std::optional<Failure> replaceFile(const std::string& path, const std::string& bytes);

}  // namespace dorvex::codesign
