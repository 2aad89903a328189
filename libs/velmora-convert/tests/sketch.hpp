#pragma once
// Hand-built page contents for the layout tests, written in layout space
// (points from the page's top-left corner, y downwards) and stored as the
// engine gives them (PDF space, y upwards).

#include <velmora_convert/layout.hpp>
#include <velmora_engine/records.hpp>

#include <string_view>
#include <vector>

namespace layout_test {

using namespace velmora_convert::layout;
using velmora_engine::PageContent;

struct Style {
  bool bold = false;
  bool italic = false;
  std::uint16_t font = 0;
  float angle = 0;
  bool invisible = false;
};

class Sketch {
 public:
  explicit Sketch(float width = 612, float height = 792) { page_.width = width, page_.height = height; }

  /// Places `text` from x on the baseline y, each character 0.5 × size wide.
  /// Spaces are characters of the page too, as the engine reports them.
  Sketch& text(float x, float y, float size, std::u32string_view text, Style style = {}) {
    const float w = 0.5f * size;
    for (char32_t ch : text) {
      velmora_engine::StyledChar c;
      c.ch = ch;
      c.left = x, c.right = x + w;
      c.bottom = page_.height - (y + 0.2f * size), c.top = page_.height - (y - 0.8f * size);
      c.origin_x = x, c.origin_y = page_.height - y;
      c.size = size, c.angle = style.angle, c.font = style.font;
      c.bold = style.bold, c.italic = style.italic, c.invisible = style.invisible;
      page_.chars.push_back(c);
      x += w;
    }
    return *this;
  }
  Sketch& line_feed() {
    velmora_engine::StyledChar c;
    c.ch = U'\n';
    c.generated = true;
    page_.chars.push_back(c);
    return *this;
  }
  /// A stroked segment between two points.
  Sketch& rule(float x0, float y0, float x1, float y1) {
    page_.rules.push_back({x0, page_.height - y0, x1, page_.height - y1});
    return *this;
  }
  Sketch& font(std::string name) {
    page_.fonts.push_back(std::move(name));
    return *this;
  }
  /// An RGBA picture with its top-left corner at (x, y).
  Sketch& picture(float x, float y, float w, float h, std::uint32_t px = 2, std::uint8_t alpha = 255) {
    velmora_engine::PageImage image;
    image.data.kind = velmora_engine::PageImageData::Kind::Rgba;
    image.data.bytes.assign(std::size_t{px} * px * 4, alpha);
    image.left = x, image.right = x + w, image.top = page_.height - y, image.bottom = page_.height - (y + h);
    image.width = image.height = px;
    page_.images.push_back(std::move(image));
    return *this;
  }
  Sketch& jpeg(float x, float y, float w, float h, std::vector<std::uint8_t> bytes) {
    velmora_engine::PageImage image;
    image.data = {velmora_engine::PageImageData::Kind::Jpeg, std::move(bytes)};
    image.left = x, image.right = x + w, image.top = page_.height - y, image.bottom = page_.height - (y + h);
    image.width = image.height = 8;
    page_.images.push_back(std::move(image));
    return *this;
  }

  const PageContent& page() const { return page_; }
  operator const PageContent&() const { return page_; }
  /// The page's lines as the analysis makes them.
  std::vector<Line> lines() const { return read_page(page_).lines.lines; }

 private:
  PageContent page_;
};

/// The text of every piece, with "|" for a break and "\t" for a tab.
inline std::string plain(const std::vector<Inline>& pieces) {
  std::string out;
  for (const Inline& p : pieces) {
    if (p.kind == Inline::Kind::Break)
      out += "|";
    else if (p.kind == Inline::Kind::Tab)
      out += "\t";
    else
      out += p.text;
  }
  return out;
}

inline std::vector<std::string> texts(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const Line& l : lines) out.push_back(l.text());
  return out;
}

}  // namespace layout_test
