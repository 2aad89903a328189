#pragma once
// Pixels of a form's page as poppler and PDFium draw it, counted inside a
// field's rectangle, for tests that ask whether a value or a tick shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <velmora_json/json.hpp>
#include <velmora_testing/pdfium_reader.hpp>
#include <velmora_testing/testing.hpp>

namespace velmora_drive_test {

// Page 1 drawn in grey by poppler (pdftoppm) `width` pixels wide; its
// complaints on standard error come along.
struct PopplerPage {
  velmora_testing::PdfiumReader::Grey grey;
  std::string complaints;
};

inline PopplerPage poppler_grey(const std::filesystem::path& path, int width) {
  auto pgm = velmora_testing::run_program({"pdftoppm", "-gray", "-scale-to-x", std::to_string(width),
                                           "-scale-to-y", "-1", "-f", "1", "-l", "1", path.string()});
  EXPECT_EQ(pgm.exit_code, 0) << pgm.err;
  PopplerPage page;
  page.complaints = pgm.err;
  std::size_t at = 0;
  int numbers[3] = {0, 0, 0};
  for (int field = 0; field < 4; ++field) {
    while (at < pgm.out.size() && std::isspace(static_cast<unsigned char>(pgm.out[at]))) ++at;
    const std::size_t start = at;
    while (at < pgm.out.size() && !std::isspace(static_cast<unsigned char>(pgm.out[at]))) ++at;
    if (field > 0) numbers[field - 1] = std::atoi(pgm.out.substr(start, at - start).c_str());
  }
  ++at;
  page.grey.width = numbers[0];
  page.grey.height = numbers[1];
  page.grey.pixels.assign(pgm.out.begin() + static_cast<std::ptrdiff_t>(std::min(at, pgm.out.size())),
                          pgm.out.end());
  if (page.grey.pixels.size() < static_cast<std::size_t>(page.grey.width) * page.grey.height) page.grey = {};
  return page;
}

// Dark pixels of `grey` inside `rect` (page points, shrunk by 1 point).
inline int dark_inside(const velmora_testing::PdfiumReader::Grey& grey, const velmora_json::Json& rect,
                       double width, double height) {
  if (grey.width == 0) return -1;
  const double scale = grey.width / width;
  int dark = 0;
  for (int y = static_cast<int>((height - rect[3].get<double>() + 1) * scale);
       y < static_cast<int>((height - rect[1].get<double>() - 1) * scale); ++y)
    for (int x = static_cast<int>((rect[0].get<double>() + 1) * scale);
         x < static_cast<int>((rect[2].get<double>() - 1) * scale); ++x)
      dark += grey.at(x, y) < 128;
  return dark;
}

}  // namespace velmora_drive_test
