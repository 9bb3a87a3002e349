// The metrics text with names from controllers and files: every sample line must read back as
// the exposition format has it (label values with \\, \" and \n escaped, nothing else raw), and
// the book a scrape joins must say what the text of the same readings says.
#include <stdexcept>

#include "FuzzInput.h"
#include "serve/Metrics.h"

namespace {

// One sample line: NAME{KEY="VALUE",...} NUMBER, the values escaped as the format wants.
void CheckSample(std::string_view line) {
  std::size_t i = 0;
  const auto fail = [&](const char* why) {
    throw std::logic_error(std::string(why) + ": " + std::string(line));
  };
  while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_'))
    ++i;
  if (i == 0 || i >= line.size() || line[i] != '{') fail("no name and labels");
  ++i;
  while (i < line.size() && line[i] != '}') {
    while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_'))
      ++i;
    if (line.substr(i, 2) != "=\"") fail("no label value");
    i += 2;
    while (i < line.size() && line[i] != '"') {
      if (line[i] == '\\') {
        if (i + 1 >= line.size() ||
            (line[i + 1] != '\\' && line[i + 1] != '"' && line[i + 1] != 'n'))
          fail("an escape the format does not have");
        ++i;
      }
      ++i;
    }
    if (i >= line.size()) fail("a label value not closed");
    ++i;
    if (i < line.size() && line[i] == ',') ++i;
  }
  if (line.substr(i, 2) != "} ") fail("no value");
  if (line.substr(i + 2).empty()) fail("an empty value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = zvk::fuzz::Parts(zvk::fuzz::Text(data, size), 11);
  zvk::serve::ControllerReading r;
  r.name = parts[0];
  r.controllerName = parts[1];
  r.read = true;
  r.up = !parts[2].empty() && (parts[2][0] & 1) != 0;
  r.type = parts[2].empty() ? 0 : static_cast<unsigned char>(parts[2][0]) % 24;
  for (std::size_t i = 0; i < r.outlets.size(); ++i) {
    r.outlets[i].name = parts[3 + i];
    r.outlets[i].on = (i + size) % 2 == 0;
  }
  zvk::serve::SeedCounters(r, true);
  ++r.switches[{"on", parts[2]}];
  const std::string text = zvk::serve::MetricsText({r});
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) throw std::logic_error("a line without its end");
    const std::string_view line(text.data() + start, end - start);
    if (!line.starts_with("# ")) CheckSample(line);
    start = end + 1;
  }
  zvk::serve::MetricsBook book;
  book.Watch({r.name});
  book.Update(r);
  if (book.Text() != text) throw std::logic_error("the book says otherwise");
  return 0;
}
