#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zvk {

// The controller's pages are handled one byte per character in Windows-1252; the rest of the
// program holds text as UTF-8. A character that does not fit the narrower set becomes "?", and
// so does a malformed UTF-8 sequence.

/// UTF-8 to Windows-1252.
std::string Utf8ToCp1252(std::string_view utf8);

/// Windows-1252 to UTF-8; the five bytes the code page leaves undefined map to U+0081 and kin.
std::string Cp1252ToUtf8(std::string_view cp1252);

/// How many characters UTF-8 text holds (its code points, not its bytes).
std::size_t Utf8Length(std::string_view utf8);

/// UTF-8 to ISO-8859-1, the bytes of basic credentials.
std::string Utf8ToLatin1(std::string_view utf8);

/// The text with every control character (C0, DEL, C1) and every byte that is not UTF-8 written
/// as "\xHH", so text from a controller cannot drive a terminal or cut a message short.
std::string EscapeControls(std::string_view utf8);

/// Text as HTML or XML text or attribute value: & < > " ' written as references.
std::string EscapeMarkup(std::string_view text);

}  // namespace zvk
