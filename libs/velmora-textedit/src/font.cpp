#include <velmora_textedit/font.hpp>

#include <array>
#include <cmath>
#include <limits>

#include <velmora_metrics/resolve.hpp>
#include <velmora_metrics/winansi.hpp>
#include <velmora_utf/utf.hpp>

#include "font_cmap.hpp"
#include "font_text.hpp"
#include "numbers.hpp"

namespace velmora_textedit::font {
namespace {

using pdfobj::Dictionary;
using pdfobj::Object;
using DocResolve = velmora_metrics::ResolveThrough<velmora_doc::Document>;

// Font descriptor flag bits.
constexpr std::int64_t kFixedPitch = 1;
constexpr std::int64_t kSerif = 2;
constexpr std::int64_t kItalic = 0x40;
constexpr std::int64_t kForceBold = 0x40000;

const Object* resolved(const DocResolve& doc, const Dictionary& dict, std::string_view key) {
  const Object* entry = dict.get(key);
  return entry ? &doc.resolve(*entry) : nullptr;
}

std::vector<std::uint8_t> differences_codes(const DocResolve& doc, const Dictionary& encoding) {
  std::vector<std::uint8_t> codes;
  const Object* differences = resolved(doc, encoding, "Differences");
  if (!differences || !differences->is_array()) return codes;
  std::int64_t code = 0;
  for (const Object& element : differences->as_array()) {
    const Object& value = doc.resolve(element);
    if (value.is_int()) {
      code = value.as_int();
    } else if (value.is_name()) {
      if (code >= 0 && code <= 255) codes.push_back(static_cast<std::uint8_t>(code));
      if (code < std::numeric_limits<std::int64_t>::max()) ++code;
    }
  }
  return codes;
}

SimpleEncoding simple_encoding(const DocResolve& doc, const Dictionary& font) {
  const Object* encoding = resolved(doc, font, "Encoding");
  if (!encoding) return {};
  if (encoding->is_name("WinAnsiEncoding")) return {SimpleEncoding::Kind::WinAnsi, {}};
  const Dictionary* dict = encoding->if_dict();
  if (!dict) return {};
  const Object* base = resolved(doc, *dict, "BaseEncoding");
  if (!base || !base->is_name("WinAnsiEncoding")) return {};
  return {SimpleEncoding::Kind::WinAnsi, differences_codes(doc, *dict)};
}

std::map<std::uint16_t, std::string> read_to_unicode(const velmora_doc::Document& doc,
                                                     const Dictionary& font) {
  const auto stream = font.get_ref("ToUnicode");
  if (!stream) return {};
  auto bytes = doc.decoded_stream(*stream);
  if (!bytes) return {};
  return detail::parse_to_unicode(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::map<char32_t, std::uint16_t> reverse_single_characters(
    const std::map<std::uint16_t, std::string>& to_unicode) {
  std::map<char32_t, std::uint16_t> encoder;
  // Ascending codes with first-one-kept: the lowest code shows the character.
  for (const auto& [code, text] : to_unicode) {
    const std::u32string chars = velmora_utf::decode_utf8(text);
    if (chars.size() == 1) encoder.emplace(chars.front(), code);
  }
  return encoder;
}

// Codes of a Type0 font are CIDs, which W describes, only under the Identity
// CMaps; under any other CMap the widths of the shown codes are unknown.
bool identity_encoding(const DocResolve& doc, const Dictionary& font) {
  const Object* encoding = resolved(doc, font, "Encoding");
  return encoding && (encoding->is_name("Identity-H") || encoding->is_name("Identity-V"));
}

const Dictionary* first_descendant(const DocResolve& doc, const Dictionary& font) {
  const Object* descendants = resolved(doc, font, "DescendantFonts");
  if (!descendants || !descendants->is_array() || descendants->as_array().empty()) return nullptr;
  return doc.resolve(descendants->as_array().front()).if_dict();
}

void read_composite_widths(const DocResolve& doc, const Dictionary& font, const Dictionary* descendant,
                           FontInfo& info) {
  if (!identity_encoding(doc, font)) {
    info.default_width = 0;
    return;
  }
  if (!descendant) return;
  if (const Object* dw = resolved(doc, *descendant, "DW")) info.default_width = velmora_metrics::number(*dw);
  const Object* w = resolved(doc, *descendant, "W");
  if (w && w->is_array() && !w->as_array().empty()) {
    auto widths = velmora_metrics::cid_widths(doc, w->as_array(), velmora_metrics::WidthArrayEdges::PageFont);
    if (widths) info.cid_widths = std::move(*widths);
  }
}

std::optional<std::int64_t> descriptor_flags(const DocResolve& doc, const Dictionary& holder) {
  const Object* descriptor = resolved(doc, holder, "FontDescriptor");
  if (!descriptor || !descriptor->is_dict()) return std::nullopt;
  const Object* flags = resolved(doc, descriptor->as_dict(), "Flags");
  if (!flags) return std::nullopt;
  return velmora_textedit::detail::saturating_i64(velmora_metrics::number(*flags));
}

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::string_view w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

constexpr std::array<std::string_view, 6> kMonospaceWords = {"courier", "mono",       "consolas",
                                                             "menlo",   "typewriter", "code"};
constexpr std::array<std::string_view, 14> kSerifWords = {
    "times",       "georgia", "garamond", "cambria", "palatino", "book",   "minion",
    "baskerville", "caslon",  "century",  "roman",   "didot",    "bodoni", "charter"};
constexpr std::array<std::string_view, 7> kSansWords = {"sans",    "helvetica", "arial",  "calibri",
                                                        "verdana", "gothic",    "grotesk"};

void classify_style(std::string_view base_font_name, std::optional<std::int64_t> flags, FontInfo& info) {
  const auto has = [&](std::int64_t bit) { return flags && (*flags & bit) != 0; };
  const std::string whole = detail::ascii_lower(base_font_name);
  info.bold = whole.find("bold") != std::string::npos || has(kForceBold);
  info.italic =
      whole.find("italic") != std::string::npos || whole.find("oblique") != std::string::npos || has(kItalic);

  // The six letters before a "+" at index 6 name a subset, not the face.
  const std::size_t plus = base_font_name.find('+');
  info.base_font = std::string(plus == 6 ? base_font_name.substr(7) : base_font_name);

  const std::string face = detail::ascii_lower(info.base_font);
  info.monospace = contains_any(face, kMonospaceWords) || has(kFixedPitch);
  const bool serif_word = contains_any(face, kSerifWords) ||
                          (face.find("serif") != std::string::npos && face.find("sans") == std::string::npos);
  const bool sans_word = contains_any(face, kSansWords);
  info.serif = !sans_word && !info.monospace && (serif_word || has(kSerif));
}

}  // namespace

char32_t SimpleEncoding::decode(std::uint8_t byte) const {
  if (kind == Kind::AsciiOnly) return byte < 0x80 ? char32_t{byte} : velmora_utf::kReplacement;
  for (std::uint8_t code : reassigned)
    if (code == byte) return velmora_utf::kReplacement;
  return velmora_metrics::winansi_char(byte);
}

FontInfo font_info(const velmora_doc::Document& doc, const Dictionary& font) {
  const DocResolve resolve(doc);
  FontInfo info;
  const std::string* subtype = font.get_name("Subtype");
  const bool composite = subtype && *subtype == "Type0";
  if (composite) {
    info.two_byte = true;
    info.default_width = 1000;
  } else {
    info.widths = velmora_metrics::widths_of(resolve, font);
  }
  info.encoding = simple_encoding(resolve, font);
  info.to_unicode = read_to_unicode(doc, font);
  info.encoder = reverse_single_characters(info.to_unicode);

  const Dictionary* descriptor_holder = &font;
  if (composite) {
    const Dictionary* descendant = first_descendant(resolve, font);
    read_composite_widths(resolve, font, descendant, info);
    if (descendant) descriptor_holder = descendant;
  }

  const std::string* base_font = font.get_name("BaseFont");
  const std::string base_font_text = base_font ? velmora_utf::utf8_lossy(*base_font) : std::string();
  classify_style(base_font_text, descriptor_flags(resolve, *descriptor_holder), info);
  return info;
}

std::map<std::string, FontInfo> page_fonts(const velmora_doc::Document& doc, std::uint32_t page) {
  std::map<std::string, FontInfo> fonts;
  auto resources = doc.page_font_resources(page);
  if (!resources) return fonts;
  for (const auto& [name, font] : *resources) fonts.insert_or_assign(name, font_info(doc, font));
  return fonts;
}

}  // namespace velmora_textedit::font
