#pragma once
// The text geometry of one page: characters gathered into segments (runs on
// one baseline without a wide gap), segments into lines, the page's ruled
// lines, and the styled pieces of text the writers print.
//
// Layout space: points, origin at the page's top-left corner, y downwards. A
// minimum or maximum ignores an operand that is not a number, a comparison
// with one is false, and sort keys follow the IEEE 754 total order.

#include <velmora_engine/records.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora_convert::layout {

/// One placed character of a segment; `size` is in steps of 0.5 points.
struct SChar {
  char32_t ch = 0;
  float size = 0;
  bool bold = false;
  bool italic = false;
  float x0 = 0;
  float x1 = 0;
  float baseline = 0;  // of the character itself (0 for a space made between words)
};

/// One styled piece of text: a run of one size and style, a line break inside
/// a block, or the gap between two segments of one line.
struct Inline {
  enum class Kind : std::uint8_t { Text, Break, Tab };
  Kind kind = Kind::Text;
  std::string text;  // Text only
  float size = 0;
  bool bold = false;
  bool italic = false;

  static Inline text_piece(std::string text, float size, bool bold, bool italic) {
    return {Kind::Text, std::move(text), size, bold, italic};
  }
  static Inline line_break() { return {Kind::Break, {}, 0, false, false}; }
  static Inline tab() { return {Kind::Tab, {}, 0, false, false}; }
  bool is_text() const { return kind == Kind::Text; }

  bool operator==(const Inline&) const = default;
};

struct Seg {
  std::vector<SChar> chars;  // single spaces between visible characters included
  float x0 = 0;
  float x1 = 0;
  float top = 0;
  float bottom = 0;
  float baseline = 0;
  float size = 0;          // the largest character size (not rounded to 0.5)
  std::uint16_t font = 0;  // index into the page's font names

  std::string text() const;
  /// The characters as `Text` pieces, one per run of equal size and style.
  std::vector<Inline> inlines() const;
};

struct Line {
  std::vector<Seg> segs;  // left to right
  float top = 0;
  float bottom = 0;
  float baseline = 0;  // of the first segment

  /// The dominant size of the characters other than spaces; 12 without any.
  float size() const;
  /// The segments' texts joined by a tab character.
  std::string text() const;
  /// The segments' pieces with a `Tab` between two segments.
  std::vector<Inline> inlines() const;
  /// Whether every character that is not white space is bold.
  bool all_bold() const;
  /// The number of characters of all segments, spaces included.
  std::size_t char_count() const;
};

/// A ruled line: for a vertical rule `pos` is its x and from..to its y range;
/// for a horizontal one `pos` is its y and from..to its x range.
struct Rule {
  float pos = 0;
  float from = 0;
  float to = 0;
};

struct Rules {
  std::vector<Rule> vertical;
  std::vector<Rule> horizontal;

  /// The page's stroked segments, in the engine's order.
  static Rules of(const velmora_engine::PageContent& content);
};

struct Segments {
  std::vector<Seg> upright;
  std::vector<Seg> rotated;
};

/// The page's characters gathered into segments, in one pass in the engine's order.
Segments segments(const velmora_engine::PageContent& content);
/// Cuts segments where a vertical rule passes between two visible characters.
std::vector<Seg> split_at_rules(std::vector<Seg> segs, std::span<const Rule> vertical);
/// Segments of one baseline merged into lines, top to bottom.
std::vector<Line> lines_of(std::vector<Seg> segs, std::span<const Rule> vertical);
/// Joins neighbouring `Text` pieces of one size and style.
std::vector<Inline> merge_inlines(std::vector<Inline> pieces);

}  // namespace velmora_convert::layout
