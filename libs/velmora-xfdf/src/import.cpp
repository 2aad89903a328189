// Import: XFDF text read with libexpat into records, and the records the
// annotation writer can re-create added to a document.

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <type_traits>

#include <fmt/format.h>
#include <velmora_annot/annot.hpp>
#include <velmora_utf/utf.hpp>

#include "kinds.hpp"
#include "velmora_xfdf/xfdf.hpp"

namespace velmora_xfdf {
namespace {

constexpr std::string_view kNoRoot = "no <xfdf> root element \u2014 is this an FDF or a plain XML file?";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

using velmora_utf::trim;

// A decimal number that is finite as a 32-bit float; anything else is none.
std::optional<float> read_float(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return std::nullopt;
  return static_cast<float>(value);
}

// No page shows more marked lines or drawn points than these in one
// annotation; more is refused before anything is read or drawn.
constexpr std::size_t kMaxQuadsPerAnnotation = 8192;
constexpr std::size_t kMaxInkPointsPerAnnotation = 65536;

// At most `max` numbers are read; with more the list ends one past it.
std::vector<float> parse_number_list(std::string_view text,
                                     std::size_t max = std::numeric_limits<std::size_t>::max() - 1) {
  std::vector<float> out;
  std::size_t start = 0;
  while (start <= text.size() && out.size() <= max) {
    std::size_t end = start;
    while (end < text.size() && text[end] != ',' && !is_space(text[end])) ++end;
    if (end > start)
      if (auto n = read_float(text.substr(start, end - start))) out.push_back(*n);
    start = end + 1;
  }
  return out;
}

// At most `max` points are read; with more the list ends one past it.
std::vector<std::pair<float, float>> parse_gesture(std::string_view text, std::size_t max) {
  std::vector<std::pair<float, float>> points;
  std::size_t start = 0;
  while (start <= text.size() && points.size() <= max) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const auto n = parse_number_list(text.substr(start, end - start), 2);
    if (n.size() == 2) points.emplace_back(n[0], n[1]);
    start = end + 1;
  }
  return points;
}

std::uint32_t read_page(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint32_t page = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), page);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return page;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::array<float, 3> read_colour(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return {0, 0, 0};
  std::array<float, 3> out{};
  for (int i = 0; i < 3; ++i) {
    const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return {0, 0, 0};
    out[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  return out;
}

std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::optional<std::string_view> attribute(const XML_Char** atts, std::string_view wanted) {
  for (int i = 0; atts[i] && atts[i + 1]; i += 2)
    if (local_name(atts[i]) == wanted) return std::string_view(atts[i + 1]);
  return std::nullopt;
}

std::string too_many_quads(std::string_view kind) {
  return fmt::format("one <{}> element marks more than {} areas, the most one annotation may mark", kind,
                     kMaxQuadsPerAnnotation);
}

std::string too_many_points(std::string_view kind) {
  return fmt::format("one <{}> element has more than {} points, the most one annotation may have", kind,
                     kMaxInkPointsPerAnnotation);
}

// `refused` is set when the element holds more than one annotation may.
std::optional<XfdfAnnotation> parse_annotation(std::string_view kind, const XML_Char** atts,
                                               std::optional<std::string>& refused) {
  auto rect_text = attribute(atts, "rect");
  if (!rect_text) return std::nullopt;
  const auto rect = parse_number_list(*rect_text, 4);
  if (rect.size() != 4) return std::nullopt;
  XfdfAnnotation r;
  r.kind = std::string(kind);
  std::copy_n(rect.begin(), 4, r.rect.begin());
  if (auto page = attribute(atts, "page")) r.page = read_page(*page);
  if (auto colour = attribute(atts, "color")) r.color = read_colour(*colour);
  if (auto opacity = attribute(atts, "opacity"))
    if (auto value = read_float(*opacity)) r.opacity = std::clamp(*value, 0.0f, 1.0f);
  if (auto title = attribute(atts, "title")) r.title = std::string(*title);
  if (auto coords = attribute(atts, "coords")) {
    const auto n = parse_number_list(*coords, 8 * kMaxQuadsPerAnnotation);
    if (n.size() > 8 * kMaxQuadsPerAnnotation) {
      refused = too_many_quads(kind);
      return std::nullopt;
    }
    for (std::size_t i = 0; i + 8 <= n.size(); i += 8) {
      std::array<float, 8> q{};
      std::copy_n(n.begin() + static_cast<std::ptrdiff_t>(i), 8, q.begin());
      r.quads.push_back(q);
    }
  }
  return r;
}

struct Reader {
  XML_Parser parser = nullptr;
  std::string_view input;
  std::vector<XfdfAnnotation> records;
  bool seen_root = false;
  // Index into `records`; none after an unusable annotation element.
  std::optional<std::size_t> current;
  bool to_contents = false;
  bool to_gesture = false;
  // The end event that expat reports right after an empty-element tag.
  bool skip_next_end = false;
  int cdata_depth = 0;
  // Points read so far into the current annotation's gestures.
  std::size_t ink_points = 0;
  // Why reading stopped early: an element held more than may be imported.
  std::optional<std::string> refused;
  // One entry per open field element: whether it holds a value yet.
  std::vector<bool> open_fields;
  std::size_t field_values = 0;

  void refuse(std::string why) {
    refused = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }

  // The raw bytes of the event being reported.
  std::string_view current_bytes() const {
    const auto at = XML_GetCurrentByteIndex(parser);
    const auto count = XML_GetCurrentByteCount(parser);
    if (at < 0 || count <= 0 || static_cast<std::size_t>(at) >= input.size()) return {};
    return input.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
  }
};

void on_start(void* data, const XML_Char* raw_name, const XML_Char** atts) {
  auto& r = *static_cast<Reader*>(data);
  const std::string_view tag = r.current_bytes();
  const bool empty = tag.size() >= 2 && tag.substr(tag.size() - 2) == "/>";
  r.skip_next_end = empty;
  const std::string_view name = local_name(raw_name);
  if (name == "xfdf") {
    r.seen_root = true;
  } else if (detail::is_element(name)) {
    auto record = parse_annotation(name, atts, r.refused);
    if (r.refused) {
      XML_StopParser(r.parser, XML_FALSE);
      return;
    }
    r.ink_points = 0;
    if (record) {
      r.records.push_back(std::move(*record));
      r.current = r.records.size() - 1;
    } else {
      r.current.reset();
    }
  } else if (name == "contents" || name == "contents-richtext") {
    if (!empty) r.to_contents = true;
  } else if (name == "gesture") {
    if (r.current) r.records[*r.current].ink.emplace_back();
    if (!empty) r.to_gesture = true;
  } else if (name == "field") {
    if (!empty) r.open_fields.push_back(false);
  } else if ((name == "value" || name == "value-richtext") && !r.open_fields.empty()) {
    r.open_fields.back() = true;
  }
}

void on_end(void* data, const XML_Char* raw_name) {
  auto& r = *static_cast<Reader*>(data);
  if (r.skip_next_end) {
    r.skip_next_end = false;
    return;
  }
  const std::string_view name = local_name(raw_name);
  if (name == "gesture") r.to_gesture = false;
  if (name == "contents" || name == "contents-richtext") r.to_contents = false;
  if (name == "field" && !r.open_fields.empty()) {
    if (r.open_fields.back()) ++r.field_values;
    r.open_fields.pop_back();
  }
}

void on_text(void* data, const XML_Char* text, int length) {
  auto& r = *static_cast<Reader*>(data);
  if (r.cdata_depth > 0 || !r.current || length <= 0) return;
  const std::string_view piece(text, static_cast<std::size_t>(length));
  XfdfAnnotation& record = r.records[*r.current];
  if (r.to_contents) {
    if (!record.contents) record.contents.emplace();
    *record.contents += piece;
  } else if (r.to_gesture && !record.ink.empty()) {
    // A reference inside a gesture is dropped, not read as a digit.
    if (r.current_bytes().starts_with('&')) return;
    auto points =
        parse_gesture(piece, kMaxInkPointsPerAnnotation - std::min(r.ink_points, kMaxInkPointsPerAnnotation));
    r.ink_points += points.size();
    if (r.ink_points > kMaxInkPointsPerAnnotation) return r.refuse(too_many_points(record.kind));
    record.ink.back().insert(record.ink.back().end(), points.begin(), points.end());
  }
}

void on_cdata_start(void* data) { ++static_cast<Reader*>(data)->cdata_depth; }
void on_cdata_end(void* data) { --static_cast<Reader*>(data)->cdata_depth; }

// Receives whatever has no handler of its own: the declaration, comments,
// the document type declaration and references to entities other than the
// predefined ones, all of which are dropped. Having this handler is also what
// keeps expat from expanding entities declared in the document.
void on_default(void*, const XML_Char*, int) {}
void on_skipped_entity(void*, const XML_Char*, int) {}

// External entities are never read.
int on_external_entity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  return XML_STATUS_OK;
}

std::string fmt_error(XML_Parser parser) {
  return fmt::format("{} at line {}, column {}", XML_ErrorString(XML_GetErrorCode(parser)),
                     XML_GetCurrentLineNumber(parser), XML_GetCurrentColumnNumber(parser));
}

// The tint that the annotation writer lays over a free-text colour, undone, so
// that a colour read back from an export is written again as it was.
float untint(float c) { return std::clamp((c - 0.55f) / 0.45f, 0.0f, 1.0f); }

std::vector<velmora_annot::Rect> quad_boxes(const std::vector<std::array<float, 8>>& quads) {
  std::vector<velmora_annot::Rect> out;
  out.reserve(quads.size());
  for (const auto& q : quads) {
    const float xs[] = {q[0], q[2], q[4], q[6]}, ys[] = {q[1], q[3], q[5], q[7]};
    out.push_back({*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                   *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)});
  }
  return out;
}

// The kind the writer re-creates for a record, or none when it is skipped.
std::optional<velmora_annot::AnnotationKind> to_annotation_kind(const XfdfAnnotation& r) {
  namespace annot = velmora_annot;
  if (r.kind == "highlight" || r.kind == "underline" || r.kind == "strikeout") {
    if (r.quads.empty()) return std::nullopt;
    auto boxes = quad_boxes(r.quads);
    if (r.kind == "highlight") return annot::Highlight{std::move(boxes)};
    if (r.kind == "underline") return annot::Underline{std::move(boxes)};
    return annot::StrikeOut{std::move(boxes)};
  }
  if (r.kind == "ink") {
    // Empty gestures draw nothing; a record made of them only is skipped.
    annot::Ink ink;
    for (const auto& stroke : r.ink) {
      if (stroke.empty()) continue;
      auto& points = ink.strokes.emplace_back();
      for (const auto& [x, y] : stroke) points.push_back({x, y});
    }
    if (ink.strokes.empty()) return std::nullopt;
    return ink;
  }
  if (r.kind == "text" || r.kind == "freetext") return annot::FreeText{r.contents.value_or(""), 11.0f};
  return std::nullopt;
}

}  // namespace

XfdfResult<std::vector<XfdfAnnotation>> from_xfdf(std::string_view text) {
  auto content = read_xfdf(text);
  if (!content) return std::unexpected(std::move(content.error()));
  return std::move(content->annotations);
}

XfdfResult<XfdfContent> read_xfdf(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::unexpected(XfdfError::not_xfdf("the file is too large"));
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
      XML_ParserCreate("UTF-8"), &XML_ParserFree);
  if (!parser) return std::unexpected(XfdfError::not_xfdf("out of memory"));
  Reader r;
  r.parser = parser.get();
  r.input = text;
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, on_start, on_end);
  XML_SetCharacterDataHandler(r.parser, on_text);
  XML_SetCdataSectionHandler(r.parser, on_cdata_start, on_cdata_end);
  XML_SetDefaultHandler(r.parser, on_default);
  XML_SetSkippedEntityHandler(r.parser, on_skipped_entity);
  XML_SetExternalEntityRefHandler(r.parser, on_external_entity);
  XML_SetParamEntityParsing(r.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  // Read as if an unread external DTD might declare any entity, so a
  // reference to an unknown one is skipped instead of failing the file.
  XML_UseForeignDTD(r.parser, XML_TRUE);
  if (XML_Parse(r.parser, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK) {
    if (r.refused) return std::unexpected(XfdfError::too_large(std::move(*r.refused)));
    // Text without any element (an empty file among them) has no root either.
    if (XML_GetErrorCode(r.parser) == XML_ERROR_NO_ELEMENTS)
      return std::unexpected(XfdfError::not_xfdf(std::string(kNoRoot)));
    return std::unexpected(XfdfError::not_xfdf(fmt_error(r.parser)));
  }
  if (!r.seen_root) return std::unexpected(XfdfError::not_xfdf(std::string(kNoRoot)));
  return XfdfContent{std::move(r.records), r.field_values};
}

XfdfResult<ImportCounts> import(velmora_doc::Document& doc, const std::vector<XfdfAnnotation>& records) {
  auto pages = doc.page_count();
  if (!pages) return std::unexpected(XfdfError::from(pages.error()));
  // Adding annotations leaves the page tree as it is: its pages are looked up once.
  const std::vector<velmora_doc::ObjectId> page_ids = doc.page_ids();
  ImportCounts counts;
  for (const XfdfAnnotation& r : records) {
    if (r.page >= page_ids.size()) {
      ++counts.out_of_range;
      continue;
    }
    auto kind = to_annotation_kind(r);
    if (!kind) {
      ++counts.skipped;
      continue;
    }
    velmora_annot::Colour colour{r.color[0], r.color[1], r.color[2]};
    if (r.kind == "freetext")
      for (float& c : colour) c = untint(c);
    const bool opacity_ok = std::isfinite(r.opacity);
    velmora_annot::NewAnnotation annotation{
        std::move(*kind), {r.rect[0], r.rect[1], r.rect[2], r.rect[3]},
        colour,           opacity_ok ? std::clamp(r.opacity, 0.0f, 1.0f) : 1.0f,
        r.contents,       std::nullopt};
    auto added = velmora_annot::add_annotation(doc, page_ids[r.page], annotation);
    if (!added) return std::unexpected(XfdfError::from(added.error()));
    ++counts.imported;
  }
  return counts;
}

}  // namespace velmora_xfdf
