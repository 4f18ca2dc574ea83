// Editing signed executables: strip the signature, replace embedded sections, check
// what a signature would make of them, replace the file. platform/signing/signer.hpp signs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/codesign/failure.hpp"

namespace dorvex::codesign {

// The file's bytes without its signature (the whole file when it is unsigned).
// A malformed signature trailer is a failure: it is not ours to guess where content ends.
std::optional<Failure> readUnsignedContent(const std::string& path, std::string* content);

// The content with `sections` (name, bytes) put in place of any section of the same name.
std::optional<Failure> replaceSections(const std::string& content,
                                       const std::vector<std::pair<std::string, std::string>>& sections,
                                       std::string* edited);

// What a signature of the file covers: its unsigned content, with its identifier section
// set to `identifier` when one is given.
std::optional<Failure> contentToSign(const std::string& path, const std::optional<std::string>& identifier,
                                     std::string* content);

// Whether the signed bytes meet `requirement` under the anchor; the failure names the
// first clause they do not meet. `what` names the file in the message.
std::optional<Failure> checkSignedRequirement(const std::string& signedFile, const std::string& requirement,
                                              const std::string& anchorSha256, const std::string& what);

// Replaces `path` atomically (temporary file beside it, then rename), keeping its mode.
std::optional<Failure> replaceFile(const std::string& path, const std::string& bytes);

}  // namespace dorvex::codesign
