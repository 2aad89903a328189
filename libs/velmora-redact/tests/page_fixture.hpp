#pragma once
// What the page redaction tests share: loading and saving documents, and
// reading the saved files with independent readers (poppler, qpdf, PDFium).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <velmora_doc/document.hpp>
#include <velmora_redact/page.hpp>
#include <velmora_testing/testing.hpp>

namespace redact_test {

using velmora_doc::Document;

// One page: catalog 1, pages 2, page 3 (with `resources`), content 4; further
// objects from 5 on are added by the caller.
struct OnePage {
  velmora_testing::PdfBuilder b;
  explicit OnePage(std::string_view resources, std::string_view content, std::string_view page_extra = "") {
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << {} >> /Contents 4 0 R {} >>",
        resources, page_extra));
    b.add_stream("", content);
    b.set_root(1);
  }
};

// Loads fixture bytes; a failure throws, which fails the test.
Document load(std::string_view bytes);

// A full rewrite of the document, as every caller of redaction saves it.
std::string save(Document& doc);

// Redacts one area and fails the test when that fails.
void redact(Document& doc, std::uint32_t page, velmora_redact::Rect rect);

// A word that pdftotext -bbox finds, in PDF points from the top left.
struct Word {
  std::string text;
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};
std::vector<Word> words(const velmora_testing::TempDir& dir, std::string_view pdf, int page = 1);

// The images that pdfimages -list finds: one line each.
std::vector<std::string> image_list(const velmora_testing::TempDir& dir, std::string_view pdf);

// An RGB image that pdfimages extracts (P6 samples), the first of the file.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<int, 3> at(int x, int y) const;
};
Picture first_image(const velmora_testing::TempDir& dir, std::string_view pdf);

// The file rewritten by qpdf with every stream decompressed.
std::string decompressed(const velmora_testing::TempDir& dir, std::string_view pdf);

// Passes when qpdf --check, pdfinfo and PDFium all read the file.
::testing::AssertionResult readable(const velmora_testing::TempDir& dir, std::string_view pdf);

// PDFium's rendering of a page at one pixel a point.
struct Render {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  // The pixel under the point (x, y) of a page whose height is `page_height`.
  std::array<int, 3> at_point(double x, double y, double page_height) const;
};
Render render(std::string_view pdf, std::uint32_t page, std::uint32_t width);

// A character as PDFium extracts it, with its loose box in page space.
struct PdfiumChar {
  char32_t ch = 0;
  velmora_redact::Rect box;
};
// The characters of a page that have a box of some size, spaces left out
// unless `spaces`.
std::vector<PdfiumChar> pdfium_chars(std::string_view pdf, std::uint32_t page, bool spaces = false);

// A character of a page with its loose box and its ink box (the glyph's
// outline as PDFium draws it), white space left out.
struct InkChar {
  char32_t ch = 0;
  velmora_redact::Rect loose;
  velmora_redact::Rect ink;
};
std::vector<InkChar> ink_chars(std::string_view pdf, std::uint32_t page);

// The page's content without the box that redaction paints last, so that a
// render shows what the redaction left of the drawing itself.
void strip_fill_box(Document& doc, std::uint32_t page);

}  // namespace redact_test
