/*
 * Writes a running number onto pages as a small piece of content drawn in a standard font.
 * add_numbering drives the work: it drops repeated pages, checks the text, adds one shared
 * graphics state, and then for each page builds the label, registers the font and state as
 * resources and appends the drawing. draw_operations does the geometry: it shrinks the label if
 * asked, finds the anchor point, turns the text about it and encodes the operators. Widths are
 * estimates from character classes, used alike for fitting and for alignment, so centred and
 * right-aligned labels are only as exact as the estimate.
 */
#include "velmora_numbering/numbering.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <pdfobj/content.hpp>
#include <velmora_engine/error.hpp>
#include <velmora_metrics/winansi.hpp>
#include <velmora_utf/utf.hpp>

namespace velmora_numbering {
namespace {

using pdfobj::Object;

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kCapHeight = 0.7f;  // of the font size

// Per anchor, in enum order: where the anchor point sits across the page
// inside the margins, and which share of the label's width and cap height
// lies left of and below it.
constexpr std::array<float, 7> kAcross = {0, 0.5f, 1, 0, 0, 0.5f, 1};
// All three tables are indexed by the numeric value of Anchor, so reordering the enum without them
// moves labels with no compile error.
constexpr std::array<float, 7> kWidthShare = {0, 0.5f, 1, 0.5f, 0, 0.5f, 1};
constexpr std::array<float, 7> kCapShare = {1, 1, 1, 0.5f, 0, 0, 0};

bool is_top(Anchor a) { return a == Anchor::TopLeft || a == Anchor::TopCenter || a == Anchor::TopRight; }

// Compares against the room left above a, since a + b itself would wrap. Once the maximum is
// reached, every later label repeats it.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

float weight(char32_t ch) {
  switch (ch) {
    case U' ':
    case U'!':
    case U'\'':
    case U',':
    case U'.':
    case U':':
    case U';':
    case U'I':
    case U'i':
    case U'j':
    case U'l':
    case U'|':
      return 0.28f;
    case U'(':
    case U')':
    case U'-':
    case U'[':
    case U']':
    case U'f':
    case U'r':
    case U't':
      return 0.35f;
    case U'@':
    case U'M':
    case U'W':
    case U'm':
    case U'w':
      return 0.85f;
    default:
      break;
  }
  if (ch >= U'0' && ch <= U'9') return 0.556f;
  if (ch >= U'A' && ch <= U'Z') return 0.68f;
  if (ch >= 0xC0 && u_isUUppercase(static_cast<UChar32>(ch))) return 0.68f;
  return 0.52f;
}

// Scales the character weights for the face. Courier does not reach this function, because
// estimated_text_width returns earlier for it.
float font_factor(StampFont font) {
  switch (font) {
    case StampFont::HelveticaBold:
      return 1.05f;
    case StampFont::TimesRoman:
      return 0.92f;
    case StampFont::TimesBold:
      return 0.96f;
    default:
      return 1.0f;
  }
}

// [a b c d e f] of `first` followed by `then` (points go through `first` first).
std::array<float, 6> concat(const std::array<float, 6>& first, const std::array<float, 6>& then) {
  // PDF matrices act on row vectors, so the product is first times then, and swapping the
  // arguments gives another placement. The last two values carry the origin of first through then,
  // including its shift.
  const auto& m = first;
  const auto& n = then;
  return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],        m[2] * n[0] + m[3] * n[2],
          m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// The longest label the shown page holds between its margins in the label's direction.
float width_limit(const LabelStyle& style, float width, float height, float theta) {
  // A centred label ignores the margin. The floor of 1 point below keeps the limit positive when
  // margins exceed the page, so the caller does not scale the size to zero or below.
  const float reserve = style.anchor == Anchor::Center ? 0.0f : 2 * style.margin;
  const float aw = std::max(width - reserve, 1.0f);
  const float ah = std::max(height - reserve, 1.0f);
  const float c = std::abs(std::cos(theta));
  const float s = std::abs(std::sin(theta));
  // The small threshold stands in for zero, as the cosine of 90 degrees is not exactly 0 in
  // floating point, and it avoids dividing by a tiny value. Upright text gets the width and a
  // quarter turn the height. At 45 degrees on 600 x 800 without margins the limit is the smaller
  // of about 848.5 and 1131.4.
  if (c < 0.0001f) return s < 0.0001f ? std::max(aw, ah) : ah;
  if (s < 0.0001f) return aw;
  return std::min(aw / c, ah / s);
}

}  // namespace

std::string_view base_font_name(StampFont font) {
  switch (font) {
    case StampFont::HelveticaBold:
      return "Helvetica-Bold";
    case StampFont::TimesRoman:
      return "Times-Roman";
    case StampFont::TimesBold:
      return "Times-Bold";
    case StampFont::Courier:
      return "Courier";
    default:
      return "Helvetica";
  }
}

std::string NumberingError::message() const {
  switch (kind) {
    case Kind::Doc:
      return doc.message();
    case Kind::Encode:
      return fmt::format("failed to encode the stamp's content stream: {}", text);
    case Kind::Unencodable:
      return fmt::format(
          "stamp text contains characters this font can't draw ({}). Stamps use the PDF standard fonts, "
          "which cover Latin-1 only.",
          velmora_engine::quoted_text(text));
    case Kind::NoPages:
      return "no pages selected to stamp";
  }
  return {};
}

std::string label_text(const Numbering& numbering, std::uint64_t number) {
  std::string digits = std::to_string(number);
  // The size test must come first, because the unsigned subtraction would wrap for a number that
  // is already long enough. With 6 digits, 42 becomes 000042 and 1234567 stays whole.
  if (digits.size() < numbering.digits) digits.insert(0, numbering.digits - digits.size(), '0');
  return numbering.prefix + digits + numbering.suffix;
}

Result<void> validate_label_text(std::string_view label) {
  auto encoded = velmora_metrics::winansi_encode(label);
  if (!encoded) return std::unexpected(NumberingError::unencodable(velmora_utf::to_utf8(encoded.error())));
  return {};
}

float estimated_text_width(std::string_view label, StampFont font, float size) {
  const std::u32string chars = velmora_utf::decode_utf8(label);
  // Courier gives each character 0.6 of the size, so no weights are needed.
  if (font == StampFont::Courier) return static_cast<float>(chars.size()) * 0.6f * size;
  float sum = 0;
  for (char32_t ch : chars) sum += weight(ch);
  return sum * font_factor(font) * size;
}

Result<std::vector<std::uint8_t>> draw_operations(std::string_view label, const LabelStyle& style,
                                                  const velmora_doc::PageView& view, std::string_view font,
                                                  std::string_view graphics_state) {
  auto bytes = velmora_metrics::winansi_encode(label);
  if (!bytes) return std::unexpected(NumberingError::unencodable(velmora_utf::to_utf8(bytes.error())));

  // Laid out on the page as shown; an unturned page keeps its own origin, a
  // turned one is mapped back into page space by the view's matrix.
  const bool turned = view.rotation != 0;
  const float x0 = turned ? 0 : view.visible.x0;
  const float y0 = turned ? 0 : view.visible.y0;
  const float width = view.width();
  const float height = view.height();
  const float theta = style.rotation * kDegreesToRadians;
  const float cos_t = std::cos(theta);
  const float sin_t = std::sin(theta);

  float size = style.size;
  if (style.shrink_to_fit) {
    const float limit = width_limit(style, width, height, theta);
    const float estimate = estimated_text_width(label, style.font, size);
    // The estimate grows in proportion to the size, so one scaling is enough: size 10 with an
    // estimate of 300 and a limit of 150 becomes 5. Labels that already fit are not enlarged.
    if (estimate > limit) size = size * limit / estimate;
  }
  // Measured again because the size may have changed; the alignment below needs the final width.
  const float w = estimated_text_width(label, style.font, size);

  const auto a = static_cast<std::size_t>(style.anchor);
  float x, y;
  if (style.anchor == Anchor::Center) {
    x = x0 + width * 0.5f;
    y = y0 + height * 0.5f;
  } else {
    x = x0 + style.margin + (width - 2 * style.margin) * kAcross[a];
    y = is_top(style.anchor) ? y0 + height - style.margin : y0 + style.margin;
  }
  const float dx = w * kWidthShare[a];
  const float dy = kCapHeight * size * kCapShare[a];

  // The offset from the anchor point to the text origin is turned by the same angle as the text,
  // so the label rotates about its anchor. Unrotated at TopRight on a 600 x 800 page with origin
  // 0, margin 36, size 10 and width 50, the anchor is (564, 764) and the text starts at (514,
  // 757).
  std::array<float, 6> matrix = {
      cos_t, sin_t, -sin_t, cos_t, x - dx * cos_t + dy * sin_t, y - dx * sin_t - dy * cos_t};
  if (turned) matrix = concat(matrix, view.to_page_matrix());

  std::vector<pdfobj::Operation> ops;
  // The q and Q pair keeps the opacity, colour and font of the stamp from reaching content drawn
  // after it.
  ops.emplace_back("q");
  ops.emplace_back("gs", std::vector<Object>{pdfobj::name(graphics_state)});
  ops.emplace_back("rg", std::vector<Object>{Object(unit(style.color[0])), Object(unit(style.color[1])),
                                             Object(unit(style.color[2]))});
  ops.emplace_back("BT");
  ops.emplace_back("Tf", std::vector<Object>{pdfobj::name(font), Object(size)});
  std::vector<Object> tm;
  for (float v : matrix) tm.emplace_back(v);
  ops.emplace_back("Tm", std::move(tm));
  // The operand is the WinAnsi bytes, not the UTF-8 label, since a simple font reads each byte as
  // one code.
  ops.emplace_back("Tj", std::vector<Object>{pdfobj::literal(*bytes)});
  ops.emplace_back("ET");
  ops.emplace_back("Q");
  auto encoded = pdfobj::encode_content(ops);
  if (!encoded) return std::unexpected(NumberingError::encode(encoded.error().message()));
  return std::move(*encoded);
}

Result<std::size_t> add_numbering(velmora_doc::Document& doc, std::span<const std::uint32_t> asked,
                                  const Numbering& numbering, const LabelStyle& style) {
  // A page the tree lists twice is one page: it gets one number.
  const std::vector<std::uint32_t> pages = doc.distinct_pages(asked);
  // The empty case is handled apart because size() - 1 would wrap.
  const std::uint64_t last =
      pages.empty() ? numbering.start : saturating_add(numbering.start, pages.size() - 1);
  // Runs before the document is changed. Labels differ only in their digits, so text that cannot
  // be drawn is refused with nothing added. It also comes before the test for an empty list, so
  // bad text is reported even when no page is selected.
  for (std::uint64_t n : {numbering.start, last}) {
    auto checked = validate_label_text(label_text(numbering, n));
    if (!checked) return std::unexpected(checked.error());
  }
  if (pages.empty()) return std::unexpected(NumberingError::no_pages());

  pdfobj::Dictionary gs;
  gs.set("Type", pdfobj::name("ExtGState"));
  gs.set("ca", Object(unit(style.opacity)));
  gs.set("CA", Object(unit(style.opacity)));
  // One graphics state object serves all stamped pages; each page only gets a resource entry that
  // refers to it.
  const pdfobj::ObjectId gs_id = doc.add_object(Object(std::move(gs)));

  auto fail = [](velmora_doc::DocError e) { return std::unexpected(NumberingError::from_doc(std::move(e))); };
  // Must stay a named variable: it lives until the function returns, on error paths too, whereas
  // an unnamed temporary would end on this line.
  const velmora_doc::Document::PageIndexScope index(doc);
  for (std::size_t k = 0; k < pages.size(); ++k) {
    const std::uint32_t page = pages[k];
    const std::string label = label_text(numbering, saturating_add(numbering.start, k));
    auto checked = validate_label_text(label);
    if (!checked) return std::unexpected(checked.error());
    auto font = doc.ensure_page_font(page, base_font_name(style.font));
    if (!font) return fail(std::move(font.error()));
    // The drawing uses the name returned here, not the one asked for, so the content and the
    // page's resources agree.
    auto gs_name = doc.merge_page_resource(page, "ExtGState", "VLMNumGS", gs_id);
    if (!gs_name) return fail(std::move(gs_name.error()));
    auto view = doc.page_view(page);
    if (!view) return fail(std::move(view.error()));
    auto content = draw_operations(label, style, *view, *font, *gs_name);
    if (!content) return std::unexpected(content.error());
    auto appended = doc.wrap_and_append_page_content(page, *content);
    // An error at a later page returns at once, and the stamps already appended to earlier pages
    // stay in the document.
    if (!appended) return fail(std::move(appended.error()));
  }
  // Counts distinct pages, which can be fewer than the indexes asked for.
  return pages.size();
}

}  // namespace velmora_numbering
