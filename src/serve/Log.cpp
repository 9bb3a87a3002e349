/*
 * Writes escaped lines to standard error, resuming after interrupted or partial writes, and
 * shortens quoted text.
 */
#include "serve/Log.h"

#include <unistd.h>

#include <cerrno>

#include "link/CodePage.h"

namespace zvk::serve {

void Say(const std::string& line) {
  const std::string whole = "zvkd: " + EscapeControls(line) + "\n";
  std::size_t written = 0;
  while (written < whole.size()) {
    const ssize_t n = write(STDERR_FILENO, whole.data() + written, whole.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody reads standard error: nothing more to do
    written += static_cast<std::size_t>(n);
  }
}

std::string Excerpt(std::string_view text, std::size_t most) {
  if (text.size() <= most) return EscapeControls(text);
  // text[cut] is the first byte left out; while it continues a character, the cut moves back. With
  // most = 2, "aé" (61 C3 A9) is cut to "a...".
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return EscapeControls(text.substr(0, cut)) + "...";
}

}  // namespace zvk::serve
