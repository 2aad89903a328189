// The large document the benchmarks measure: many pages, one embedded font
// and two images shared by every page, each page with its own content stream
// (about 23 kB of text) and annotation. 2,000 pages make about 50 MB.
#include <fmt/format.h>

#include <random>

#include "velmora_testing/testing.hpp"

namespace velmora_testing {

// The catalog and page tree get their numbers first because each page names its parent, while the
// list of kids is complete only after the loop. Both bodies are filled in at the end, before
// build.
std::string make_large_pdf(int page_count, std::string_view media_box) {
  velmora_testing::PdfBuilder b;
  int catalog = b.reserve();
  int pages = b.reserve();
  // The fixed seed makes the noise repeat from run to run. All noise calls draw from this one
  // generator, so reordering them or changing a size changes the bytes of the later ones.
  std::mt19937 rng(7);
  auto noise = [&](std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
  };
  // /Length1 states the decoded length of the font data and has to match the noise size.
  int font_file = b.add_stream("/Length1 180000", noise(180000));
  int descriptor = b.add(fmt::format(
      "<< /Type /FontDescriptor /FontName /BenchSans /Flags 32 /FontBBox [-200 -250 1200 950] /ItalicAngle 0 "
      "/Ascent 900 /Descent -220 /CapHeight 700 /StemV 80 /FontFile2 {} 0 R >>",
      font_file));
  std::string widths;
  // One width for each code from /FirstChar 32 to /LastChar 255, 224 in all. Code 32 gets 432 and
  // code 255 gets 655.
  for (int i = 32; i < 256; ++i) widths += fmt::format("{} ", 400 + i % 300);
  int font = b.add(fmt::format(
      "<< /Type /Font /Subtype /TrueType /BaseFont /BenchSans /FirstChar 32 /LastChar 255 /Widths [{}] "
      "/Encoding /WinAnsiEncoding /FontDescriptor {} 0 R >>",
      widths, descriptor));
  int logo = b.add_stream(
      "/Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 /Filter /DCTDecode",
      noise(400000));
  int photo = b.add_stream(
      "/Type /XObject /Subtype /Image /Width 600 /Height 400 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 /Filter /DCTDecode",
      noise(900000));
  int resources = b.add(fmt::format("<< /Font << /F1 {} 0 R >> /XObject << /Logo {} 0 R /Photo {} 0 R >> >>",
                                    font, logo, photo));
  std::string kids;
  for (int p = 0; p < page_count; ++p) {
    std::string content = "q 120 0 0 80 40 700 cm /Logo Do Q\nBT /F1 10 Tf 12 TL 40 680 Td\n";
    for (int line = 0; content.size() < 23000; ++line)
      content += fmt::format("(Page {} line {}: the quick brown fox jumps over the lazy dog 0.{}) '\n", p + 1,
                             line, line * 37 % 1000);
    content += "ET\n";
    int stream = b.add_stream("", content);
    int annot = b.add(fmt::format(
        "<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /Contents (Note on page {}) /C [1 0.8 0] >>",
        p + 1));
    int page =
        b.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [{}] /Resources {} 0 R /Contents "
                          "{} 0 R /Annots [{} 0 R] "
                          ">>",
                          pages, media_box, resources, stream, annot));
    kids += fmt::format("{} 0 R ", page);
  }
  b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, page_count));
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pages));
  b.set_root(catalog);
  return b.build();
}

// Built once per process, on the first call, and kept in the temporary folder for later runs. An
// existing file is used as it is, so a change to make_large_pdf shows up here only after that file
// is deleted.
const LargePdf& large_pdf_2000() {
  static const LargePdf pdf = [] {
    LargePdf made{std::filesystem::temp_directory_path() / "velmora-bench-2000-pages.pdf", {}};
    std::error_code ec;
    if (std::filesystem::exists(made.path, ec)) {
      made.bytes = read_file(made.path);
    } else {
      made.bytes = make_large_pdf(2000);
      write_file(made.path, made.bytes);
    }
    return made;
  }();
  return pdf;
}

}  // namespace velmora_testing
