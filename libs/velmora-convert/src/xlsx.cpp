/*
 * Turns a laid-out document into the bytes of an Excel workbook. to_xlsx gets rows of typed cells
 * from sheets_for, which splits the document by table or by page and sends cell text through
 * cell_value and parse_number to tell numbers from text. Each sheet is then written as XML, and
 * the parts are zipped together. Writing a worksheet also fills the shared Styles and
 * SharedStrings tables and puts their indexes in the cells, so the styles and string parts can
 * only be written after the last worksheet.
 */
#include <velmora_convert/xlsx.hpp>

#include <velmora_convert/markdown.hpp>
#include <velmora_convert/xml.hpp>
#include <velmora_utf/utf.hpp>
#include <velmora_zip/zip.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <unordered_map>

#include "office.hpp"
#include "unicode.hpp"

namespace velmora_convert::xlsx {
namespace {

constexpr std::string_view kSheetNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Counts code points, not bytes: "€5" counts as 2 although it takes 4 bytes. The loop relies on
// decode_next giving a length of at least one for text that is not empty.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    text.remove_prefix(velmora_utf::decode_next(text).length);
    ++n;
  }
  return n;
}

// Empty text is refused, and parse_number leans on that: it is what turns down "5." with nothing
// after the point and ",123" with nothing before the comma.
bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The result is a view into the same buffer, so it lives no longer than the text passed in.
std::string_view trim_start(std::string_view text) {
  while (!text.empty()) {
    const auto next = velmora_utf::decode_next(text);
    if (!layout::is_white_space(next.code)) break;
    text.remove_prefix(next.length);
  }
  return text;
}

// Removes a leading "-" or U+2212 and the white space after it.
bool strip_minus(std::string_view& text) {
  // At most one sign is taken. "--5" therefore keeps a dash, which the digit checks in
  // parse_number refuse later.
  for (std::string_view minus : {std::string_view("-"), std::string_view("\u2212")}) {
    if (text.starts_with(minus)) {
      text = trim_start(text.substr(minus.size()));
      return true;
    }
  }
  return false;
}

// "273.879.750" as "273,879,750" and "1.234,56" as "1,234.56": groups of
// exactly three digits after a first group of one to three, separated by
// points, with either two points or more, or a decimal comma after them.
std::optional<std::string> points_grouped(std::string_view text) {
  // Without a comma this is npos, and substr(0, npos) takes the whole text as the integer part.
  const auto comma = text.find(',');
  const std::string_view integer = text.substr(0, comma);
  const std::string_view fraction =
      comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  const auto points = static_cast<std::size_t>(std::count(integer.begin(), integer.end(), '.'));
  // "1.234" has one point and no comma, so it is left for the caller to read as a decimal.
  // "1,234.56" has no point before its comma, so it is left alone too.
  if (points == 0 || (comma == std::string_view::npos && points < 2)) return std::nullopt;
  if (comma != std::string_view::npos && !is_digits(fraction)) return std::nullopt;
  std::string out;
  std::size_t start = 0;
  // The "<=" lets the loop see the empty group after a trailing point, so "1.234." is refused.
  // After a last good group, start is size + 1 and the loop ends.
  for (std::size_t group = 0; start <= integer.size(); ++group) {
    const auto point = std::min(integer.find('.', start), integer.size());
    const std::string_view digits = integer.substr(start, point - start);
    if (!is_digits(digits) || (group == 0 ? digits.size() > 3 : digits.size() != 3)) return std::nullopt;
    if (group > 0) out += ',';
    out += digits;
    start = point + 1;
  }
  if (comma != std::string_view::npos) out += "." + std::string(fraction);
  return out;
}

// The shortest text that reads back as `value`, without an exponent.
std::string number_text(double value) {
  // The shortest form of a double takes at most 24 characters, so the buffer cannot overflow and
  // the error code need not be checked.
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string shortest(buffer, end);
  const auto e = shortest.find('e');
  if (e == std::string::npos) return shortest;
  // atoi takes the sign and leading zeros that to_chars writes, so "e-07" gives -7 and "e+20"
  // gives 20.
  const int exponent = std::atoi(shortest.c_str() + e + 1);
  std::string mantissa = shortest.substr(0, e);
  const bool negative = mantissa.starts_with('-');
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  int point = 0;  // digits before the point in the mantissa
  for (char c : mantissa) {
    if (c == '.') continue;
    digits += c;
  }
  // From here point is the place of the decimal point counted from the start of digits, and may be
  // negative or past the end. For 1.5e-07 the digits are "15" and the point is 1 - 7 = -6.
  point = static_cast<int>(mantissa.find('.') == std::string::npos ? mantissa.size() : mantissa.find('.'));
  point += exponent;
  std::string out;
  if (point <= 0) {
    // The point lies before the first digit: -6 with "15" puts six zeros between, giving
    // 0.00000015.
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // The point lies at or after the last digit: 1e+20 has the digit "1" and point 21, so 20 zeros
    // follow.
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
          digits.substr(static_cast<std::size_t>(point));
  }
  return negative ? "-" + out : out;
}

// Collects the number formats and cell formats in use while the worksheets are written. Entries
// are only added, because cells already written refer to them by position.
struct Styles {
  std::vector<std::string> custom;  // codes of identifier 164 on
  std::unordered_map<std::string, unsigned> format_ids;
  // Pairs of number format identifier and bold. A pair's position is the style number in a cell's
  // "s" attribute; position 0 is the plain General style, present from the start so that ordinary
  // cells need no attribute.
  std::vector<std::pair<unsigned, bool>> xfs{{0, false}};
  // Finds a pair's position in xfs by its packed key. The first entry mirrors the preset pair
  // there, and the two must stay in step.
  std::unordered_map<std::uint64_t, std::size_t> xf_index{{0, 0}};

  // The codes in the table have fixed identifiers in the file format and need no declaration.
  // Another code gets 164 plus its position in custom: if "0.0" comes first it is 164 and the next
  // new one is 165. A code seen before gets its old identifier back.
  unsigned format_id(const std::string& code) {
    static const std::unordered_map<std::string, unsigned> builtin{
        {"General", 0}, {"0", 1}, {"0.00", 2}, {"#,##0", 3}, {"#,##0.00", 4}, {"0%", 9}, {"0.00%", 10}};
    if (auto it = builtin.find(code); it != builtin.end()) return it->second;
    auto [it, added] = format_ids.try_emplace(code, static_cast<unsigned>(164 + custom.size()));
    if (added) custom.push_back(code);
    return it->second;
  }
  std::size_t style(unsigned format, bool bold) {
    // The low bit holds bold and the rest the format, so no two pairs share a key: format 4 in
    // bold is 9, and format 4 plain is 8.
    const std::uint64_t key = (std::uint64_t{format} << 1) | (bold ? 1u : 0u);
    auto [it, added] = xf_index.try_emplace(key, xfs.size());
    if (added) xfs.emplace_back(format, bold);
    return it->second;
  }
};

// Keeps each distinct text once, in order of first use. The position in texts is what a cell
// stores, so the order must not change after the first cell is written.
struct SharedStrings {
  std::vector<std::string> texts;
  std::unordered_map<std::string, std::size_t> index;
  std::size_t id(const std::string& text) {
    // The size is taken before the text is added, so a new text gets the position it is about to
    // fill.
    auto [it, added] = index.try_emplace(text, texts.size());
    if (added) texts.push_back(text);
    return it->second;
  }
};

// Writes one sheet and, on the way, adds the formats and texts it meets to the tables shared by
// the whole workbook. The rows are built first because the column widths, which stand before them
// in the XML, are known only once the cells have been seen.
std::string worksheet(const Sheet& sheet, Styles& styles, SharedStrings& strings) {
  std::size_t columns = 0;
  for (const auto& row : sheet.rows) columns = std::max(columns, row.size());
  // Rows may differ in length, so there is a width for each column of the longest row, starting
  // from a least width of 8.
  std::vector<std::size_t> widths(columns, 8);
  std::string rows;
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    rows += fmt::format("<row r=\"{}\">", r + 1);
    for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
      const XCell& cell = sheet.rows[r][c];
      const auto* number = std::get_if<Number>(&cell.value);
      // Text and empty cells use format 0, so only bold can give them a style other than 0.
      const std::size_t style = styles.style(number ? styles.format_id(number->format) : 0, cell.bold);
      const std::string ref = column_letters(c) + std::to_string(r + 1);
      const std::string s = style == 0 ? std::string() : fmt::format(" s=\"{}\"", style);
      if (number) {
        const std::string written = number_text(number->value);
        // The written digits lack what the format adds on screen. 1234567 is 7 characters here but
        // 1,234,567 takes 9, which still fits the width of 11.
        widths[c] = std::max(widths[c], written.size() + 4);
        rows += fmt::format("<c r=\"{}\"{}><v>{}</v></c>", ref, s, written);
      } else if (const auto* text = std::get_if<std::string>(&cell.value)) {
        widths[c] = std::max(widths[c], char_count(*text) + 2);
        // t="s" makes the value an index into the shared strings instead of a number.
        rows += fmt::format("<c r=\"{}\"{} t=\"s\"><v>{}</v></c>", ref, s, strings.id(*text));
      } else if (style != 0) {
        // An empty cell is written only if it has a style, as a blank heading does. Others can be
        // left out, because each cell that is written names its own position.
        rows += fmt::format("<c r=\"{}\"{}/>", ref, s);
      }
    }
    rows += "</row>";
  }
  std::string out(office::kXmlDeclaration);
  out += fmt::format("<worksheet xmlns=\"{}\" xmlns:r=\"{}\">", kSheetNs, office::kOfficeRelsNs);
  // The schema fixes the order dimension, sheetViews, cols, sheetData, so these blocks cannot be
  // swapped. With no columns, columns - 1 would wrap round, hence the test.
  if (columns > 0)
    out += fmt::format("<dimension ref=\"A1:{}{}\"/>", column_letters(columns - 1), sheet.rows.size());
  // Freezes row 1, so the part that scrolls begins at A2.
  if (sheet.frozen_header) {
    out +=
        "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
        "activePane=\"bottomLeft\" "
        "state=\"frozen\"/></sheetView></sheetViews>";
  }
  // The schema does not allow an empty cols element, so it is left out when there are no columns.
  // Widths are capped at 60, which keeps one long text from stretching its column.
  if (columns > 0) {
    out += "<cols>";
    for (std::size_t j = 0; j < columns; ++j) {
      out += fmt::format("<col min=\"{0}\" max=\"{0}\" width=\"{1}\" customWidth=\"1\"/>", j + 1,
                         std::min<std::size_t>(widths[j], 60));
    }
    out += "</cols>";
  }
  return out + "<sheetData>" + rows + "</sheetData></worksheet>";
}

// Writes the tables that the worksheets have filled. Their order is kept as it is, since the cells
// already refer to entries by position.
std::string styles_part(const Styles& styles) {
  std::string out(office::kXmlDeclaration);
  out += fmt::format("<styleSheet xmlns=\"{}\">", kSheetNs);
  if (!styles.custom.empty()) {
    out += fmt::format("<numFmts count=\"{}\">", styles.custom.size());
    for (std::size_t i = 0; i < styles.custom.size(); ++i) {
      // The identifier repeats the 164 + position rule of format_id, and both must change
      // together. Escaping is needed because a currency code holds quotes: "$"#,##0 inside an
      // attribute.
      out +=
          fmt::format("<numFmt numFmtId=\"{}\" formatCode=\"{}\"/>", 164 + i, xml::escape(styles.custom[i]));
    }
    out += "</numFmts>";
  }
  // Font 0 is plain and font 1 bold, which the cell formats below count on. Spreadsheet programs
  // reserve the first two fills for none and gray125, so both are present though only fill 0 is
  // used.
  out +=
      "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family "
      "val=\"2\"/></font><font><b/><sz "
      "val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts><fills "
      "count=\"2\"><fill><patternFill "
      "patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills><borders "
      "count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs "
      "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
  out += fmt::format("<cellXfs count=\"{}\">", styles.xfs.size());
  // An entry's place in this list is the style number that cells carry.
  for (const auto& [format, bold] : styles.xfs) {
    out += fmt::format("<xf numFmtId=\"{}\" fontId=\"{}\" fillId=\"0\" borderId=\"0\" xfId=\"0\"{}{}/>",
                       format, bold ? 1 : 0, format != 0 ? " applyNumberFormat=\"1\"" : "",
                       bold ? " applyFont=\"1\"" : "");
  }
  return out +
         "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
         "</cellStyles></styleSheet>";
}

// The pieces without the small marks at either end (pieces of one to three
// characters at most 0.8 of the size of the cell's largest text), or nothing
// when there is no such mark.
std::optional<std::vector<layout::Inline>> without_note_marks(const std::vector<layout::Inline>& pieces) {
  // Blank pieces do not count, so a large space cannot make ordinary text look small beside it.
  float largest = 0;
  for (const auto& piece : pieces) {
    if (piece.is_text() && !markdown::is_blank(piece.text)) largest = std::max(largest, piece.size);
  }
  // With largest text of 10, a "1" of size 7 is a mark, as 7 is at most 8, but one of size 9 is
  // not. The largest text itself fails the test when sizes are positive, so it stops the trimming
  // from both sides.
  const auto is_mark = [&](const layout::Inline& piece) {
    if (!piece.is_text()) return false;
    const std::size_t n = char_count(markdown::trim(piece.text));
    return n >= 1 && n <= 3 && piece.size <= 0.8f * largest;
  };
  // Blank pieces at the ends are dropped along with the marks, so a mark behind a space is reached
  // as well. Small pieces between larger ones stay.
  auto first = pieces.begin(), last = pieces.end();
  while (first != last && (is_mark(*first) || (first->is_text() && markdown::is_blank(first->text)))) ++first;
  while (last != first &&
         (is_mark(*(last - 1)) || ((last - 1)->is_text() && markdown::is_blank((last - 1)->text)))) {
    --last;
  }
  // Dropping only blanks counts as a change too, so a result does not prove that a mark was found.
  // The caller uses it only if it reads as a number.
  if (first == pieces.begin() && last == pieces.end()) return std::nullopt;
  return std::vector<layout::Inline>(first, last);
}

std::vector<XCell> row_of(const std::vector<layout::Cell>& cells) {
  std::vector<XCell> row;
  for (const auto& cell : cells) row.push_back(xcell(cell));
  return row;
}

}  // namespace

// Column letters have no zero digit, so one is taken off before each division. Index 25 is Z and
// 26 is AA; for 27, n is 28, which gives B, then n is 1, which gives A in front: AB.
std::string column_letters(std::size_t index) {
  std::string out;
  std::size_t n = index + 1;
  while (n > 0) {
    out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
  return out;
}

// Takes off parentheses, signs, currency and percent from the outside in, then checks the digits
// strictly; with no result the text stays text. "($1,234.50)" loses its parentheses and turns
// negative, loses the "$", and ends as -1234.5 with the code "$"#,##0.00.
std::optional<Number> parse_number(std::string_view input) {
  std::string trimmed = markdown::trim(input);
  // text looks into trimmed, so it must be set again each time trimmed is given a new value, as
  // happens twice below.
  std::string_view text = trimmed;
  if (text.empty() || char_count(text) >= 25) return std::nullopt;
  bool negative = false;
  if (text.starts_with('(') && text.ends_with(')')) {
    negative = !negative;
    trimmed = markdown::trim(text.substr(1, text.size() - 2));
    text = trimmed;
    if (text.empty()) return std::nullopt;
  }
  // The flag is flipped, not set, so a minus inside parentheses cancels them: "(-5)" gives 5.
  if (strip_minus(text)) negative = !negative;
  std::string_view currency;
  for (std::string_view symbol : {"$", "\u20AC", "\u00A3", "\u00A5"}) {
    if (text.starts_with(symbol)) {
      currency = symbol;
      text = trim_start(text.substr(symbol.size()));
      if (text.empty()) return std::nullopt;
      // A second look for the sign after the symbol, so that "$-5" and "-$5" both give -5.
      if (strip_minus(text)) negative = !negative;
      break;
    }
  }
  bool percent = false;
  if (text.ends_with('%')) {
    // No format code built below holds both a currency and a percent sign, so "$5%" stays text.
    if (!currency.empty()) return std::nullopt;
    percent = true;
    trimmed = markdown::trim(text.substr(0, text.size() - 1));
    text = trimmed;
  }
  // Digits grouped with points, as many languages write them: 273.879.750,
  // or 1.234,56 with a decimal comma. A single point without a comma stays a
  // decimal point (1.234 is one and a fraction).
  std::string regrouped;
  // Brings the text into the comma-grouped form that the code below reads: 1.234,56 goes on as
  // 1,234.56. regrouped is declared outside the block because text looks into it from here on.
  if (auto normal = points_grouped(text)) {
    regrouped = std::move(*normal);
    text = regrouped;
  }
  std::string_view integer = text;
  std::string_view fraction;
  if (const auto point = text.find('.'); point != std::string_view::npos) {
    integer = text.substr(0, point);
    fraction = text.substr(point + 1);
    if (!is_digits(fraction)) return std::nullopt;
    // ".5" is read as 0.5.
    if (integer.empty()) integer = "0";
  } else if (text.empty()) {
    // Reached when nothing is left to read, as for "%" alone.
    return std::nullopt;
  }
  std::string digits;
  bool grouped = false;
  if (integer.find(',') == std::string_view::npos) {
    if (!is_digits(integer)) return std::nullopt;
    digits = integer;
  } else {
    // The first group has one to three digits and the later ones exactly three, so "1,23" and
    // "1234,567" stay text.
    grouped = true;
    std::size_t start = 0;
    bool first = true;
    while (true) {
      const auto comma = integer.find(',', start);
      const std::string_view group =
          integer.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      if (!is_digits(group) || (first ? group.size() > 3 : group.size() != 3)) return std::nullopt;
      digits += group;
      first = false;
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  // Figures such as "007" are more likely a code than an amount, and their zeros would be lost as
  // a number. "0.5" passes, as its integer part is a single 0.
  if (digits.size() >= 2 && digits.front() == '0') return std::nullopt;
  // A double holds any 15 decimal digits without loss. A number of 16 digits stays text, so its
  // last digits cannot change.
  if (digits.size() + fraction.size() > 15) return std::nullopt;
  const std::string number = digits + "." + (fraction.empty() ? std::string("0") : std::string(fraction));
  double value = std::strtod(number.c_str(), nullptr);
  if (negative) value = -value;
  // The stored value is the fraction: "12.5%" becomes 0.125, which the code 0.0% shows as 12.5%
  // again.
  if (percent) value /= 100;

  // The code keeps as many decimals as were written: 1234.5 gets 0.0 and 1,234 gets #,##0. Exactly
  // two decimals select the grouped form even without a comma, so 1234.50 gets #,##0.00 and is
  // shown as 1,234.50.
  const std::size_t d = fraction.size();
  const std::string zeros(d, '0');
  std::string code;
  if (percent) {
    code = d == 0 ? "0%" : "0." + zeros + "%";
  } else if (grouped || !currency.empty() || d == 2) {
    code = d > 0 ? "#,##0." + zeros : "#,##0";
  } else if (d > 0) {
    code = "0." + zeros;
  } else {
    code = "General";
  }
  // The quotes make the symbol literal text within the format code.
  if (!currency.empty()) code = "\"" + std::string(currency) + "\"" + code;
  return Number{value, code};
}

// White space is collapsed first, so a number broken off by line ends is tried as one line, and
// text cells hold the collapsed form.
Value cell_value(std::string_view text) {
  const std::string joined = markdown::collapse_white_space(text);
  if (joined.empty()) return Empty{};
  if (auto number = parse_number(joined)) return std::move(*number);
  return joined;
}

// The cell is bold only if it has text that is not blank and all such pieces are bold; pieces that
// are blank or no text have no say.
XCell xcell(const layout::Cell& cell) {
  bool any = false;
  bool all_bold = true;
  for (const auto& piece : cell.inlines) {
    if (!piece.is_text() || markdown::is_blank(piece.text)) continue;
    any = true;
    all_bold = all_bold && piece.bold;
  }
  Value value = cell_value(layout::plain_text(cell.inlines));
  // A footnote mark set small before or after a number is no part of its
  // value: "273,879.75" with a raised "1" is the number, not 273,879.751.
  if (auto marks = without_note_marks(cell.inlines)) {
    // The shortened text replaces the value only if it is a number. "Total" with a small raised
    // "1" therefore keeps its mark as text.
    if (Value number = cell_value(layout::plain_text(*marks)); std::holds_alternative<Number>(number)) {
      value = std::move(number);
    }
  }
  return {std::move(value), any && all_bold};
}

// Makes one sheet for each table or one for each page that has rows. An empty result is possible,
// and to_xlsx reports it as an error.
std::vector<Sheet> sheets_for(const layout::Document& document, SheetsBy by) {
  std::vector<Sheet> sheets;
  if (by == SheetsBy::Tables) {
    // The tables are gathered before any sheet is made because the names depend on how many there
    // are. The pointers look into document, which must outlive them.
    std::vector<std::pair<const layout::Table*, std::size_t>> tables;
    for (std::size_t p = 0; p < document.pages.size(); ++p) {
      for (const auto& block : document.pages[p].blocks) {
        if (const auto* table = std::get_if<layout::Table>(&block)) tables.emplace_back(table, p);
      }
    }
    for (std::size_t i = 0; i < tables.size(); ++i) {
      Sheet sheet;
      sheet.name = tables.size() == 1 ? std::string("Table 1")
                                      : fmt::format("Table {} (page {})", i + 1, tables[i].second + 1);
      for (const auto& row : tables[i].first->rows) sheet.rows.push_back(row_of(row));
      // However many header rows the table has, worksheet freezes just the first row.
      sheet.frozen_header = tables[i].first->header != 0;
      sheets.push_back(std::move(sheet));
    }
    return sheets;
  }
  for (std::size_t p = 0; p < document.pages.size(); ++p) {
    Sheet sheet;
    sheet.name = fmt::format("Page {}", p + 1);
    for (const auto& block : document.pages[p].blocks) {
      if (const auto* heading = std::get_if<layout::Heading>(&block)) {
        sheet.rows.push_back({XCell{cell_value(layout::plain_text(heading->inlines)), true}});
      } else if (const auto* para = std::get_if<layout::Paragraph>(&block)) {
        const std::string text = layout::plain_text(para->inlines);
        std::size_t start = 0;
        // Line ends split a paragraph into rows and tabs split a row into cells: "a\tb\n\nc" gives
        // the rows a, b and c alone, as the blank line between adds none.
        while (true) {
          const auto end = text.find('\n', start);
          const std::string_view line = std::string_view(text).substr(
              start, end == std::string::npos ? std::string::npos : end - start);
          std::vector<XCell> row;
          bool any = false;
          std::size_t part_start = 0;
          while (true) {
            const auto tab = line.find('\t', part_start);
            XCell cell{
                cell_value(line.substr(
                    part_start, tab == std::string_view::npos ? std::string_view::npos : tab - part_start)),
                false};
            // Empty cells stay in the row so that later ones keep their column: "\tTotal" puts
            // Total in column B. Only a row made up entirely of empty cells is dropped.
            any = any || !std::holds_alternative<Empty>(cell.value);
            row.push_back(std::move(cell));
            if (tab == std::string_view::npos) break;
            part_start = tab + 1;
          }
          if (any) sheet.rows.push_back(std::move(row));
          if (end == std::string::npos) break;
          start = end + 1;
        }
      } else if (const auto* table = std::get_if<layout::Table>(&block)) {
        for (const auto& row : table->rows) sheet.rows.push_back(row_of(row));
      }
    }
    // A page without rows gets no sheet, but the others keep their own page number, so "Page 1"
    // may be followed by "Page 3".
    if (!sheet.rows.empty()) sheets.push_back(std::move(sheet));
  }
  return sheets;
}

// Excel allows at most 31 characters in a sheet name, forbids the ones removed below, and takes
// names differing only in case as equal. The result has one name for each sheet, in the same
// order.
std::vector<std::string> unique_sheet_names(const std::vector<Sheet>& sheets) {
  // Cuts by code points, so a character of several bytes is not split.
  auto cut = [](std::string_view text, std::size_t chars) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < chars && at < text.size(); ++n)
      at += velmora_utf::decode_next(text.substr(at)).length;
    return std::string(text.substr(0, at));
  };
  // Folds only A to Z. Letters beyond ASCII are compared byte by byte.
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
             return lower(x) == lower(y);
           });
  };
  std::vector<std::string> names;
  for (const Sheet& sheet : sheets) {
    std::string stripped;
    for (char c : sheet.name) {
      if (std::string_view("*/:?[\\]").find(c) == std::string_view::npos) stripped += c;
    }
    const std::string base = cut(stripped, 31);
    std::string candidate = base;
    for (unsigned n = 2; std::any_of(names.begin(), names.end(),
                                     [&](const std::string& name) { return same(name, candidate); });
         ++n) {
      const std::string suffix = fmt::format(" ({})", n);
      // The base is shortened anew each time, so suffixes do not pile up and the total stays
      // within 31: " (2)" leaves room for 27 characters. After "Data", a sheet named "data"
      // becomes "data (2)".
      candidate = cut(base, 31 - suffix.size()) + suffix;
    }
    names.push_back(candidate);
  }
  return names;
}

ConvertResult<std::vector<std::uint8_t>> to_xlsx(const layout::Document& document, SheetsBy by) {
  const std::vector<Sheet> sheets = sheets_for(document, by);
  if (sheets.empty()) return std::unexpected(ConvertError::nothing_to_export());
  // One pair of tables serves all the sheets, as the workbook has a single styles part and a
  // single strings part.
  Styles styles;
  SharedStrings strings;
  std::vector<std::string> worksheets;
  for (const Sheet& sheet : sheets) worksheets.push_back(worksheet(sheet, styles, strings));

  const std::vector<std::string> names = unique_sheet_names(sheets);
  std::string workbook(office::kXmlDeclaration);
  workbook += fmt::format("<workbook xmlns=\"{}\" xmlns:r=\"{}\"><sheets>", kSheetNs, office::kOfficeRelsNs);
  // rId1 onward must name the same sheets here and in the relationships below, which in turn must
  // match the file names in the package.
  for (std::size_t n = 1; n <= names.size(); ++n) {
    workbook +=
        fmt::format("<sheet name=\"{}\" sheetId=\"{}\" r:id=\"rId{}\"/>", xml::escape(names[n - 1]), n, n);
  }
  workbook += "</sheets></workbook>";

  std::string workbook_rels(office::kXmlDeclaration);
  workbook_rels += fmt::format("<Relationships xmlns=\"{}\">", office::kPackageRelsNs);
  for (std::size_t n = 1; n <= sheets.size(); ++n) {
    workbook_rels +=
        fmt::format("<Relationship Id=\"rId{}\" Type=\"{}/worksheet\" Target=\"worksheets/sheet{}.xml\"/>", n,
                    office::kOfficeRelsNs, n);
  }
  // The identifiers go on after those of the sheets: with three sheets, the styles are rId4 and
  // the strings rId5.
  workbook_rels += fmt::format("<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"styles.xml\"/>",
                               sheets.size() + 1, office::kStylesRel);
  workbook_rels +=
      fmt::format("<Relationship Id=\"rId{}\" Type=\"{}/sharedStrings\" Target=\"sharedStrings.xml\"/>",
                  sheets.size() + 2, office::kOfficeRelsNs);
  workbook_rels += "</Relationships>";

  std::string content_types(office::kXmlDeclaration);
  content_types += fmt::format(
      "<Types xmlns=\"{}\"><Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
      "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
      "PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "<Override PartName=\"/xl/sharedStrings.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>",
      office::kContentTypesNs);
  // The part names must match the paths given to the zip, with a leading slash added.
  for (std::size_t n = 1; n <= sheets.size(); ++n) {
    content_types += fmt::format(
        "<Override PartName=\"/xl/worksheets/sheet{}.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>",
        n);
  }
  content_types += "</Types>";

  const std::string package_rels = fmt::format(
      "{}<Relationships xmlns=\"{}\"><Relationship Id=\"rId1\" Type=\"{}\" "
      "Target=\"xl/workbook.xml\"/></Relationships>",
      office::kXmlDeclaration, office::kPackageRelsNs, office::kOfficeDocumentRel);

  std::string shared(office::kXmlDeclaration);
  shared += fmt::format("<sst xmlns=\"{}\" count=\"{}\" uniqueCount=\"{}\">", kSheetNs, strings.texts.size(),
                        strings.texts.size());
  // Written in the order of their positions, since that is how the cells refer to them.
  for (const auto& text : strings.texts)
    shared += "<si><t xml:space=\"preserve\">" + xml::escape(text) + "</t></si>";
  shared += "</sst>";

  // The larger texts are moved in, so the variables they come from must not be used after this.
  std::vector<std::pair<std::string, std::string>> parts;
  parts.emplace_back("[Content_Types].xml", std::move(content_types));
  parts.emplace_back("_rels/.rels", package_rels);
  parts.emplace_back("xl/workbook.xml", std::move(workbook));
  parts.emplace_back("xl/_rels/workbook.xml.rels", std::move(workbook_rels));
  parts.emplace_back("xl/styles.xml", styles_part(styles));
  parts.emplace_back("xl/sharedStrings.xml", std::move(shared));
  for (std::size_t n = 1; n <= worksheets.size(); ++n) {
    parts.emplace_back(fmt::format("xl/worksheets/sheet{}.xml", n), std::move(worksheets[n - 1]));
  }
  velmora_zip::ZipWriter zip;
  for (const auto& [name, text] : parts) {
    // The first part that fails ends the export with its error, and no partial file is returned.
    if (auto added = zip.add(name, text, velmora_zip::Method::Deflate); !added) {
      return std::unexpected(ConvertError::zip_error(added.error()));
    }
  }
  auto bytes = std::move(zip).finish();
  if (!bytes) return std::unexpected(ConvertError::zip_error(bytes.error()));
  return std::move(*bytes);
}

}  // namespace velmora_convert::xlsx
