// The code page of the controller's pages, both ways, and the escaping of text for a terminal.
#include "FuzzInput.h"
#include "link/CodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zvk::fuzz::Text(data, size);
  // Every byte of the page comes back as it was.
  if (zvk::Utf8ToCp1252(zvk::Cp1252ToUtf8(text)) != text) __builtin_trap();
  const std::string narrowed = zvk::Utf8ToCp1252(text);
  if (narrowed.size() > text.size()) __builtin_trap();
  const std::string escaped = zvk::EscapeControls(text);
  for (const char c : escaped) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
  }
  zvk::Utf8ToLatin1(text);
  return 0;
}
