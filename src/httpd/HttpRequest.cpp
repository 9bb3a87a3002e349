/*
 * Turns the text of a request's head into a Request and works out how long a body to expect.
 * ParseRequestHead cuts the text into views of its lines, checks them, and copies the parts into
 * the Request's own strings, so the result may outlive the text. AnnouncedBodyLength then reads
 * the headers of that Request. No state is kept between calls, and input that breaks a rule gives
 * nullopt.
 */
#include "httpd/HttpRequest.h"

#include <algorithm>
#include <charconv>

namespace zvk::httpd {
namespace {

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The lines of a head, each without its line end.
std::vector<std::string_view> Lines(std::string_view head) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    const std::size_t end = std::min(head.find('\n'), head.size());
    std::string_view line = head.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // The last line may have no line end: end is then the size, and the cap keeps end + 1 from
    // passing it.
    head.remove_prefix(std::min(end + 1, head.size()));
  }
  return lines;
}

// Bytes from 0x80 up fail whether char is signed or not: they are negative in one case and above
// 0x7E in the other.
bool Token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c > ' ' && c < 0x7F && c != '(' && c != ')' && c != ',' && c != '/' && c != ':' &&
           c != ';' && c != '<' && c != '=' && c != '>' && c != '?' && c != '@' && c != '[' &&
           c != '\\' && c != ']' && c != '{' && c != '}' && c != '"';
  });
}

}  // namespace

bool SameHeaderName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

std::string Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameHeaderName(key, name)) return value;
  }
  return "";
}

std::string Request::Path() const { return target.substr(0, target.find('?')); }

std::string Request::Query() const {
  const std::size_t mark = target.find('?');
  return mark == std::string::npos ? "" : target.substr(mark + 1);
}

std::optional<Request> ParseRequestHead(std::string_view head) {
  const std::vector<std::string_view> lines = Lines(head);
  if (lines.empty()) return std::nullopt;
  const std::string_view first = lines.front();
  const std::size_t space1 = first.find(' ');
  const std::size_t space2 = first.find(' ', space1 == std::string_view::npos ? 0 : space1 + 1);
  // Exactly two spaces are allowed: in "GET /a HTTP/1.0" they are at 3 and 6, so the target is the
  // 2 characters from 4.
  if (space1 == std::string_view::npos || space2 == std::string_view::npos ||
      first.find(' ', space2 + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  Request request;
  request.method = first.substr(0, space1);
  request.target = first.substr(space1 + 1, space2 - space1 - 1);
  request.version = first.substr(space2 + 1);
  if (!Token(request.method) || request.target.empty() ||
      (request.version != "HTTP/1.0" && request.version != "HTTP/1.1")) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    // A blank in the name is refused too, and with it a header continued on a line that begins
    // with one.
    if (colon == std::string_view::npos || !Token(lines[i].substr(0, colon))) return std::nullopt;
    request.headers.emplace_back(lines[i].substr(0, colon), Trimmed(lines[i].substr(colon + 1)));
  }
  return request;
}

std::optional<std::size_t> AnnouncedBodyLength(const Request& head) {
  std::optional<std::size_t> length;
  for (const auto& [name, value] : head.headers) {
    if (SameHeaderName(name, "Transfer-Encoding")) return std::nullopt;
    if (!SameHeaderName(name, "Content-Length")) continue;
    std::size_t parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // The whole value must be a number that fits: "12a" and "5, 5" stop before the end, and too
    // large a number sets error.
    if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
      return std::nullopt;
    }
    // Repeating one number is accepted; two different ones would leave the body's end in doubt.
    if (length && *length != parsed) return std::nullopt;
    length = parsed;
  }
  return length.value_or(0);
}

}  // namespace zvk::httpd
