#include "velmora_watermark/watermark.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include <pdfobj/filters.hpp>
#include <velmora_metadata/text.hpp>
#include <velmora_metrics/winansi.hpp>
#include <velmora_utf/utf.hpp>

namespace velmora_watermark {
namespace {

using pdfobj::Object;

constexpr float kDegreesToRadians = 0.017453292f;
// Tiles along one side of a band. A page is at most a few hundred tiles
// across; the bound only keeps a hostile page size from running without end.
constexpr std::uint32_t kMaxTilesPerSide = 10'000;

// The cell every tile fills: A wide, B high, both from the shown page's width.
float cell_width(float page_width) { return std::max(0.16f * page_width, 40.0f); }
float cell_height(float page_width) { return std::max(0.5f * cell_width(page_width), 24.0f); }

// How many whole cells fit: floor(extent / pitch), at least 1, saturated (NaN
// gives 1). Rounding up would put a last column or row past the page's edge,
// where its tiles are cut off.
std::uint32_t tiles_across(float extent, float pitch) {
  const float n = std::floor(extent / pitch);
  if (!(n >= 1.0f)) return 1;
  if (n >= static_cast<float>(kMaxTilesPerSide)) return kMaxTilesPerSide;
  return static_cast<std::uint32_t>(n);
}

std::string fixed(float v) { return fmt::format("{:.2f}", v); }

// One byte a character: its WinAnsi code, or "?" when the font has none;
// the string delimiters and the backslash escaped.
std::string literal_bytes(std::string_view text) {
  std::string out;
  std::string one;
  for (char32_t ch : velmora_utf::decode_utf8(text)) {
    one.clear();
    velmora_utf::append_utf8(one, ch);
    auto code = velmora_metrics::winansi_encode(one);
    const char byte = code ? (*code)[0] : '?';
    if (byte == '(' || byte == ')' || byte == '\\') out += '\\';
    out += byte;
  }
  return out;
}

// Flate-compressed when that saves more than 19 bytes, else kept raw.
Object image_stream(pdfobj::Dictionary dict, std::vector<std::uint8_t> data) {
  std::vector<std::uint8_t> packed = pdfobj::flate_encode(data);
  if (packed.size() + 19 < data.size()) {
    dict.set("Filter", pdfobj::name("FlateDecode"));
    data = std::move(packed);
  }
  return Object(pdfobj::Stream{std::move(dict), pdfobj::SharedBytes(std::move(data))});
}

pdfobj::Dictionary image_dict(const WatermarkLogo& logo, std::string_view colour_space) {
  pdfobj::Dictionary d;
  d.set("Type", pdfobj::name("XObject"));
  d.set("Subtype", pdfobj::name("Image"));
  d.set("Width", Object(static_cast<pdfobj::Integer>(logo.width)));
  d.set("Height", Object(static_cast<pdfobj::Integer>(logo.height)));
  d.set("ColorSpace", pdfobj::name(colour_space));
  d.set("BitsPerComponent", Object(pdfobj::Integer{8}));
  return d;
}

Result<void> check(const WatermarkOptions& o, bool has_text) {
  if (!has_text && !o.logo) return std::unexpected(WatermarkError::nothing_to_draw());
  if (!(o.opacity >= 0.0f && o.opacity <= 1.0f))
    return std::unexpected(WatermarkError::bad_opacity(o.opacity));
  if (o.orientation != 0 && o.orientation != 45) {
    return std::unexpected(WatermarkError::bad_orientation(o.orientation));
  }
  if (!(o.text_scale > 0.0f && std::isfinite(o.text_scale))) {
    return std::unexpected(WatermarkError::bad_text_scale(o.text_scale));
  }
  return {};
}

// What every tile of one page draws, relative to the cell's centre.
struct Tile {
  float a = 0, b = 0;    // cell width and height
  float gx = 0, gy = 0;  // gaps between cells
  std::string logo;      // the drawing of the logo, or empty
  std::string text;      // the drawing of the text, or empty
};

}  // namespace

Result<WatermarkLocation> location_from_str(std::string_view text) {
  if (text == "top") return WatermarkLocation::Top;
  if (text == "bottom") return WatermarkLocation::Bottom;
  if (text == "top-bottom") return WatermarkLocation::TopBottom;
  if (text == "full") return WatermarkLocation::Full;
  return std::unexpected(WatermarkError::unknown_location(std::string(text)));
}

std::vector<Band> bands(WatermarkLocation location, float width, float height) {
  const float f = cell_height(width);
  switch (location) {
    case WatermarkLocation::Top:
      return {{0, 0, width, std::min(f, height)}};
    case WatermarkLocation::Bottom: {
      const float g = std::min(f, height);
      return {{0, height - g, width, g}};
    }
    case WatermarkLocation::TopBottom: {
      const float g = std::min(f, std::floor(height / 2));
      return {{0, 0, width, g}, {0, height - g, width, g}};
    }
    case WatermarkLocation::Full:
      break;
  }
  return {{0, 0, width, height}};
}

std::optional<std::uint64_t> logo_bytes_needed(std::uint32_t width, std::uint32_t height) {
  std::uint64_t needed = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(width) * height, std::uint64_t{4}, &needed)) {
    return std::nullopt;
  }
  return needed;
}

Result<velmora_doc::ObjectId> embed_logo(velmora_doc::Document& doc, const WatermarkLogo& logo) {
  const auto needed = logo_bytes_needed(logo.width, logo.height);
  if (!needed || *needed == 0 || *needed != logo.rgba.size()) {
    return std::unexpected(WatermarkError::logo_size(logo.rgba.size(), logo.width, logo.height));
  }
  const std::size_t pixels = logo.rgba.size() / 4;
  std::vector<std::uint8_t> rgb(pixels * 3);
  std::vector<std::uint8_t> alpha(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    rgb[3 * i] = logo.rgba[4 * i];
    rgb[3 * i + 1] = logo.rgba[4 * i + 1];
    rgb[3 * i + 2] = logo.rgba[4 * i + 2];
    alpha[i] = logo.rgba[4 * i + 3];
  }
  const velmora_doc::ObjectId mask =
      doc.add_object(image_stream(image_dict(logo, "DeviceGray"), std::move(alpha)));
  pdfobj::Dictionary picture = image_dict(logo, "DeviceRGB");
  picture.set("SMask", Object(mask));
  return doc.add_object(image_stream(std::move(picture), std::move(rgb)));
}

Result<void> apply_watermark(velmora_doc::Document& doc, const WatermarkOptions& options) {
  const std::string_view text = velmora_utf::trim(options.text);
  const bool has_text = !text.empty();
  const bool has_logo = options.logo.has_value();
  auto checked = check(options, has_text);
  if (!checked) return checked;

  auto count = doc.page_count();
  if (!count) return std::unexpected(WatermarkError::from_doc(std::move(count.error())));
  std::vector<std::uint32_t> pages;
  if (options.pages) {
    pages = *options.pages;
  } else {
    pages.resize(*count);
    std::iota(pages.begin(), pages.end(), 0u);
  }

  pdfobj::Dictionary gs;
  gs.set("Type", pdfobj::name("ExtGState"));
  gs.set("ca", Object(options.opacity));
  gs.set("CA", Object(options.opacity));
  const velmora_doc::ObjectId gs_id = doc.add_object(Object(std::move(gs)));
  velmora_doc::ObjectId logo_id;
  if (has_logo) {
    auto embedded = embed_logo(doc, *options.logo);
    if (!embedded) return std::unexpected(embedded.error());
    logo_id = *embedded;
  }
  if (pages.empty()) return {};

  const std::string encoded = literal_bytes(text);
  const auto n = static_cast<float>(velmora_utf::decode_utf8(text).size());
  const float d = std::clamp(options.density, 0.15f, 3.0f);
  const float theta = static_cast<float>(options.orientation) * kDegreesToRadians;
  const float cos_t = std::cos(theta);
  const float sin_t = std::sin(theta);
  auto fail = [](velmora_doc::DocError e) { return std::unexpected(WatermarkError::from_doc(std::move(e))); };

  const velmora_doc::Document::PageIndexScope index(doc);
  // A page the tree lists twice is one page: it is marked once.
  for (std::uint32_t page : doc.distinct_pages(pages)) {
    // Laid out on the page as shown (its visible box, turned by its rotation).
    auto view = doc.page_view(page);
    if (!view) return fail(std::move(view.error()));
    auto gs_name = doc.merge_page_resource(page, "ExtGState", "VLMWmGs", gs_id);
    if (!gs_name) return fail(std::move(gs_name.error()));
    std::string font_name;
    if (has_text) {
      auto font = doc.ensure_page_font(page, "Helvetica");
      if (!font) return fail(std::move(font.error()));
      font_name = std::move(*font);
    }
    std::string logo_name;
    if (has_logo) {
      auto name = doc.merge_page_resource(page, "XObject", "VLMWmLogo", logo_id);
      if (!name) return fail(std::move(name.error()));
      logo_name = std::move(*name);
    }

    const float width = view->width();
    const float height = view->height();
    const float a = cell_width(width);
    const float b = cell_height(width);
    const float gx = 0.5f * a / d;
    const float gy = 0.5f * b / d;
    const float sx = a + gx;
    const float sy = b + gy;
    const float logo_box = has_text ? 0.6f * b : b;
    const float text_box = has_logo ? b - logo_box : b;

    std::string tile_body;
    if (options.orientation == 45) {
      tile_body +=
          fmt::format("{} {} {} {} 0 0 cm\n", fixed(cos_t), fixed(sin_t), fixed(-sin_t), fixed(cos_t));
    }
    if (has_logo) {
      const auto lw = static_cast<float>(options.logo->width);
      const auto lh = static_cast<float>(options.logo->height);
      const float s = std::min(a / lw, logo_box / lh);
      const float w = lw * s;
      const float h = lh * s;
      tile_body += fmt::format("q\n{} 0 0 {} {} {} cm\n/{} Do\nQ\n", fixed(w), fixed(h), fixed(-w / 2),
                               fixed(0.5f * b - (logo_box + h) / 2), logo_name);
    }
    if (has_text) {
      const float fs =
          std::max(10.0f, std::min(0.7f * text_box, 1.7f * a / std::max(n, 1.0f))) * options.text_scale;
      const float line = std::max(0.125f * fs, 2.0f);
      const float tx = -0.25f * fs * n;
      const float ty = -0.35f * fs - (has_logo ? 0.5f * logo_box : 0.0f);
      tile_body += fmt::format("{} w\n0 0 0 RG\n1 1 1 rg\nBT\n/{} {} Tf\n2 Tr\n{} {} Td\n(", fixed(line),
                               font_name, fixed(fs), fixed(tx), fixed(ty));
      tile_body += encoded;
      tile_body += ") Tj\nET\n";
    }

    // An unturned page keeps its own origin; a turned one gets the view's
    // matrix once, so that every tile stands upright as shown.
    const bool turned = view->rotation != 0;
    const float ox = turned ? 0 : view->visible.x0;
    const float oy = turned ? 0 : view->visible.y0;
    std::string stamp = "q\n";
    stamp += fmt::format("/{} gs\n", *gs_name);
    if (turned) {
      const auto m = view->to_page_matrix();
      stamp += fmt::format("{} {} {} {} {} {} cm\n", fixed(m[0]), fixed(m[1]), fixed(m[2]), fixed(m[3]),
                           fixed(m[4]), fixed(m[5]));
    }
    for (const Band& band : bands(options.location, width, height)) {
      const std::uint32_t columns = tiles_across(band.width, sx);
      const std::uint32_t rows = tiles_across(band.height, sy);
      // The grid is centred in its band: what is left over is shared by both edges.
      const float x0 = band.x + (band.width - static_cast<float>(columns) * sx) / 2;
      const float y0 = band.y + (band.height - static_cast<float>(rows) * sy) / 2;
      for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < columns; ++c) {
          const float cx = x0 + gx / 2 + static_cast<float>(c) * sx + a / 2;
          const float cy = y0 + gy / 2 + static_cast<float>(r) * sy + b / 2;
          stamp += fmt::format("q\n1 0 0 1 {} {} cm\n", fixed(ox + cx), fixed(oy + height - cy));
          stamp += tile_body;
          stamp += "Q\n";
        }
      }
    }
    stamp += "Q\n";
    auto appended = doc.wrap_and_append_page_content(
        page, std::span(reinterpret_cast<const std::uint8_t*>(stamp.data()), stamp.size()));
    if (!appended) return fail(std::move(appended.error()));
  }
  return {};
}

}  // namespace velmora_watermark
