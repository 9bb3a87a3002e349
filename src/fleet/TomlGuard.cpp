#include "fleet/TomlGuard.h"

#include <algorithm>

#include "link/CodePage.h"

namespace zvk {
namespace {

bool BareKeyCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Walks the text as TOML quotes it: strings and comments may hold any UTF-8, everything else
// must be ASCII, and a table header must begin with a name.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::optional<std::string> Problem() {
    if (std::optional<std::string> problem = CharacterProblem(); problem) return problem;
    for (at_ = 0; at_ < text_.size(); ++at_) {
      if (std::optional<std::string> problem = Step(); problem) return problem;
    }
    return std::nullopt;
  }

 private:
  enum class In { Value, Comment, Basic, Literal, MultiBasic, MultiLiteral };

  // Bytes that are not UTF-8, and control characters but tab and line ends, wherever they stand.
  std::optional<std::string> CharacterProblem() {
    for (at_ = 0; at_ < text_.size();) {
      std::size_t length = 0;
      const std::optional<char32_t> c = Decode(text_.substr(at_), length);
      if (!c) return At("bytes that are not UTF-8");
      const bool control =
          (*c < 0x20 && *c != '\t' && *c != '\n' && *c != '\r') || (*c >= 0x7F && *c <= 0x9F);
      if (control) return At("a control character, which TOML allows nowhere");
      at_ += length;
    }
    return std::nullopt;
  }

  // The UTF-8 character at the start of `text` and its length; nullopt for an overlong form, a
  // surrogate, a code point past U+10FFFF or a sequence cut short.
  static std::optional<char32_t> Decode(std::string_view text, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(0);
    length = lead < 0x80           ? 1
             : (lead >> 5) == 0x6  ? 2
             : (lead >> 4) == 0xE  ? 3
             : (lead >> 3) == 0x1E ? 4
                                   : 0;
    if (length == 0 || text.size() < length) return std::nullopt;
    if (length == 1) return lead;
    char32_t c = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
      if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (byte(i) & 0x3Fu);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return c;
  }

  std::optional<std::string> Step() {
    const char c = text_[at_];
    if (c == '\n') {
      if (in_ == In::Comment || in_ == In::Basic || in_ == In::Literal) in_ = In::Value;
      lineStart_ = at_ + 1;
      return std::nullopt;
    }
    switch (in_) {
      case In::Comment:
        return std::nullopt;
      case In::Basic:
        if (c == '\\') ++at_;
        if (c == '"') in_ = In::Value;
        return std::nullopt;
      case In::Literal:
        if (c == '\'') in_ = In::Value;
        return std::nullopt;
      case In::MultiBasic:
        if (c == '\\') ++at_;
        if (Starts("\"\"\"")) Close();
        return std::nullopt;
      case In::MultiLiteral:
        if (Starts("'''")) Close();
        return std::nullopt;
      case In::Value:
        return ValueCharacter(c);
    }
    return std::nullopt;
  }

  std::optional<std::string> ValueCharacter(char c) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return At("a character outside ASCII outside quotes: write such a name in double quotes");
    }
    switch (c) {
      case '#':
        in_ = In::Comment;
        break;
      case '"':
        in_ = Starts("\"\"\"") ? In::MultiBasic : In::Basic;
        if (in_ == In::MultiBasic) at_ += 2;
        break;
      case '\'':
        in_ = Starts("'''") ? In::MultiLiteral : In::Literal;
        if (in_ == In::MultiLiteral) at_ += 2;
        break;
      case '[':
        if (depth_ == 0 && AtLineStart()) return Header();
        ++depth_;
        break;
      case '{':
        ++depth_;
        break;
      case ']':
      case '}':
        depth_ = std::max(0, depth_ - 1);
        break;
      default:
        break;
    }
    return std::nullopt;
  }

  // A table header, "[name]" or "[[name]]", must begin with a name, bare or quoted.
  std::optional<std::string> Header() {
    std::size_t next = at_ + 1;
    if (next < text_.size() && text_[next] == '[') ++next;
    while (next < text_.size() && (text_[next] == ' ' || text_[next] == '\t')) ++next;
    const char first = next < text_.size() ? text_[next] : '\n';
    if (!BareKeyCharacter(first) && first != '"' && first != '\'') {
      at_ = next;
      return At("a table header begins with a name, as in [controller.rack1]");
    }
    return std::nullopt;
  }

  bool AtLineStart() const {
    const std::string_view before = text_.substr(lineStart_, at_ - lineStart_);
    return before.find_first_not_of(" \t") == std::string_view::npos;
  }
  bool Starts(std::string_view quote) const { return text_.substr(at_, quote.size()) == quote; }
  void Close() {
    at_ += 2;
    in_ = In::Value;
  }

  std::string At(const std::string& what) const {
    const std::string_view before = text_.substr(0, std::min(at_, text_.size()));
    const std::size_t line =
        static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t lineBegins =
        before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    return std::to_string(line + 1) + ":" +
           std::to_string(Utf8Length(before.substr(lineBegins)) + 1) + ": " + what + ".";
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t lineStart_ = 0;
  int depth_ = 0;
  In in_ = In::Value;
};

}  // namespace

std::optional<std::string> WhyTomlParserWouldStumble(std::string_view text) {
  return Scanner(text).Problem();
}

}  // namespace zvk
