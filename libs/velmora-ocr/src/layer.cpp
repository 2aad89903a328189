// The invisible text layer: recognised words written as text in rendering
// mode 3, each at the place of its box in the recognised bitmap.

#include "velmora_ocr/ocr.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include <pdfobj/content.hpp>
#include <velmora_utf/utf.hpp>

namespace velmora_ocr {
namespace {

using pdfobj::Object;

// CIDs are two bytes wide, and CID 0 is not used.
constexpr std::size_t kMaxOccurrences = 65'535;

// One glyph is made for each occurrence of a character, not for each distinct character, so that
// the same character can have another width at another place. The width is in thousandths of the
// font size, and the CID is the index in the list plus 1.
struct Occurrence {
  char32_t ch = 0;
  float width = 0;
};

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

// Each word is compared with the last placed one only, so the words have to arrive in reading
// order. Two words without an East Asian character at the seam stay separate.
std::vector<PlacedWord> join_pieces(const std::vector<OcrWord>& words) {
  std::vector<PlacedWord> placed;
  for (const OcrWord& w : words) {
    if (is_blank(w.text)) continue;
    if (placed.empty()) {
      placed.push_back(PlacedWord::from(w));
      continue;
    }
    PlacedWord& p = placed.back();
    const float h = std::max(p.height, w.height);
    const float gap = w.left - (p.left + p.width);
    // For a height of 20 the next word must start less than 18 pixels after the end of the last.
    // It may reach back over it, but by less than its own width, which keeps out a word from the
    // start of the next line.
    const bool close = gap < 0.9f * h && gap > -w.width;
    const bool one_line = std::fabs((p.top + p.height / 2) - (w.top + w.height / 2)) < h / 3;
    const std::u32string w_chars = velmora_utf::decode_utf8(w.text);
    const bool last_cjk = !p.chars.empty() && is_cjk(p.chars.back().ch);
    const bool first_cjk = !w_chars.empty() && is_cjk(w_chars.front());
    if (!(close && one_line && (last_cjk || first_cjk))) {
      placed.push_back(PlacedWord::from(w));
      continue;
    }
    // The old top is needed for the old bottom edge. With top 10 and height 20 joined to top 8 and
    // height 20, the bottom is 30 and the height 22; using the new top would give 20.
    const float old_top = p.top;
    p.top = std::min(p.top, w.top);
    p.width = std::max(p.left + p.width, w.left + w.width) - p.left;
    p.height = std::max(old_top + p.height, w.top + w.height) - p.top;
    if (!(last_cjk && first_cjk)) {
      p.text += ' ';
      // The blank starts where the next character starts and has no width. The character before it
      // is later stretched up to this point, so the gap is covered once.
      p.chars.push_back({U' ', w.left, 0});
    }
    p.text += w.text;
    const PlacedWord piece = PlacedWord::from(w);
    p.chars.insert(p.chars.end(), piece.chars.begin(), piece.chars.end());
    p.confidence = std::min(p.confidence, w.confidence);
  }
  return placed;
}

// Without the cast, bytes from 0x80 up would be negative where char is signed, and would pass as
// ASCII.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// `prefix`, or prefix1, prefix2, ... : the first name not in `taken`.
std::string free_name(const std::set<std::string>& taken, std::string_view prefix) {
  std::string name(prefix);
  for (std::size_t n = 1; taken.contains(name); ++n) name = fmt::format("{}{}", prefix, n);
  return name;
}

Object integer(std::int64_t v) { return Object(pdfobj::Integer{v}); }

}  // namespace

// Punctuation from U+3000 and half-width forms count as well, so a full stop such as U+3002 joins
// the ideograph before it without a blank.
bool is_cjk(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

PlacedWord PlacedWord::from(const OcrWord& word) {
  PlacedWord p{word.text, {}, word.left, word.top, word.width, word.height, word.confidence};
  const std::u32string chars = velmora_utf::decode_utf8(word.text);
  // At least 1, so that a word without characters does not divide by zero.
  const std::size_t n = std::max<std::size_t>(chars.size(), 1);
  const float step = word.width / static_cast<float>(n);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // Recognised character boxes are used only when there is one for each decoded character.
    // Otherwise the width is shared evenly: a word at 100, 60 wide, with three characters puts
    // them at 100, 120 and 140.
    if (word.chars.size() == chars.size()) {
      p.chars.push_back({chars[i], word.chars[i].left, word.chars[i].width});
    } else {
      p.chars.push_back({chars[i], word.left + static_cast<float>(i) * step, step});
    }
  }
  return p;
}

std::string to_unicode_cmap(std::span<const std::pair<std::uint16_t, char32_t>> pairs) {
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // A bfchar block may hold at most 100 entries, so 250 pairs are written as blocks of 100, 100
  // and 50.
  for (std::size_t start = 0; start < pairs.size(); start += 100) {
    const std::size_t end = std::min(pairs.size(), start + 100);
    out += fmt::format("{} beginbfchar\n", end - start);
    for (std::size_t i = start; i < end; ++i) {
      const char32_t c = pairs[i].second;
      std::string units;
      // The map holds UTF-16, so characters above U+FFFF become a surrogate pair: U+20000 leaves
      // 0x10000 and is written as D840DC00.
      if (c > 0xFFFF) {
        const char32_t v = c - 0x10000;
        units = fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
      } else {
        units = fmt::format("{:04X}", static_cast<std::uint32_t>(c));
      }
      out += fmt::format("<{:04X}> <{}>\n", pairs[i].first, units);
    }
    out += "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

// The font names, the glyph limit and the encoding of the content are dealt with before the first
// object is added, so an error in any of them adds no object to the document.
Result<std::uint32_t> add_text_layer(velmora_doc::Document& doc, std::uint32_t page,
                                     std::uint32_t image_width, std::uint32_t image_height,
                                     const std::vector<OcrWord>& words, float page_width, float page_height) {
  const std::vector<PlacedWord> placed = join_pieces(words);
  if (placed.empty()) return 0;

  // Names not yet on the page, so that a layer added earlier keeps its own fonts.
  auto fonts = doc.page_font_resources(page);
  if (!fonts) return std::unexpected(OcrError::from_doc(std::move(fonts.error())));
  std::set<std::string> taken;
  for (const auto& [name, dict] : *fonts) taken.insert(name);
  const std::string helv = free_name(taken, "OcrHelv");
  const std::string uni = free_name(taken, "OcrUni");

  // Points per pixel: 612 points over 1700 pixels gives 0.36. An image size of 0 is taken as 1 to
  // avoid dividing by zero.
  const float sx = page_width / static_cast<float>(std::max<std::uint32_t>(image_width, 1));
  const float sy = page_height / static_cast<float>(std::max<std::uint32_t>(image_height, 1));
  std::vector<Occurrence> occurrences;
  std::vector<pdfobj::Operation> ops;
  ops.emplace_back("BT");
  ops.emplace_back("Tr", std::vector<Object>{integer(3)});
  for (const PlacedWord& w : placed) {
    // The height of the box serves as the font size. The lower limit also keeps the division by
    // the size further down from meeting zero.
    const float size = std::max(w.height * sy, 1.0f);
    const bool ascii = is_ascii(w.text);
    ops.emplace_back("Tf", std::vector<Object>{pdfobj::name(ascii ? helv : uni), Object(size)});
    // Tm sets an absolute position, so no word depends on the one before it. Bitmap y runs down
    // and page y runs up: on a page 792 high, a box with top 100 and height 50 at 0.36 gets its
    // baseline at 792 - 54 = 738.
    ops.emplace_back("Tm",
                     std::vector<Object>{integer(1), integer(0), integer(0), integer(1), Object(w.left * sx),
                                         Object(page_height - (w.top + w.height) * sy)});
    // These words keep the widths of Helvetica; their character positions are not used, and they
    // take no CID.
    if (ascii) {
      ops.emplace_back("Tj", std::vector<Object>{pdfobj::literal(w.text)});
      continue;
    }
    if (occurrences.size() + w.chars.size() > kMaxOccurrences) {
      return std::unexpected(
          OcrError::content_stream(fmt::format("more than {} glyphs on one page", kMaxOccurrences)));
    }
    std::string codes;
    for (std::size_t i = 0; i < w.chars.size(); ++i) {
      // A character reaches to the start of the next one, so that gaps belong to the text; the
      // last one keeps its own advance.
      const float adv = i + 1 < w.chars.size() ? w.chars[i + 1].x - w.chars[i].x : w.chars[i].advance;
      // At size 18, an advance of 50 pixels with 0.36 points each is 18 points, which is a width
      // of 1000.
      const float width = adv * sx * 1000.0f / size;
      // A next character that starts further left would give a negative width; it is held at 0.
      occurrences.push_back({w.chars[i].ch, width > 0 ? width : 0.0f});
      // Taken after the push, so the first CID is 1. It is written high byte first: 300 becomes 01
      // 2C.
      const std::size_t cid = occurrences.size();
      codes += static_cast<char>(cid >> 8);
      codes += static_cast<char>(cid & 0xFF);
    }
    ops.emplace_back("Tj", std::vector<Object>{pdfobj::hex_string(codes)});
  }
  ops.emplace_back("ET");
  auto content = pdfobj::encode_content(ops);
  if (!content) return std::unexpected(OcrError::content_stream(content.error().message()));

  std::vector<velmora_doc::FontRegistration> registrations;
  pdfobj::Dictionary helv_font;
  helv_font.set("Type", pdfobj::name("Font"));
  helv_font.set("Subtype", pdfobj::name("Type1"));
  helv_font.set("BaseFont", pdfobj::name("Helvetica"));
  helv_font.set("Encoding", pdfobj::name("WinAnsiEncoding"));
  // Helvetica is registered even when no word uses it, while the second font is built only if it
  // has glyphs.
  registrations.emplace_back(helv, doc.add_object(Object(std::move(helv_font))));

  if (!occurrences.empty()) {
    pdfobj::Dictionary descriptor;
    descriptor.set("Type", pdfobj::name("FontDescriptor"));
    descriptor.set("FontName", pdfobj::name("OcrUni"));
    descriptor.set("Flags", integer(4));
    descriptor.set("FontBBox", Object(pdfobj::Array{integer(0), integer(-200), integer(1000), integer(900)}));
    descriptor.set("ItalicAngle", integer(0));
    descriptor.set("Ascent", integer(900));
    descriptor.set("Descent", integer(-200));
    descriptor.set("CapHeight", integer(700));
    descriptor.set("StemV", integer(80));
    // The parts are added from the inside out, because each dictionary refers to the next by the
    // id it got on being added.
    const auto descriptor_id = doc.add_object(Object(std::move(descriptor)));

    pdfobj::Array widths;
    std::vector<std::pair<std::uint16_t, char32_t>> pairs;
    for (std::size_t i = 0; i < occurrences.size(); ++i) {
      widths.push_back(Object(occurrences[i].width));
      // Widths and characters must stay in the order of the occurrences, since CID i + 1 was
      // already written into the text for entry i. The limit checked above makes the cast
      // lossless.
      pairs.emplace_back(static_cast<std::uint16_t>(i + 1), occurrences[i].ch);
    }
    pdfobj::Dictionary system;
    system.set("Registry", pdfobj::literal("Adobe"));
    system.set("Ordering", pdfobj::literal("Identity"));
    system.set("Supplement", integer(0));
    pdfobj::Dictionary descendant;
    descendant.set("Type", pdfobj::name("Font"));
    descendant.set("Subtype", pdfobj::name("CIDFontType2"));
    descendant.set("BaseFont", pdfobj::name("OcrUni"));
    descendant.set("CIDSystemInfo", Object(std::move(system)));
    descendant.set("FontDescriptor", Object(descriptor_id));
    descendant.set("DW", integer(1000));
    // The array reads as a first CID followed by widths for consecutive CIDs, so the list starting
    // at 1 covers each CID in use.
    descendant.set("W", Object(pdfobj::Array{integer(1), Object(std::move(widths))}));
    descendant.set("CIDToGIDMap", pdfobj::name("Identity"));
    const auto descendant_id = doc.add_object(Object(std::move(descendant)));

    // The CIDs are mere running numbers, so this map is what turns them back into characters for
    // searching and copying.
    const std::string cmap = to_unicode_cmap(pairs);
    const auto cmap_id = doc.add_object(Object(pdfobj::Stream{
        pdfobj::Dictionary{}, pdfobj::SharedBytes(std::vector<std::uint8_t>(cmap.begin(), cmap.end()))}));

    pdfobj::Dictionary type0;
    type0.set("Type", pdfobj::name("Font"));
    type0.set("Subtype", pdfobj::name("Type0"));
    type0.set("BaseFont", pdfobj::name("OcrUni"));
    // Identity-H takes each two-byte code as the CID itself, which matches the codes written
    // above.
    type0.set("Encoding", pdfobj::name("Identity-H"));
    type0.set("DescendantFonts", Object(pdfobj::Array{Object(descendant_id)}));
    type0.set("ToUnicode", Object(cmap_id));
    registrations.emplace_back(uni, doc.add_object(Object(std::move(type0))));
  }

  const auto stream_id =
      doc.add_object(Object(pdfobj::Stream{pdfobj::Dictionary{}, pdfobj::SharedBytes(std::move(*content))}));
  // The names registered here are the ones the Tf operators already use, so the content and its
  // fonts have to reach the page together.
  if (auto appended = doc.append_content_stream_with_fonts(page, stream_id, registrations); !appended) {
    return std::unexpected(OcrError::from_doc(std::move(appended.error())));
  }
  // Counted after joining, so the answer can be smaller than the number of words passed in.
  return static_cast<std::uint32_t>(placed.size());
}

}  // namespace velmora_ocr
