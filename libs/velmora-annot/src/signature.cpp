// Placed signatures: fitting into the user's rectangle, the picture and path
// appearances, and the stamp that carries them.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fmt/format.h>
#include <pdfobj/filters.hpp>
#include <velmora_utf/utf.hpp>

#include "numbers.hpp"
#include "velmora_annot/signature.hpp"

namespace velmora_annot::signature {

using pdfobj::Dictionary;
using pdfobj::Object;

namespace {

Object rect_array(const Rect& r) {
  pdfobj::Array a;
  for (float v : {r.x0, r.y0, r.x1, r.y1}) a.emplace_back(v);
  return Object(std::move(a));
}

// The largest rectangle of `aspect` that fits `box`, centred in it.
Rect fit(const Rect& box, float aspect) {
  // Starts from the full width and switches to the full height if the box is wider than the
  // aspect. A 200 by 100 box with aspect 4 gives 200 by 50, placed 25 up; with aspect 1 it gives
  // 100 by 100, placed 50 in.
  const float w = box.x1 - box.x0, h = box.y1 - box.y0;
  float fw = w, fh = w / aspect;
  if (w / std::max(h, std::numeric_limits<float>::epsilon()) > aspect) {
    fw = aspect * h;
    fh = h;
  }
  const float x = box.x0 + (w - fw) * 0.5f, y = box.y0 + (h - fh) * 0.5f;
  return {x, y, x + fw, y + fh};
}

// Checks only that the corners are finite; a rectangle without area passes.
bool usable(const Rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

// Filter has to match the encoding applied to the data, so both are set here together.
Object compressed_stream(Dictionary dict, const std::vector<std::uint8_t>& data) {
  dict.set("Filter", pdfobj::name("FlateDecode"));
  return Object(pdfobj::Stream{std::move(dict), pdfobj::SharedBytes(pdfobj::flate_encode(data))});
}

Dictionary image_dict(std::uint32_t width, std::uint32_t height, std::string_view colour_space) {
  Dictionary d;
  d.set("Type", pdfobj::name("XObject"));
  d.set("Subtype", pdfobj::name("Image"));
  d.set("Width", Object(width));
  d.set("Height", Object(height));
  d.set("ColorSpace", pdfobj::name(colour_space));
  d.set("BitsPerComponent", Object(8));
  return d;
}

AnnotError bad_path(std::string detail) {
  AnnotError e{AnnotErrorKind::BadSignaturePath};
  e.detail = std::move(detail);
  return e;
}

// A character as written between single quotes in a message.
std::string quoted(std::string_view text) {
  // Only the first code point of text is used, so callers can pass the whole remaining input.
  const auto d = velmora_utf::decode_next(text);
  std::string body;
  switch (d.code) {
    case '\r':
      body = "\\r";
      break;
    case '\n':
      body = "\\n";
      break;
    case '\t':
      body = "\\t";
      break;
    case '\0':
      body = "\\0";
      break;
    case '\'':
      body = "\\'";
      break;
    case '\\':
      body = "\\\\";
      break;
    default:
      if (d.code < 0x20 || d.code == 0x7F) {
        body = fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(d.code));
      } else {
        velmora_utf::append_utf8(body, d.code);
      }
  }
  return "'" + body + "'";
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == ','; }

// Reads as double first, so that a value too large for float can be told apart and refused. 1e-400
// gives 0, while 1e400 is refused as out of range for double and 1e39 as out of range for float.
AnnotResult<float> read_number(std::string_view token) {
  double value = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // The whole token must be consumed: 1.2.3 stops after 1.2 and is refused. A range error passes
  // this test because from_chars still consumes the full number.
  if (end != token.data() + token.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
    return std::unexpected(bad_path(fmt::format("not a number: {}", token)));
  // Out of range is either an underflow to zero or an overflow.
  if (ec == std::errc::result_out_of_range) {
    // On a range error from_chars leaves value unset, so the sign of the exponent decides between
    // underflow and overflow.
    const auto e = token.find('e');
    if (e != std::string_view::npos && e + 1 < token.size() && token[e + 1] == '-') return 0.0f;
    return std::unexpected(bad_path("not a finite number"));
  }
  if (!std::isfinite(static_cast<float>(value)) || std::fabs(value) > std::numeric_limits<float>::max())
    return std::unexpected(bad_path("not a finite number"));
  return static_cast<float>(value);
}

}  // namespace

std::string unit(float value) { return detail::fixed_number(value, 4); }

// Reads absolute M, L, C and Z commands. A command is held in pending while its numbers collect,
// and is checked and stored only when the next letter or the end of the text arrives. A letter is
// not implied for further numbers, so "M0 0 10 10" is refused as M with 4 numbers.
AnnotResult<std::vector<PathOp>> parse_path(std::string_view text) {
  std::vector<PathOp> ops;
  std::optional<char> pending;
  std::vector<float> numbers;
  auto finish = [&]() -> AnnotResult<void> {
    // On the first letter there is no earlier command to finish, but numbers that came before it
    // are an error.
    if (!pending) {
      if (!numbers.empty()) return std::unexpected(bad_path("numbers before any command"));
      return {};
    }
    // The count must be exact, which is also what makes the indexing into n below valid.
    const std::size_t wanted = *pending == 'C' ? 6 : *pending == 'Z' ? 0 : 2;
    if (numbers.size() != wanted)
      return std::unexpected(bad_path(fmt::format("{} with {} numbers", *pending, numbers.size())));
    const auto& n = numbers;
    switch (*pending) {
      case 'M':
        ops.push_back({PathOp::Move{n[0], n[1]}});
        break;
      case 'L':
        ops.push_back({PathOp::Line{n[0], n[1]}});
        break;
      case 'C':
        ops.push_back({PathOp::Cubic{n[0], n[1], n[2], n[3], n[4], n[5]}});
        break;
      default:
        ops.push_back({PathOp::Close{}});
    }
    numbers.clear();
    return {};
  };

  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_separator(c)) {
      ++i;
    } else if (c == 'M' || c == 'L' || c == 'C' || c == 'Z') {
      if (auto done = finish(); !done) return std::unexpected(done.error());
      pending = c;
      ++i;
    } else if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
      std::size_t end = i + 1;
      while (end < text.size()) {
        const char d = text[end];
        // A minus sign continues a number only directly after 'e'; elsewhere it starts a new one.
        // So "1-2" reads as 1 and -2, while "1e-2" is a single number.
        if ((d >= '0' && d <= '9') || d == '.' || d == 'e' || (d == '-' && text[end - 1] == 'e')) {
          ++end;
        } else {
          break;
        }
      }
      auto n = read_number(text.substr(i, end - i));
      if (!n) return std::unexpected(n.error());
      numbers.push_back(*n);
      i = end;
    } else {
      return std::unexpected(bad_path("unexpected " + quoted(text.substr(i))));
    }
  }
  // The last command has no letter after it to trigger this.
  if (auto done = finish(); !done) return std::unexpected(done.error());
  // An empty path, or one made only of Z, draws nothing and is refused.
  const bool geometry = std::ranges::any_of(
      ops, [](const PathOp& op) { return !std::holds_alternative<PathOp::Close>(op.op); });
  if (!geometry) return std::unexpected(AnnotError::no_geometry());
  return ops;
}

// Expects content drawn in page coordinates: BBox and Rect are the same rectangle and the form
// sets no Matrix, so the appearance lands where it was drawn. The appearance is stored before the
// annotation, which needs its id, and the page's list is changed last.
AnnotResult<ObjectId> add_stamp(velmora_doc::Document& doc, std::uint32_t page, const Rect& fitted,
                                std::string content, Dictionary resources, const StampPlacement& placement) {
  // An edit that touches the page's annotations gives inline ones their own objects first.
  if (auto owned = own_page_annotations(doc, page); !owned) return std::unexpected(owned.error());
  Dictionary form;
  form.set("Type", pdfobj::name("XObject"));
  form.set("Subtype", pdfobj::name("Form"));
  form.set("BBox", rect_array(fitted));
  form.set("Resources", Object(std::move(resources)));
  const ObjectId appearance =
      doc.add_object(Object(pdfobj::Stream{std::move(form), pdfobj::SharedBytes(std::string_view(content))}));

  Dictionary annot;
  annot.set("Type", pdfobj::name("Annot"));
  annot.set("Subtype", pdfobj::name("Stamp"));
  annot.set("Name", pdfobj::name("Signature"));
  annot.set("Rect", rect_array(fitted));
  Dictionary ap;
  ap.set("N", Object(appearance));
  annot.set("AP", Object(std::move(ap)));
  annot.set("F", Object(4));
  if (placement.contents) annot.set("Contents", text_string(*placement.contents));
  if (placement.modified) annot.set("M", pdfobj::literal(*placement.modified));
  const ObjectId id = doc.add_object(Object(std::move(annot)));
  if (auto appended = doc.append_annotation_ref(page, id); !appended)
    return std::unexpected(AnnotError::from(std::move(appended.error())));
  return id;
}

AnnotResult<ObjectId> add_image_signature(velmora_doc::Document& doc, std::uint32_t page,
                                          std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height, const StampPlacement& placement) {
  std::size_t expected = 0;
  // Without the overflow test a wrapped product could equal the size of a small buffer, and the
  // loop below would read past its end.
  const bool overflow = __builtin_mul_overflow(static_cast<std::size_t>(width), height, &expected) ||
                        __builtin_mul_overflow(expected, std::size_t{4}, &expected);
  // A 2 by 2 picture needs exactly 16 bytes. Refusing zero sizes here also protects the division
  // by height that follows.
  if (width == 0 || height == 0 || overflow || rgba.size() != expected) {
    AnnotError e{AnnotErrorKind::ImageSizeMismatch};
    e.bytes = rgba.size();
    e.width = width;
    e.height = height;
    return std::unexpected(e);
  }
  const Rect fitted = fit(placement.rect, static_cast<float>(width) / static_cast<float>(height));
  if (!usable(fitted)) return std::unexpected(AnnotError::no_geometry());

  const std::size_t pixels = expected / 4;
  std::vector<std::uint8_t> rgb(pixels * 3), alpha(pixels);
  bool opaque = true;
  // PDF images hold colour and transparency apart, so the interleaved RGBA is split into three
  // colour bytes and one alpha byte per pixel.
  for (std::size_t p = 0; p < pixels; ++p) {
    std::copy_n(rgba.data() + p * 4, 3, rgb.data() + p * 3);
    alpha[p] = rgba[p * 4 + 3];
    opaque = opaque && alpha[p] == 255;
  }
  Dictionary image = image_dict(width, height, "DeviceRGB");
  // The mask is added only if some pixel is not fully opaque. It is stored first because the image
  // dictionary refers to it by id.
  if (!opaque)
    image.set("SMask",
              Object(doc.add_object(compressed_stream(image_dict(width, height, "DeviceGray"), alpha))));
  const ObjectId image_id = doc.add_object(compressed_stream(std::move(image), rgb));

  // PDF paints an image into the unit square, so the matrix scales that square to the fitted size
  // and moves it to the lower left corner. A 100 by 50 picture at (10, 20) uses 100 0 0 50 10 20.
  std::string content =
      fmt::format("q {} 0 0 {} {} {} cm /Im0 Do Q\n", pdf_number(fitted.x1 - fitted.x0),
                  pdf_number(fitted.y1 - fitted.y0), pdf_number(fitted.x0), pdf_number(fitted.y0));
  Dictionary xobjects;
  xobjects.set("Im0", Object(image_id));
  Dictionary resources;
  resources.set("XObject", Object(std::move(xobjects)));
  return add_stamp(doc, page, fitted, std::move(content), std::move(resources), placement);
}

// Parses and checks the path before touching the document, so a bad path or rectangle leaves it
// unchanged.
AnnotResult<ObjectId> add_vector_signature(velmora_doc::Document& doc, std::uint32_t page,
                                           const VectorSignature& signature, const Colour& colour,
                                           const StampPlacement& placement) {
  auto ops = parse_path(signature.path);
  if (!ops) return std::unexpected(ops.error());
  // An aspect that is not finite and positive falls back to a square, because fit divides by it.
  const float aspect = std::isfinite(signature.aspect) && signature.aspect > 0 ? signature.aspect : 1.0f;
  const Rect fitted = fit(placement.rect, aspect);
  const float h = fitted.y1 - fitted.y0;
  if (!(std::isfinite(h) && h > 0) || !usable(fitted)) return std::unexpected(AnnotError::no_geometry());

  // NaN is handled apart because std::clamp would let it through.
  auto component = [](float c) { return pdf_number(std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f)); };
  // One path unit becomes h page units, and the negative y scale turns the downward path upright
  // from the top edge. With h 50, x0 10 and y1 70, the path point (1.25, 1) lands at (72.5, 20).
  std::string content = fmt::format("q {} {} {} rg {} 0 0 {} {} {} cm\n", component(colour[0]),
                                    component(colour[1]), component(colour[2]), pdf_number(h), pdf_number(-h),
                                    pdf_number(fitted.x0), pdf_number(fitted.y1));
  for (const PathOp& op : *ops) {
    std::visit(
        [&](const auto& o) {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, PathOp::Move>) {
            content += fmt::format("{} {} m\n", unit(o.x), unit(o.y));
          } else if constexpr (std::is_same_v<T, PathOp::Line>) {
            content += fmt::format("{} {} l\n", unit(o.x), unit(o.y));
          } else if constexpr (std::is_same_v<T, PathOp::Cubic>) {
            content += fmt::format("{} {} {} {} {} {} c\n", unit(o.x1), unit(o.y1), unit(o.x2), unit(o.y2),
                                   unit(o.x), unit(o.y));
          } else {
            content += "h\n";
          }
        },
        op.op);
  }
  // One fill covers all contours together under the nonzero winding rule, so an inner contour
  // running the opposite way, as in the letter o, stays a hole.
  content += "f\nQ\n";
  // Path and colour operators name no resources, so the dictionary is empty.
  return add_stamp(doc, page, fitted, std::move(content), Dictionary{}, placement);
}

}  // namespace velmora_annot::signature
