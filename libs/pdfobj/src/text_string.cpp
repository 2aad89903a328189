// Text strings (document information, outline titles, field values) to UTF-8.
#include <array>
#include <cstdint>

#include <velmora_utf/utf.hpp>

#include "pdfobj/reader.hpp"

namespace pdfobj {

namespace {

using velmora_utf::append_utf8;

// Stands in for the codes that PDFDocEncoding leaves undefined.
constexpr char32_t kReplacement = 0xFFFD;

// PDFDocEncoding where it differs from Latin-1: 0x18..0x1F and 0x7F..0xA0, 0xAD.
constexpr std::array<char32_t, 8> kLow = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr std::array<char32_t, 34> kHigh = {
    kReplacement,                                                                // 0x7F
    0x2022,       0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,        // 0x80..0x87
    0x2039,       0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,        // 0x88..0x8F
    0x2019,       0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,        // 0x90..0x97
    0x0178,       0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, kReplacement,  // 0x98..0x9F
    0x20AC,                                                                      // 0xA0
};

// Takes the bytes after the byte order mark. An odd last byte is dropped.
std::string from_utf16be(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  bool in_language_tag = false;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    char32_t u = (static_cast<std::uint8_t>(b[i]) << 8) | static_cast<std::uint8_t>(b[i + 1]);
    // ESC ... ESC brackets a language code, which is not text.
    if (u == 0x1B) {
      // A tag that is never closed hides the rest of the string.
      in_language_tag = !in_language_tag;
      continue;
    }
    if (in_language_tag) continue;
    // A high and a low surrogate make one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600. The extra step of 2 skips the low half.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      char32_t lo = (static_cast<std::uint8_t>(b[i + 2]) << 8) | static_cast<std::uint8_t>(b[i + 3]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner also ends up here and is passed on as it stands.
    append_utf8(out, u);
  }
  return out;
}

}  // namespace

// The leading bytes choose the encoding: FE FF means UTF-16BE, EF BB BF means UTF-8, and a string
// with neither mark is read as PDFDocEncoding.
std::string decode_text_string(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFE &&
      static_cast<std::uint8_t>(bytes[1]) == 0xFF)
    return from_utf16be(bytes.substr(2));
  if (bytes.size() >= 3 && static_cast<std::uint8_t>(bytes[0]) == 0xEF &&
      static_cast<std::uint8_t>(bytes[1]) == 0xBB && static_cast<std::uint8_t>(bytes[2]) == 0xBF)
    return velmora_utf::utf8_lossy(bytes.substr(3));
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto c = static_cast<std::uint8_t>(ch);
    char32_t u = c;
    // Other codes equal their Latin-1 character. 0x80 is entry 1 of kHigh, the bullet 0x2022.
    if (c >= 0x18 && c <= 0x1F)
      u = kLow[c - 0x18];
    else if (c >= 0x7F && c <= 0xA0)
      u = kHigh[c - 0x7F];
    else if (c == 0xAD)
      u = kReplacement;
    append_utf8(out, u);
  }
  return out;
}

}  // namespace pdfobj
