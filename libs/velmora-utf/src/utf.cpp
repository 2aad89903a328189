/*
 * Converts text between UTF-8, UTF-16 and code points, and trims white space from its ends. On the
 * way in, decode_next reads one character from the front of a byte string, and the other UTF-8
 * readers step forward by the length it reports. On the way out, append_utf8 writes one character
 * as UTF-8 and replaces what cannot be encoded. Ill-formed input is not an error here: the
 * conversions turn it into U+FFFD, while trim leaves it in place. No state is kept between calls.
 */
#include "velmora_utf/utf.hpp"

namespace velmora_utf {

// Whatever is_scalar_value refuses is written as kReplacement. Each size puts the high bits in the
// lead byte and six bits in each byte after it: 0xE9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
void append_utf8(std::string& out, char32_t ch) {
  std::uint32_t c = is_scalar_value(ch) ? static_cast<std::uint32_t>(ch) : kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8(std::span<const char32_t> chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t ch : chars) append_utf8(out, ch);
  return out;
}

// The text must not be empty, because the lead byte is read without a length check.
Decoded decode_next(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  // The well-formed sequences: how many continuation bytes follow the lead, the
  // range the first of them must lie in (the rest lie in 80..BF) and the lead's bits.
  std::size_t more = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
  } else if (lead == 0xE0) {
    // A second byte below A0 would encode a value under 0x800, which fits in two bytes.
    more = 2, lo = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    more = 2;
  } else if (lead == 0xED) {
    more = 2, hi = 0x9F;  // no encoded surrogates
  } else if (lead == 0xF0) {
    // Likewise, below 90 the value would be under 0x10000 and fit in three bytes.
    more = 3, lo = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    more = 3;
  } else if (lead == 0xF4) {
    more = 3, hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {};  // a continuation byte, an overlong lead (C0, C1) or F5..FF
  }
  // The mask keeps the lead's payload: 0x1F, 0x0F or 0x07 for one, two or three continuation
  // bytes. E2 82 AC starts at 2, then grows to 0x82 and 0x20AC.
  auto code = static_cast<char32_t>(lead & (0x3F >> more));
  // When byte k does not fit, the length returned is k, so that byte is not consumed: E2 82 'X'
  // gives length 2 and X is read next as a character of its own.
  for (std::size_t k = 1; k <= more; ++k) {
    const unsigned char lower = k == 1 ? lo : 0x80;
    const unsigned char upper = k == 1 ? hi : 0xBF;
    // The bytes read so far are the maximal subpart: they stand for one U+FFFD.
    if (k >= text.size() || byte(k) < lower || byte(k) > upper) return {kReplacement, k, false};
    code = (code << 6) | (byte(k) & 0x3F);
  }
  return {code, more + 1, true};
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  // Each character takes at least one byte, so the byte count is an upper bound.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_next(text.substr(i));
    out.push_back(d.code);
    i += d.length;
  }
  return out;
}

// Reads up to the first zero unit or the end of the span, whichever comes first.
std::string utf16_to_utf8(std::span<const unsigned short> units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t unit = units[i];
    if (unit == 0) break;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      std::uint32_t low = units[++i];
      // Ten bits come from each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      append_utf8(out, unit);  // a lone surrogate becomes U+FFFD
    }
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_next(bytes.substr(i));
    if (d.well_formed) {
      out.append(bytes.substr(i, d.length));
    } else {
      out += kReplacementUtf8;
    }
    i += d.length;
  }
  return out;
}

// A zero character inside the text is kept as a zero unit, so a reader that stops at the first
// zero sees only what precedes it.
std::vector<unsigned short> utf8_to_utf16z(std::string_view text) {
  std::vector<unsigned short> out;
  out.reserve(text.size() + 1);
  for (char32_t ch : decode_utf8(text)) {
    auto c = static_cast<std::uint32_t>(ch);
    if (c >= 0x10000) {
      // The reverse of the pairing in utf16_to_utf8: 0x1F600 leaves 0xF600, whose top bits 0x3D
      // give D83D and low bits 0x200 give DE00.
      c -= 0x10000;
      out.push_back(static_cast<unsigned short>(0xD800 + (c >> 10)));
      out.push_back(static_cast<unsigned short>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<unsigned short>(c));
    }
  }
  out.push_back(0);
  return out;
}

// The result is a view into the caller's buffer. white_at answers the character's length in bytes,
// or 0 for anything that must stay, ill-formed bytes included.
std::string_view trim(std::string_view text) {
  const auto white_at = [&text](std::size_t at) -> std::size_t {
    const Decoded d = decode_next(text.substr(at));
    return d.well_formed && is_white_space(d.code) ? d.length : 0;
  };
  while (!text.empty()) {
    const std::size_t length = white_at(0);
    if (length == 0) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // The last character starts at most three continuation bytes back.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    const std::size_t length = white_at(start);
    // The character found must reach the very end. In a space followed by a stray 80, the walk
    // back lands on the space, but 0 + 1 is not 2, so the stray byte stops the trimming.
    if (length == 0 || start + length != text.size()) break;
    text.remove_suffix(length);
  }
  return text;
}

std::u32string_view trim(std::u32string_view text) {
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace velmora_utf
