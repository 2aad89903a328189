/*
 * Turns a laid-out document into Markdown text. Pages and blocks are walked in order; each block
 * becomes a heading, a paragraph or a pipe table, and blank results are dropped before the rest
 * are joined. Source text is escaped before markers, bullets or separators are added, so the
 * syntax added here stays live. Nothing is shared between calls: helpers return new strings or
 * append to the caller's.
 */
#include <velmora_convert/markdown.hpp>

#include <velmora_utf/utf.hpp>

#include <array>
#include <string>
#include <vector>

#include "unicode.hpp"

namespace velmora_convert::markdown {
namespace {

using layout::Inline;

// The byte lengths of the leading and trailing white space of `text`.
std::pair<std::size_t, std::size_t> white_ends(std::string_view text) {
  std::size_t lead = 0;
  while (lead < text.size()) {
    const auto next = velmora_utf::decode_next(text.substr(lead));
    if (!layout::is_white_space(next.code)) break;
    lead += next.length;
  }
  std::size_t end = text.size();
  // Starting at `lead` gives all-white text a trailing length of 0, so the two lengths never
  // overlap.
  std::size_t last_visible_end = lead;
  for (std::size_t at = lead; at < end;) {
    const auto next = velmora_utf::decode_next(text.substr(at));
    at += next.length;
    if (!layout::is_white_space(next.code)) last_visible_end = at;
  }
  return {lead, text.size() - last_visible_end};
}

// The texts of the pieces, a break or tab giving one space.
std::string spaced_text(std::span<const Inline> pieces) {
  std::string out;
  for (const Inline& piece : pieces) out += piece.is_text() ? piece.text : std::string(" ");
  return out;
}

// Markers must touch visible text to count as emphasis, so white space at the ends stays outside
// them: a bold " hi " becomes " **hi** ".
void append_emphasised(std::string& out, const Inline& piece) {
  std::string text = escape(piece.text);
  if (!piece.bold && !piece.italic) {
    out += text;
    return;
  }
  const std::string_view marker = piece.bold && piece.italic ? "***" : piece.bold ? "**" : "*";
  // Markers around nothing would show as literal asterisks or a rule.
  if (is_blank(text)) {
    out += text;
    return;
  }
  const auto [lead, trail] = white_ends(text);
  out.append(text, 0, lead);
  out += marker;
  out.append(text, lead, text.size() - lead - trail);
  out += marker;
  out.append(text, text.size() - trail);
}

constexpr std::array<char32_t, 8> kBullets{0x2022, 0x25E6, 0x25AA, 0x2023, 0x25CF, 0x25CB, 0x25A0, 0x25A1};

// Replaces a leading bullet character and the white space around it with "- ", so "  • item" gives
// "- item". Other lines keep their indentation. A bold bullet arrives as "**•" and is not matched.
std::string bullet_line(std::string_view line) {
  const std::size_t lead = white_ends(line).first;
  std::string_view rest = line.substr(lead);
  if (rest.empty()) return std::string(line);
  const auto first = velmora_utf::decode_next(rest);
  for (char32_t bullet : kBullets) {
    if (first.code != bullet || !first.well_formed) continue;
    rest.remove_prefix(first.length);
    return "- " + std::string(rest.substr(white_ends(rest).first));
  }
  return std::string(line);
}

std::string paragraph(std::span<const Inline> pieces) {
  std::string text;
  for (const Inline& piece : pieces) {
    switch (piece.kind) {
      case Inline::Kind::Text:
        append_emphasised(text, piece);
        break;
      case Inline::Kind::Break:
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // Two spaces before a newline make a hard break; the line's own trailing spaces are
        // already gone, so exactly two remain.
        text += "  \n";
        break;
      case Inline::Kind::Tab:
        text += "    ";
        break;
    }
  }
  // Bullets are sought in the finished text, since a line may span several pieces and a piece may
  // itself contain newlines.
  std::string joined;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    std::string_view line =
        std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // `start` is at least 1 from the second line on, so an empty first line still gets its
    // newline.
    if (start > 0) joined += '\n';
    joined += bullet_line(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return trim(joined);
}

std::string cell_text(const layout::Cell& cell) {
  // A table row must fit on one line, so breaks and runs of white space shrink to single spaces
  // first.
  std::string escaped = escape(collapse_white_space(spaced_text(cell.inlines)));
  std::string out;
  for (char c : escaped) {
    // `escape` leaves pipes alone; adding this backslash after it keeps it from being doubled.
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::string table_line(const std::vector<std::string>& cells) {
  std::string out = "| ";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += " | ";
    out += cells[i];
  }
  return out + " |";
}

std::string pipe_table(const layout::Table& table) {
  if (table.rows.empty()) return {};
  auto row_line = [](const std::vector<layout::Cell>& row) {
    std::vector<std::string> cells;
    for (const auto& cell : row) cells.push_back(cell_text(cell));
    return table_line(cells);
  };
  std::vector<std::string> separators;
  // The separator is sized by `columns` and the header by the first row; the counts must agree for
  // a reader to recognise the table.
  for (const auto& column : table.columns) {
    separators.emplace_back(column.align == layout::Align::Center  ? ":---:"
                            : column.align == layout::Align::Right ? "---:"
                                                                   : "---");
  }
  std::string out = row_line(table.rows[0]) + "\n" + table_line(separators);
  for (std::size_t r = 1; r < table.rows.size(); ++r) out += "\n" + row_line(table.rows[r]);
  return out;
}

std::string block_text(const layout::Block& block) {
  if (const auto* heading = std::get_if<layout::Heading>(&block)) {
    // Level 2 gives "## ". Breaks become spaces because a newline would end the heading.
    return std::string(heading->level, '#') + " " + escape(trim(spaced_text(heading->inlines)));
  }
  if (const auto* para = std::get_if<layout::Paragraph>(&block)) return paragraph(para->inlines);
  if (const auto* table = std::get_if<layout::Table>(&block)) return pipe_table(*table);
  return {};
}

}  // namespace

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // These are ASCII bytes, which never occur inside a multi-byte UTF-8 sequence, so going byte
    // by byte is enough.
    if (c == '*' || c == '\\' || c == '_' || c == '`') out += '\\';
    out += c;
  }
  return out;
}

std::string trim(std::string_view text) { return std::string(velmora_utf::trim(text)); }

std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool gap = false;
  while (!text.empty()) {
    const auto next = velmora_utf::decode_next(text);
    if (layout::is_white_space(next.code)) {
      gap = true;
    } else {
      // A gap is written only once visible text follows, so white space at both ends vanishes: "
      // a  b " gives "a b".
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(text.substr(0, next.length));
    }
    text.remove_prefix(next.length);
  }
  return out;
}

bool is_blank(std::string_view text) { return velmora_utf::trim(text).empty(); }

std::string to_markdown(const layout::Document& document) {
  std::string out;
  bool previous_list = false;
  bool any = false;
  for (const auto& page : document.pages) {
    for (const auto& block : page.blocks) {
      std::string text = block_text(block);
      // Skipping before `previous_list` changes lets list items on either side of a blank block
      // stay together.
      if (is_blank(text)) continue;
      const bool list = text.starts_with("- ");
      // Neighbouring list items are one newline apart, other blocks a blank line: "- a", "- b",
      // "c" give "- a\n- b\n\nc\n".
      if (any) out += previous_list && list ? "\n" : "\n\n";
      out += text;
      previous_list = list;
      any = true;
    }
  }
  if (any) out += '\n';
  return out;
}

}  // namespace velmora_convert::markdown

namespace velmora_convert::layout {

// Unlike `spaced_text`, keeps breaks and tabs as control characters.
std::string plain_text(std::span<const Inline> pieces) {
  std::string out;
  for (const Inline& piece : pieces) {
    if (piece.kind == Inline::Kind::Text) out += piece.text;
    if (piece.kind == Inline::Kind::Break) out += '\n';
    if (piece.kind == Inline::Kind::Tab) out += '\t';
  }
  return out;
}

}  // namespace velmora_convert::layout
