/*
 * Evaluates a requirement text against signed code and composes such texts. checkRequirement
 * tokenizes and parses the whole text before it touches the code, so a malformed text is reported
 * as invalid whatever the code is like. Only then does it verify the code and fetch its signing
 * information in one call, and it tests the clauses in text order up to the first unmet one.
 * Nothing is kept between calls. The two composing functions at the end write the grammar that the
 * parser here reads, so a change to one side must be matched on the other.
 */
#include "platform/signing/code_requirement.hpp"

#include <cctype>
#include <charconv>
#include <optional>
#include <variant>
#include <vector>

namespace dorvex::platform {
namespace {

enum class TokenKind { Word, String, Comment, Open, Close, Equals };

// `text` is empty for brackets and the equals sign. A String holds its characters without quotes
// and escapes, a Comment its body without the surrounding spaces.
struct Token {
  TokenKind kind;
  std::string text;
};

// Dots belong to words, so "subject.OU" and "field.1.2.840" each arrive as one token. The cast is
// needed because std::isalnum is undefined for negative values, which a plain char may have.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'; }

// Gives no result for an unterminated string or comment, or for a character outside the grammar.
// An empty text gives an empty list, which the parser then refuses.
std::optional<std::vector<Token>> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '[' || c == ']' || c == '=') {
      tokens.push_back({c == '[' ? TokenKind::Open : c == ']' ? TokenKind::Close : TokenKind::Equals, {}});
      ++i;
    } else if (c == '"') {
      std::string value;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // A backslash takes the next character literally: a\"b between quotes becomes a"b, and the
        // escaped quote does not end the string.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i];
      }
      if (i == text.size()) return std::nullopt;
      ++i;
      tokens.push_back({TokenKind::String, std::move(value)});
    } else if (text.substr(i, 2) == "/*") {
      std::size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) return std::nullopt;
      std::string_view body = text.substr(i + 2, end - i - 2);
      while (!body.empty() && std::isspace(static_cast<unsigned char>(body.front()))) body.remove_prefix(1);
      while (!body.empty() && std::isspace(static_cast<unsigned char>(body.back()))) body.remove_suffix(1);
      // Comments are kept as tokens because the extension clause requires one; anywhere else a
      // comment makes the parse fail.
      tokens.push_back({TokenKind::Comment, std::string(body)});
      i = end + 2;
    } else if (isWordChar(c)) {
      std::size_t start = i;
      while (i < text.size() && isWordChar(text[i])) ++i;
      tokens.push_back({TokenKind::Word, std::string(text.substr(start, i - start))});
    } else {
      return std::nullopt;
    }
  }
  return tokens;
}

// Accepts two or more dot-separated components of one to nine digits each: "1.2.840" passes, while
// "1", "1..2" and "1.2." do not.
bool isDottedOid(std::string_view oid) {
  int components = 0;
  while (!oid.empty()) {
    std::size_t dot = oid.find('.');
    std::string_view part = oid.substr(0, dot);
    if (part.empty() || part.size() > 9) return false;
    for (char c : part) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    ++components;
    if (dot == std::string_view::npos) break;
    oid.remove_prefix(dot + 1);
    // A trailing dot leaves nothing to read here. Without this test the loop would simply end and
    // "1.2." would pass with two components.
    if (oid.empty()) return false;
  }
  return components >= 2;
}

struct IdentifierClause {
  std::string identifier;
};
struct AnchorClause {};
// `position` indexes the chain as the signing information orders it: 0 is the leaf, 1 the
// certificate that issued it.
struct ExtensionClause {
  std::size_t position;
  std::string oid;
};
struct OrganizationalUnitClause {
  std::size_t position;
  std::string unit;
};
using Clause = std::variant<IdentifierClause, AnchorClause, ExtensionClause, OrganizationalUnitClause>;

// Reads the tokens once from left to right with one token of lookahead. A clause that fails midway
// has already consumed tokens; that does no harm, as parse() then gives up altogether. The token
// pointers handed out point into tokens_, which must not change while they are in use.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  std::optional<std::vector<Clause>> parse() {
    std::vector<Clause> clauses;
    // At least one clause is demanded, so an empty text is invalid instead of a requirement that
    // any code meets.
    do {
      auto clause = parseClause();
      if (!clause) return std::nullopt;
      clauses.push_back(std::move(*clause));
    } while (acceptWord("and"));
    // Tokens left over make the whole text invalid: after "anchor apple generic or" the loop stops
    // at "or", and the clause already read is not returned alone.
    if (next_ != tokens_.size()) return std::nullopt;
    return clauses;
  }

 private:
  const Token* peek() const { return next_ < tokens_.size() ? &tokens_[next_] : nullptr; }

  const Token* accept(TokenKind kind) {
    const Token* token = peek();
    if (!token || token->kind != kind) return nullptr;
    ++next_;
    return token;
  }

  bool acceptWord(std::string_view word) {
    const Token* token = peek();
    if (!token || token->kind != TokenKind::Word || token->text != word) return false;
    ++next_;
    return true;
  }

  std::optional<std::size_t> parsePosition() {
    const Token* token = accept(TokenKind::Word);
    if (!token) return std::nullopt;
    if (token->text == "leaf") return 0;
    std::size_t position = 0;
    const char* end = token->text.data() + token->text.size();
    auto [stop, ec] = std::from_chars(token->text.data(), end, position);
    // The whole word must be the number: "1a" stops early, and "-1" fails as from_chars reads no
    // sign into an unsigned type. "0" passes and means the same as "leaf".
    if (ec != std::errc() || stop != end || position > 64) return std::nullopt;
    return position;
  }

  std::optional<Clause> parseClause() {
    if (acceptWord("identifier")) {
      const Token* value = accept(TokenKind::String);
      if (!value || value->text.empty()) return std::nullopt;
      return IdentifierClause{value->text};
    }
    if (acceptWord("anchor")) {
      if (!acceptWord("apple") || !acceptWord("generic")) return std::nullopt;
      return AnchorClause{};
    }
    if (!acceptWord("certificate")) return std::nullopt;
    auto position = parsePosition();
    if (!position || !accept(TokenKind::Open)) return std::nullopt;
    const Token* field = accept(TokenKind::Word);
    if (!field || !accept(TokenKind::Close)) return std::nullopt;
    std::string_view name = field->text;
    if (name.starts_with("field.")) {
      std::string_view oid = name.substr(6);
      const Token* comment = accept(TokenKind::Comment);
      // The comment is part of the syntax: without exactly "exists" the clause is invalid, not a
      // weaker one.
      if (!isDottedOid(oid) || !comment || comment->text != "exists") return std::nullopt;
      return ExtensionClause{*position, std::string(oid)};
    }
    if (name == "subject.OU") {
      if (!accept(TokenKind::Equals)) return std::nullopt;
      const Token* value = accept(TokenKind::Word);
      // The quoted form is for units with characters that a bare word cannot hold, such as spaces.
      if (!value) value = accept(TokenKind::String);
      if (!value || value->text.empty()) return std::nullopt;
      return OrganizationalUnitClause{*position, value->text};
    }
    return std::nullopt;
  }

  std::vector<Token> tokens_;
  std::size_t next_ = 0;
};

std::string positionText(std::size_t position) { return position == 0 ? "leaf" : std::to_string(position); }

// The clause as a requirement would write it.
std::string clauseText(const Clause& clause) {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, IdentifierClause>) {
          return "identifier \"" + c.identifier + "\"";
        } else if constexpr (std::is_same_v<T, AnchorClause>) {
          return "anchor apple generic";
        } else if constexpr (std::is_same_v<T, ExtensionClause>) {
          return "certificate " + positionText(c.position) + "[field." + c.oid + "] /* exists */";
        } else {
          return "certificate " + positionText(c.position) + "[subject.OU] = " + c.unit;
        }
      },
      clause);
}

std::string quoted(const Certificate& cert) {
  std::string text = "\"";
  text += cert.subject();
  return text += '"';
}

// Empty when the clause holds; otherwise what about the code makes it fail.
std::string unmetBecause(const Clause& clause, const SigningInformation& info, std::string_view anchorSha256) {
  const std::vector<Certificate>& chain = info.certificates;
  const auto missing = [&](std::size_t position) {
    return "the chain has no certificate " + positionText(position) + " (it holds " + std::to_string(chain.size()) +
           ")";
  };
  return std::visit(
      [&](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, IdentifierClause>) {
          if (!info.identifier) return "the code has no signing identifier";
          return *info.identifier == c.identifier ? "" : "the signing identifier is \"" + *info.identifier + "\"";
        } else if constexpr (std::is_same_v<T, AnchorClause>) {
          // This test must come before the comparison below: sha256Hex() returns an empty string
          // when hashing fails, which would equal an empty anchor.
          if (!isAnchorDigest(anchorSha256)) return "no valid trust anchor was given";
          if (chain.empty()) return "the code carries no certificates";
          // The chain runs leaf first, so its last certificate is the root, or the point where no
          // issuer was found. Only the digest decides: a self-signed root of any other origin
          // fails here.
          const std::string root = chain.back().sha256Hex();
          if (root == anchorSha256) return "";
          return "the chain ends in " + quoted(chain.back()) + " (SHA-256 " + root + "), not in the trust anchor " +
                 std::string(anchorSha256);
        } else if constexpr (std::is_same_v<T, ExtensionClause>) {
          // With three certificates the positions 0 to 2 exist, and position 3 is reported as
          // missing. The test also guards the indexing below.
          if (c.position >= chain.size()) return missing(c.position);
          return chain[c.position].hasExtension(c.oid) ? "" : quoted(chain[c.position]) + " has no extension " + c.oid;
        } else {
          if (c.position >= chain.size()) return missing(c.position);
          const std::string unit = chain[c.position].organizationalUnit();
          // The parser refuses an empty unit, so a certificate without one cannot match by both
          // being empty.
          if (unit == c.unit) return "";
          return unit.empty() ? quoted(chain[c.position]) + " has no OU"
                              : "the OU of " + quoted(chain[c.position]) + " is " + unit;
        }
      },
      clause);
}

}  // namespace

bool isAnchorDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Status checkRequirement(const StaticCode& code, std::string_view requirement, std::string_view anchorSha256,
                        std::string* unmet) {
  // Cleared before the first return, so an invalid text or an invalid signature leaves no reason
  // from an earlier call.
  if (unmet) unmet->clear();
  auto tokens = tokenize(requirement);
  if (!tokens) return status::kCodeRequirementInvalid;
  auto clauses = Parser(std::move(*tokens)).parse();
  if (!clauses) return status::kCodeRequirementInvalid;

  SigningInformation info;
  // A failure here is returned as it is, which tells code with a bad signature from code that is
  // validly signed but does not meet the requirement.
  if (Status s = code.checkValidityAndCopySigningInformation(&info); s != status::kSuccess) return s;
  for (const Clause& clause : *clauses) {
    std::string because = unmetBecause(clause, info, anchorSha256);
    if (because.empty()) continue;
    if (unmet) *unmet = clauseText(clause) + ": " + because;
    return status::kCodeRequirementFailed;
  }
  return status::kSuccess;
}

// The unit is written without quotes, so `teamId` has to be a single word for the tokenizer.
// Certificate 1 is the leaf's issuer: one extension is asked of it, another of the leaf.
std::string clientRequirement(std::string_view launcherId, std::string_view teamId) {
  std::string text = "identifier \"";
  text += launcherId;
  text += "\" and anchor apple generic and certificate 1[field.";
  text += kDeveloperIdIntermediateOid;
  text += "] /* exists */ and certificate leaf[field.";
  text += kDeveloperIdApplicationOid;
  text += "] /* exists */ and certificate leaf[subject.OU] = ";
  text += teamId;
  return text;
}

// Asks for no certificate extensions, unlike the client's requirement: identifier, anchor and the
// leaf's unit decide.
std::string helperRequirement(std::string_view helperId, std::string_view teamId) {
  std::string text = "identifier \"";
  text += helperId;
  text += "\" and anchor apple generic and certificate leaf[subject.OU] = ";
  text += teamId;
  return text;
}

}  // namespace dorvex::platform
