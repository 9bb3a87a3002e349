/*
 * Checks TOML text and rewrites it in ASCII before a parser sees it. Scanner::Run makes two passes
 * that share the position at_: CharacterProblem first refuses broken UTF-8 and control characters,
 * then Step copies the text while tracking whether it stands in a value, a comment or one of four
 * kinds of string. That state decides whether a character outside ASCII is escaped, replaced or
 * refused. The first problem stops the scan and is returned with its line and column in place of
 * the text. Line ends are neither added nor removed, so line numbers in the output match the
 * input.
 */
#include "fleet/TomlGuard.h"

#include <algorithm>
#include <cstdio>

#include "link/CodePage.h"

namespace zvk {
namespace {

// Compares ASCII ranges directly, so the locale plays no part and bytes from 0x80 up do not match.
bool BareKeyCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// The UTF-8 character at the start of `text` and its length; nullopt for an overlong form, a
// surrogate, a code point past U+10FFFF or a sequence cut short.
std::optional<char32_t> Decode(std::string_view text, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(0);
  // The leading bits of the first byte give the length. A continuation byte (0x80 to 0xBF) or a
  // byte from 0xF8 up cannot begin a character and gives 0. The text must not be empty, as its
  // first byte is read unchecked.
  length = lead < 0x80           ? 1
           : (lead >> 5) == 0x6  ? 2
           : (lead >> 4) == 0xE  ? 3
           : (lead >> 3) == 0x1E ? 4
                                 : 0;
  if (length == 0 || text.size() < length) return std::nullopt;
  if (length == 1) return lead;
  // Keeps the payload bits of the lead byte, then adds six from each further byte. For 0xC3 0xA9
  // the mask is 0x1F, which leaves 3, and (3 << 6) | 0x29 is U+00E9.
  char32_t c = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i) & 0x3Fu);
  }
  // The smallest code point that needs each length, indexed by length. 0xC0 0x80 decodes to 0,
  // below 0x80, and is refused as overlong.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return c;
}

std::string Escape(char32_t c) {
  char escape[16];
  std::snprintf(escape, sizeof escape, c > 0xFFFF ? "\\U%08X" : "\\u%04X",
                static_cast<unsigned>(c));
  return escape;
}

// Walks the text as TOML quotes it and writes what the parser is to see.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  TomlForParser Run() {
    // Has to come before the Step pass, because Wide dereferences what Decode returns without
    // checking it.
    if (std::optional<std::string> problem = CharacterProblem()) return {"", problem};
    for (at_ = 0; at_ < text_.size();) {
      if (std::optional<std::string> problem = Step()) return {"", problem};
    }
    return {std::move(out_), std::nullopt};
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

  // Takes the character at at_ (and what belongs with it) and moves past it.
  std::optional<std::string> Step() {
    const char c = text_[at_];
    if (static_cast<unsigned char>(c) >= 0x80) return Wide();
    if (c == '\n') {
      // Comments and single-line strings end with their line, so an unclosed quote does not change
      // how the following lines are read. Multi-line strings keep their state.
      if (in_ == In::Comment || in_ == In::Basic || in_ == In::Literal) in_ = In::Value;
      lineStart_ = at_ + 1;
      return Copy(1);
    }
    switch (in_) {
      case In::Comment:
        break;
      case In::Basic:
      case In::MultiBasic:
        // Taking both characters at once keeps an escaped quote from closing the string. Only
        // ASCII may follow, since copying two bytes would cut a longer character apart.
        if (c == '\\') {  // an escape: the backslash and what it escapes
          if (at_ + 1 < text_.size() && static_cast<unsigned char>(text_[at_ + 1]) >= 0x80) {
            return At("a backslash before a character outside ASCII");
          }
          return Copy(2);
        }
        if (in_ == In::Basic && c == '"') in_ = In::Value;
        if (in_ == In::MultiBasic && Starts("\"\"\"")) return Close(3);
        break;
      case In::Literal:
        if (c == '\'') in_ = In::Value;
        break;
      case In::MultiLiteral:
        // Backslashes have no meaning in single quotes, so only the closing quotes matter here.
        if (Starts("'''")) return Close(3);
        break;
      case In::Value:
        return ValueCharacter(c);
    }
    return Copy(1);
  }

  // A character outside ASCII: escaped in a double-quoted string, "?" in a comment.
  std::optional<std::string> Wide() {
    std::size_t length = 0;
    const char32_t c = *Decode(text_.substr(at_), length);
    switch (in_) {
      case In::Basic:
      case In::MultiBasic:
        out_ += Escape(c);
        break;
      case In::Comment:
        out_ += '?';
        break;
      case In::Literal:
      case In::MultiLiteral:
        return At("a character outside ASCII in single quotes: write such text in double quotes");
      case In::Value:
        return At("a character outside ASCII outside quotes: write such a name in double quotes");
    }
    at_ += length;
    return std::nullopt;
  }

  std::optional<std::string> ValueCharacter(char c) {
    switch (c) {
      case '#':
        in_ = In::Comment;
        break;
      case '"':
        // The triple quote is tested first; otherwise the first quote would open a string and the
        // second would close it as empty.
        if (Starts("\"\"\"")) {
          in_ = In::MultiBasic;
          return Copy(3);
        }
        in_ = In::Basic;
        break;
      case '\'':
        if (Starts("'''")) {
          in_ = In::MultiLiteral;
          return Copy(3);
        }
        in_ = In::Literal;
        break;
      case '[':
        // A '[' that begins a line is a header only outside arrays and inline tables; within an
        // array spread over several lines it opens a nested array.
        if (depth_ == 0 && AtLineStart()) {
          if (std::optional<std::string> problem = Header()) return problem;
        } else {
          ++depth_;
        }
        break;
      case '{':
        ++depth_;
        break;
      case ']':
      case '}':
        // The first bracket of a header does not raise the depth, so its closing bracket would
        // take it below 0 without the limit. In [[name]] the second '[' raises it to 1, and the
        // two ']' give 0 and 0.
        depth_ = std::max(0, depth_ - 1);
        break;
      default:
        break;
    }
    return Copy(1);
  }

  // A table header, "[name]" or "[[name]]", must begin with a name, bare or quoted.
  std::optional<std::string> Header() {
    // Only looks ahead and consumes nothing on success, so the name is still scanned as usual and
    // a quoted one gets its escapes.
    std::size_t next = at_ + 1;
    if (next < text_.size() && text_[next] == '[') ++next;
    while (next < text_.size() && (text_[next] == ' ' || text_[next] == '\t')) ++next;
    // The end of the text counts as a line end, which is no name either.
    const char first = next < text_.size() ? text_[next] : '\n';
    if (!BareKeyCharacter(first) && first != '"' && first != '\'') {
      // Moves to the offending character so that the message gives its column: for "[]" that is
      // 1:2.
      at_ = next;
      return At("a table header begins with a name, as in [controller.rack1]");
    }
    return std::nullopt;
  }

  std::optional<std::string> Copy(std::size_t count) {
    // substr stops at the end of the text, so a backslash as the last character is copied alone
    // and at_ does not run past the end.
    const std::string_view taken = text_.substr(at_, count);
    out_ += taken;
    at_ += taken.size();
    return std::nullopt;
  }
  std::optional<std::string> Close(std::size_t quotes) {
    in_ = In::Value;
    return Copy(quotes);
  }
  bool AtLineStart() const {
    const std::string_view before = text_.substr(lineStart_, at_ - lineStart_);
    return before.find_first_not_of(" \t") == std::string_view::npos;
  }
  bool Starts(std::string_view quote) const { return text_.substr(at_, quote.size()) == quote; }

  std::string At(const std::string& what) const {
    // Lines and columns count from 1. After "a\nb " there is one line end and two characters on
    // the line, which gives 2:3.
    const std::string_view before = text_.substr(0, std::min(at_, text_.size()));
    const auto line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t newline = before.rfind('\n');
    const std::size_t lineBegins = newline == std::string_view::npos ? 0 : newline + 1;
    return std::to_string(line + 1) + ":" +
           std::to_string(Utf8Length(before.substr(lineBegins)) + 1) + ": " + what + ".";
  }

  // A view, so the caller's text must outlive the scanner.
  std::string_view text_;
  std::string out_;
  std::size_t at_ = 0;
  std::size_t lineStart_ = 0;
  int depth_ = 0;
  In in_ = In::Value;
};

}  // namespace

TomlForParser PrepareTomlForParser(std::string_view text) { return Scanner(text).Run(); }

}  // namespace zvk
