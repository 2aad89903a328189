#pragma once
// A spreadsheet package (SpreadsheetML) of an analysed layout: one sheet per
// table or one per page, numbers recognised with their display format, texts
// as shared strings, columns sized from their contents.

#include <velmora_convert/error.hpp>
#include <velmora_convert/layout.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora_convert::xlsx {

enum class SheetsBy : std::uint8_t { Tables, Pages };

struct Number {
  double value = 0;
  std::string format;  // the number-format code, such as "#,##0.00"
  bool operator==(const Number&) const = default;
};
struct Empty {
  bool operator==(const Empty&) const = default;
};
using Value = std::variant<Empty, std::string, Number>;

struct XCell {
  Value value;
  bool bold = false;
};

struct Sheet {
  std::string name;  // before it is made unique
  std::vector<std::vector<XCell>> rows;
  bool frozen_header = false;
};

/// The package bytes; NothingToExport when no sheet is made.
ConvertResult<std::vector<std::uint8_t>> to_xlsx(const layout::Document& document, SheetsBy by);

std::vector<Sheet> sheets_for(const layout::Document& document, SheetsBy by);
std::vector<std::string> unique_sheet_names(const std::vector<Sheet>& sheets);
XCell xcell(const layout::Cell& cell);
Value cell_value(std::string_view text);
/// A number of a cell's text with its format code, or none for text.
std::optional<Number> parse_number(std::string_view text);
/// "A" for 0, "Z" for 25, "AA" for 26.
std::string column_letters(std::size_t index);

}  // namespace velmora_convert::xlsx
