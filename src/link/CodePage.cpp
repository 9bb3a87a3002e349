/*
 * Moves text between UTF-8 and two one-byte character sets, and rewrites text for messages and
 * markup. The narrowing functions and the control escaper share one strict decoder, NextCodePoint,
 * which reports a malformed sequence and steps over a single byte, so their loops always move on.
 * Widening needs no decoder: each byte is looked up in the table and written by AppendUtf8. No
 * state is kept between calls.
 */
#include "link/CodePage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace zvk {
namespace {

constexpr char kReplacement = '?';

// Code points of the bytes 0x80 to 0x9F; zero marks the five bytes left undefined, which
// round-trip as the C1 control of the same number.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes the code point at `pos` and advances past it; nullopt for a malformed sequence, of
// which one byte is consumed.
std::optional<char32_t> NextCodePoint(std::string_view s, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(s[pos++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t cp = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07u;
  } else {
    return std::nullopt;
  }
  // `pos` moves on only once the whole sequence is good. After a failure it stands just behind the
  // lead, so E2 82 at the end of a text gives two failures, not one.
  std::size_t p = pos;
  for (int i = 0; i < extra; ++i, ++p) {
    if (p >= s.size() || (static_cast<unsigned char>(s[p]) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (static_cast<unsigned char>(s[p]) & 0x3Fu);
  }
  // The smallest code point that needs this many continuation bytes: C0 AF would decode to 0x2F,
  // below 0x80, and is refused as overlong. Surrogates and values past 0x10FFFF are refused as
  // well.
  static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  pos = p;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool UndefinedInCp1252(char32_t cp) {
  return cp >= 0x80 && cp < 0xA0 && kCp1252High[cp - 0x80] == 0;
}

char ToCp1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  // Windows maps the five undefined bytes to the C1 controls of the same number and back.
  if (UndefinedInCp1252(cp)) return static_cast<char>(cp);
  // Code point 0 has returned above, so the zero entries cannot match. U+20AC is found at index 0
  // and becomes the byte 0x80.
  for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
    if (kCp1252High[i] == cp) return static_cast<char>(0x80 + i);
  }
  return kReplacement;
}

template <typename Narrow>
std::string NarrowUtf8(std::string_view utf8, Narrow narrow) {
  std::string out;
  out.reserve(utf8.size());
  // Each step uses up at least one byte and adds exactly one, so the result never outgrows the
  // reserved size.
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto cp = NextCodePoint(utf8, pos);
    out += cp ? narrow(*cp) : kReplacement;
  }
  return out;
}

}  // namespace

std::string Utf8ToCp1252(std::string_view utf8) { return NarrowUtf8(utf8, ToCp1252); }

std::string Utf8ToLatin1(std::string_view utf8) {
  return NarrowUtf8(utf8, [](char32_t cp) { return cp <= 0xFF ? static_cast<char>(cp) : '?'; });
}

// Nothing is validated: a stray continuation byte counts as no character here, though the
// narrowing functions turn it into "?".
std::size_t Utf8Length(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // every byte but continuations
  }));
}

std::string EscapeControls(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto escape = [](std::string& out, unsigned value) {
    out += "\\x";
    out += kHex[(value >> 4) & 0xF];
    out += kHex[value & 0xF];
  };
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t start = pos;
    const auto cp = NextCodePoint(utf8, pos);
    if (!cp) {
      // The decoder consumed one byte, so only that one is escaped and the next step starts right
      // behind it.
      escape(out, static_cast<unsigned char>(utf8[start]));
    } else if (*cp < 0x20 || (*cp >= 0x7F && *cp < 0xA0)) {
      // U+0085, two bytes in UTF-8, comes out as "\x85", just as a stray byte 0x85 does.
      escape(out, static_cast<unsigned>(*cp));
    } else {
      out.append(utf8.substr(start, pos - start));
    }
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size());
  for (const char c : cp1252) {
    const auto byte = static_cast<unsigned char>(c);
    // 0x80 finds U+20AC; 0x81 finds the zero mark and keeps its own number, as do the bytes
    // outside this range.
    const char32_t high = byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80u] : 0;
    AppendUtf8(out, high != 0 ? high : byte);
  }
  return out;
}

// One pass over the input, so the "&" of a reference just written is not escaped again; a second
// call on the result would do that.
std::string EscapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace zvk
