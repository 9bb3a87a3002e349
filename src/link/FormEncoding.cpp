/*
 * Turns text into URL-encoded form data and back, keeping no state between calls. Encoding escapes
 * names and values apart, so the separators between them stay bare. Decoding goes the other way
 * round: it splits at the bare separators first and unescapes each part afterwards. An escaped &
 * or = inside a value therefore survives the round trip.
 */
#include "link/FormEncoding.h"

namespace zvk {
namespace {

bool StaysAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string FormEncode(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (const char ch : utf8) {
    // Unsigned, because a negative char shifted right would index kHex below its start; byte 0xE9
    // gives %E9.
    const auto c = static_cast<unsigned char>(ch);
    if (StaysAsIs(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string FormBody(const std::vector<std::string>& fields) {
  std::string body;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view field = fields[i];
    if (i > 0) body += '&';
    const auto eq = field.find('=');
    if (eq == std::string_view::npos) {
      body += FormEncode(field);
    } else {
      body += FormEncode(field.substr(0, eq));
      body += '=';
      // Later = signs belong to the value and are escaped: a=b=c becomes a=b%3Dc.
      body += FormEncode(field.substr(eq + 1));
    }
  }
  return body;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string FormDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      // For %41 this is 4 * 16 + 1 = 65, the letter A; the loop's own increment steps past the
      // third character.
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> FormFields(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t start = 0;
  while (start < text.size()) {
    // With no & left, the rest of the text is the last pair. Two & in a row yield an empty pair, a
    // trailing & yields none.
    const std::size_t amp = std::min(text.find('&', start), text.size());
    const std::string_view pair = text.substr(start, amp - start);
    const std::size_t eq = pair.find('=');
    fields.emplace_back(FormDecode(pair.substr(0, eq)),
                        eq == std::string_view::npos ? "" : FormDecode(pair.substr(eq + 1)));
    start = amp + 1;
  }
  return fields;
}

std::string FormField(std::string_view text, std::string_view name) {
  for (auto& [key, value] : FormFields(text)) {
    if (key == name) return std::move(value);
  }
  return "";
}

}  // namespace zvk
