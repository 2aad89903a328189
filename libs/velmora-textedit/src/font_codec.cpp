/*
 * Converts between the bytes a font shows and UTF-8 text, and measures how far such bytes advance.
 * decode and encode first split on two_byte, then prefer the ToUnicode map to the simple encoding.
 * decode puts a replacement character where the map has no text for a code, while encode returns
 * no bytes at all unless every character has a usable code.
 */
#include <algorithm>

#include <velmora_metrics/winansi.hpp>
#include <velmora_textedit/font.hpp>
#include <velmora_utf/utf.hpp>

namespace velmora_textedit::font {
namespace {

// Two-byte codes, big-endian; a last odd byte is a one-byte code of its value.
template <class Visit>
void for_each_two_byte_code(std::string_view shown, Visit&& visit) {
  for (std::size_t i = 0; i < shown.size(); i += 2) {
    // Going through unsigned char keeps bytes from 0x80 up from sign-extending. Bytes 01 02 03
    // give the codes 0x0102 and 0x0003.
    std::uint16_t code = static_cast<unsigned char>(shown[i]);
    if (i + 1 < shown.size())
      code = static_cast<std::uint16_t>(code << 8 | static_cast<unsigned char>(shown[i + 1]));
    visit(code);
  }
}

constexpr char32_t kReplacement = velmora_utf::kReplacement;

}  // namespace

std::string FontInfo::decode(std::string_view shown) const {
  std::string text;
  const auto mapped = [&](std::uint16_t code) {
    if (auto mapped_text = to_unicode.text(code)) {
      text += *mapped_text;
    } else {
      velmora_utf::append_utf8(text, kReplacement);
    }
  };
  if (two_byte) {
    if (to_unicode.empty()) {
      // Rounding up counts an odd last byte as a code, as for_each_two_byte_code does: five bytes
      // give three characters.
      for (std::size_t i = 0; i < (shown.size() + 1) / 2; ++i) velmora_utf::append_utf8(text, kReplacement);
    } else {
      for_each_two_byte_code(shown, mapped);
    }
    return text;
  }
  for (char byte : shown) {
    const auto code = static_cast<std::uint8_t>(byte);
    // The encoding counts only when there is no map; a code that a map lacks is not looked up in
    // it.
    if (to_unicode.empty()) {
      velmora_utf::append_utf8(text, encoding.decode(code));
    } else {
      mapped(code);
    }
  }
  return text;
}

std::expected<std::string, std::vector<char32_t>> FontInfo::encode(std::string_view text) const {
  std::string bytes;
  std::vector<char32_t> missing;
  const auto miss = [&](char32_t c) {
    if (std::find(missing.begin(), missing.end(), c) == missing.end()) missing.push_back(c);
  };
  // A one-byte code whose glyph the font lacks cannot show its character.
  // A visible character whose code has a zero width would be overprinted
  // by the next one (non-embedded fonts with zeros for the codes they skip).
  const auto drawn = [&](char32_t c, std::uint8_t code) {
    // Space and no-break space are exempt, as they have no ink to be overprinted.
    const bool zero_width =
        widths && c > U' ' && c != 0xA0 && widths->width(std::string(1, static_cast<char>(code))) == 0.0;
    if (!zero_width && (!drawn_codes || (*drawn_codes)[code])) return true;
    miss(c);
    return false;
  };
  for (char32_t c : velmora_utf::decode_utf8(text)) {
    if (two_byte) {
      // The code is written high byte first, the order in which decode reads it back.
      if (auto code = to_unicode.code_of(c)) {
        bytes.push_back(static_cast<char>(*code >> 8));
        bytes.push_back(static_cast<char>(*code & 0xFF));
      } else {
        miss(c);
      }
    } else if (to_unicode.has_single_chars()) {
      auto code = to_unicode.code_of(c);
      // Map codes run up to 0xFFFF, but this font's strings hold one byte per code, so a larger
      // one counts as missing.
      if (code && *code < 256) {
        if (drawn(c, static_cast<std::uint8_t>(*code))) bytes.push_back(static_cast<char>(*code));
      } else {
        miss(c);
      }
    } else if (encoding.kind == SimpleEncoding::Kind::AsciiOnly) {
      if (c < 0x80) {
        if (drawn(c, static_cast<std::uint8_t>(c))) bytes.push_back(static_cast<char>(c));
      } else {
        miss(c);
      }
    } else {
      std::string one;
      velmora_utf::append_utf8(one, c);
      auto encoded = velmora_metrics::winansi_encode(one);
      // A byte listed in reassigned is refused even though WinAnsi has the character.
      const bool reassigned =
          encoded && std::find(encoding.reassigned.begin(), encoding.reassigned.end(),
                               static_cast<std::uint8_t>((*encoded)[0])) != encoding.reassigned.end();
      if (encoded && !reassigned) {
        if (drawn(c, static_cast<std::uint8_t>((*encoded)[0]))) bytes += *encoded;
      } else {
        miss(c);
      }
    }
  }
  if (!missing.empty()) return std::unexpected(std::move(missing));
  return bytes;
}

std::optional<double> FontInfo::raw_width(std::string_view shown) const {
  if (two_byte) {
    // With neither widths nor a default, any text would measure 0, so the width is reported as
    // unknown instead. Otherwise a code without its own entry takes default_width; widths of 500
    // and 250 give 0.75.
    if (cid_widths.empty() && default_width == 0) return std::nullopt;
    double sum = 0;
    for_each_two_byte_code(shown, [&](std::uint16_t code) {
      auto it = cid_widths.find(code);
      sum += it != cid_widths.end() ? it->second : default_width;
    });
    return sum / 1000;
  }
  if (!widths) return std::nullopt;
  auto width = widths->width(shown);
  if (!width) return std::nullopt;
  return *width / 1000;
}

}  // namespace velmora_textedit::font
