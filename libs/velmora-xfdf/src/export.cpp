// Export: the annotations of the document model as records, and the records
// as XFDF text laid out line by line.

#include <charconv>
#include <cmath>
#include <cstdio>

#include <pdfobj/reader.hpp>
#include <velmora_utf/utf.hpp>
#include <velmora_utf/xml.hpp>

#include "kinds.hpp"
#include "velmora_xfdf/xfdf.hpp"

namespace velmora_xfdf {
namespace {

using pdfobj::Object;

// Looks at the object as given and follows no reference, so callers resolve first. Integers and
// reals both count; anything else gives none.
std::optional<float> number_of(const Object& o) {
  if (o.is_int()) return static_cast<float>(o.as_int());
  if (o.is_real()) return static_cast<float>(o.as_real());
  return std::nullopt;
}

// An array that holds numbers only, each followed through references.
std::optional<std::vector<float>> numbers(const velmora_doc::Document& doc, const Object& value) {
  const auto* array = doc.resolve(value).if_array();
  if (!array) return std::nullopt;
  std::vector<float> out;
  out.reserve(array->size());
  for (const Object& element : *array) {
    auto n = number_of(doc.resolve(element));
    // One element that is no number rejects the whole array, so a value never moves into another's
    // place in a rectangle or colour.
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

// The numbers among an array's elements; everything else is dropped.
std::vector<float> lenient_numbers(const velmora_doc::Document& doc, const pdfobj::Array& array) {
  std::vector<float> out;
  out.reserve(array.size());
  for (const Object& element : array)
    if (auto n = number_of(doc.resolve(element))) out.push_back(*n);
  return out;
}

// A missing value, another type and a string of no bytes all give none, so such an entry adds no
// title attribute or contents element to the export.
std::optional<std::string> text_string(const velmora_doc::Document& doc, const Object* value) {
  if (!value) return std::nullopt;
  const Object& o = doc.resolve(*value);
  if (!o.is_string() || o.as_string().bytes.empty()) return std::nullopt;
  return pdfobj::decode_text_string(o.as_string().bytes);
}

// Non-numbers are dropped before the list is cut into groups of eight. An incomplete last group is
// left out: 17 numbers give two quads and the 17th is ignored.
std::vector<std::array<float, 8>> quad_points(const velmora_doc::Document& doc, const Object* value) {
  std::vector<std::array<float, 8>> quads;
  const auto* array = value ? doc.resolve(*value).if_array() : nullptr;
  if (!array) return quads;
  const auto n = lenient_numbers(doc, *array);
  // Written as `i + 8 <= n.size()` because the size is unsigned: `n.size() - 8` would wrap to a
  // huge value for a shorter list.
  for (std::size_t i = 0; i + 8 <= n.size(); i += 8) {
    std::array<float, 8> q{};
    std::copy_n(n.begin() + static_cast<std::ptrdiff_t>(i), 8, q.begin());
    quads.push_back(q);
  }
  return quads;
}

// An element that is not an array is skipped, but an array with fewer than two numbers still adds
// an empty stroke. An odd last number is dropped, so 1 2 3 gives the single point (1, 2).
std::vector<std::vector<std::pair<float, float>>> ink_list(const velmora_doc::Document& doc,
                                                           const Object* value) {
  std::vector<std::vector<std::pair<float, float>>> strokes;
  const auto* array = value ? doc.resolve(*value).if_array() : nullptr;
  if (!array) return strokes;
  for (const Object& element : *array) {
    const auto* stroke = doc.resolve(element).if_array();
    if (!stroke) continue;
    const auto n = lenient_numbers(doc, *stroke);
    auto& points = strokes.emplace_back();
    for (std::size_t i = 0; i + 2 <= n.size(); i += 2) points.emplace_back(n[i], n[i + 1]);
  }
  return strokes;
}

// Only a known Subtype and a Rect of exactly four numbers are required. Any other entry that is
// missing or unusable leaves its field at the default, which for colour is black and for opacity
// 1.
std::optional<XfdfAnnotation> record_of(const velmora_doc::Document& doc, const pdfobj::Dictionary& d,
                                        std::uint32_t page) {
  const std::string* subtype = d.get_name("Subtype");
  if (!subtype) return std::nullopt;
  auto element = detail::element_of_subtype(*subtype);
  if (!element) return std::nullopt;
  const Object* rect_value = d.get("Rect");
  auto rect = rect_value ? numbers(doc, *rect_value) : std::nullopt;
  if (!rect || rect->size() != 4) return std::nullopt;

  XfdfAnnotation r;
  r.kind = std::string(*element);
  r.page = page;
  std::copy_n(rect->begin(), 4, r.rect.begin());
  // Only three-component colours are taken over; a grey (one number) or CMYK (four numbers) array
  // leaves the record black.
  if (const Object* c = d.get("C"))
    if (auto colour = numbers(doc, *c); colour && colour->size() == 3)
      std::copy_n(colour->begin(), 3, r.color.begin());
  if (const Object* ca = d.get("CA"))
    if (auto opacity = number_of(doc.resolve(*ca))) r.opacity = *opacity;
  r.contents = text_string(doc, d.get("Contents"));
  r.title = text_string(doc, d.get("T"));
  r.quads = quad_points(doc, d.get("QuadPoints"));
  r.ink = ink_list(doc, d.get("InkList"));
  return r;
}

// Text for XML: the five markup characters as entity references, and the
// characters XML 1.0 cannot carry at all as U+FFFD, so the file stays well-formed.
void append_text(std::string& out, std::string_view text) { velmora_utf::append_xml_escaped(out, text); }

// The value is escaped but the name is written as it is, so the name must already be valid in XML.
void attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_text(out, value);
  out += '"';
}

// Gives "#RRGGBB"; for example 1, 0.5, 0 becomes #FF8000, since 0.5 * 255 = 127.5 rounds to 128,
// hex 80.
std::string hex_colour(const std::array<float, 3>& colour) {
  std::string out = "#";
  for (float c : colour) {
    // NaN passes through std::clamp unchanged, and converting it to unsigned is undefined, so it
    // is replaced first. Clamping also keeps each component to the two digits that `buf` has room
    // for.
    const float clamped = std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(std::round(clamped * 255.0f)));
    out += buf;
  }
  return out;
}

// The line break goes before each line except the first, so the finished text ends without one.
void line(std::string& out, int indent, std::string_view text) {
  if (!out.empty()) out += '\n';
  out.append(static_cast<std::size_t>(indent), ' ');
  out += text;
}

}  // namespace

std::string number_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == std::trunc(value)) {
    // The float limit is exactly 2^63, one more than long long can hold, so the cast below would
    // be undefined from there on. Such values are written as the nearest long long limit instead.
    if (value >= 9.2233720368547758e18f) return "9223372036854775807";
    if (value <= -9.2233720368547758e18f) return "-9223372036854775808";
    return std::to_string(static_cast<long long>(value));
  }
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same float, so
  // 0.1f becomes "0.1"; the fixed format rules out an exponent.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

std::string join_numbers(const float* values, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    out += number_text(values[i]);
  }
  return out;
}

// A page whose annotations can't be read fails the whole call, while a single annotation that
// record_of rejects is merely left out.
XfdfResult<std::vector<XfdfAnnotation>> extract(const velmora_doc::Document& doc) {
  auto pages = doc.page_count();
  if (!pages) return std::unexpected(XfdfError::from(pages.error()));
  std::vector<XfdfAnnotation> out;
  // Must stay a named variable: an unnamed temporary would be destroyed at the end of this
  // statement, before the loop runs.
  const velmora_doc::Document::PageIndexScope index(doc);
  for (std::uint32_t p = 0; p < *pages; ++p) {
    // Annotations written directly in Annots are the page's as much as the others.
    auto annotations = doc.page_annotation_dictionaries(p);
    if (!annotations) return std::unexpected(XfdfError::from(annotations.error()));
    for (const auto& dict : *annotations)
      if (auto record = record_of(doc, dict, p)) out.push_back(std::move(*record));
  }
  return out;
}

XfdfResult<std::string> to_xfdf(const std::vector<XfdfAnnotation>& records,
                                const std::optional<std::string>& file_name) {
  std::string out;
  line(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  line(out, 0, "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">");
  if (file_name) {
    std::string f = "<f";
    attribute(f, "href", *file_name);
    line(out, 2, f + "/>");
  }
  line(out, 2, "<annots>");
  for (const XfdfAnnotation& r : records) {
    // The kind becomes the tag name unescaped, here and in the closing tag, so it has to be a
    // valid element name.
    std::string start = "<" + r.kind;
    attribute(start, "page", std::to_string(r.page));
    attribute(start, "rect", join_numbers(r.rect.data(), r.rect.size()));
    attribute(start, "color", hex_colour(r.color));
    attribute(start, "opacity", number_text(r.opacity));
    if (r.title) attribute(start, "title", *r.title);
    // All quads go into one flat list, two of them as 16 numbers; the reader cuts it into groups
    // of eight again.
    if (!r.quads.empty()) {
      std::vector<float> all;
      for (const auto& q : r.quads) all.insert(all.end(), q.begin(), q.end());
      attribute(start, "coords", join_numbers(all.data(), all.size()));
    }
    line(out, 4, start + ">");
    if (r.contents) {
      // Built as one piece because the reader keeps all text inside this element; a line break or
      // indent added here would become part of the contents.
      std::string contents = "<contents>";
      append_text(contents, *r.contents);
      line(out, 6, contents + "</contents>");
    }
    if (!r.ink.empty()) {
      line(out, 6, "<inklist>");
      for (const auto& stroke : r.ink) {
        // Points are separated by ";" and their coordinates by ",": (1, 2) and (3.5, 4) become
        // "1,2;3.5,4". A stroke without points still gets its empty element.
        std::string gesture = "<gesture>";
        for (std::size_t i = 0; i < stroke.size(); ++i) {
          if (i) gesture += ';';
          gesture += number_text(stroke[i].first) + "," + number_text(stroke[i].second);
        }
        line(out, 8, gesture + "</gesture>");
      }
      line(out, 6, "</inklist>");
    }
    line(out, 4, "</" + r.kind + ">");
  }
  line(out, 2, "</annots>");
  line(out, 0, "</xfdf>");
  // The lossy conversion alters only invalid input, so any difference means the text is not valid
  // UTF-8. Checking the finished text covers the file name, kinds, titles and contents at once.
  if (velmora_utf::utf8_lossy(out) != out)
    return std::unexpected(XfdfError::write("output is not valid UTF-8"));
  return out;
}

}  // namespace velmora_xfdf
