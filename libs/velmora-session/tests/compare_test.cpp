// Comparing two files on disk: the files are parsed and then handed back to
// the system, each page's pieces read into place again while it is compared,
// so the answer must be the one the whole models give.

#include <fmt/format.h>

#include <velmora_compare/compare.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_session/compare.hpp>
#include <velmora_textedit/runs.hpp>

#include "support.hpp"

namespace {

using velmora_session::compare::compare_documents_impl;
using velmora_session::compare::CompareReportDto;
using velmora_session::compare::CompareRequest;

// Pages whose text is only read right with a stream besides the content: a
// composite font whose codes mean letters through its ToUnicode map only.
// The fonts are inherited from the page tree; the content is an array of
// streams, an array object, and one compressed stream. Every stream sits on
// memory pages of its own (between fillers no page refers to), so one left
// out of what a page reads into memory is seen. With `font_leads_to`, the
// composite font also names that many objects of its own.
std::string fonts_pdf(const std::vector<std::pair<std::string, std::string>>& pages, int font_leads_to) {
  velmora_testing::PdfBuilder b;
  auto filler = [&] { b.add_stream("", std::string(9000, '%')); };
  const int catalog = b.reserve(), root = b.reserve();
  filler();
  const int to_unicode =
      b.add_stream("",
                   "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test def "
                   "1 begincodespacerange <0000> <FFFF> endcodespacerange "
                   "1 beginbfrange <0001> <001A> <0061> endbfrange endcmap "
                   "CMapName currentdict /CMap defineresource pop end end");
  filler();
  const int cid_descriptor = b.add(
      "<< /Type /FontDescriptor /FontName /Letters /Flags 4 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
      "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>");
  const int descendant = b.add(fmt::format(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Letters /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /DW 500 /FontDescriptor {} 0 R >>",
      cid_descriptor));
  std::string named;
  for (int i = 0; i < font_leads_to; ++i) named += fmt::format("{} 0 R ", b.add("<< /N 1 >>"));
  const int composite = b.add(fmt::format(
      "<< /Type /Font /Subtype /Type0 /BaseFont /Letters /Encoding /Identity-H /DescendantFonts [{} 0 R] "
      "/ToUnicode {} 0 R /Named [{}] >>",
      descendant, to_unicode, named));
  std::string widths;
  for (int i = 32; i < 127; ++i) widths += "500 ";
  const int simple = b.add(fmt::format(
      "<< /Type /Font /Subtype /TrueType /BaseFont /Lines /FirstChar 32 /LastChar 126 /Widths [{}] "
      "/Encoding /WinAnsiEncoding >>",
      widths));
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto& [first, second] = pages[i];
    filler();
    const int one = b.add_stream("", first, i == 2);
    filler();
    const int two = b.add_stream("", second, i == 2);
    std::string contents = fmt::format("[{} 0 R {} 0 R]", one, two);
    if (i % 3 == 1) contents = fmt::format("{} 0 R", b.add(contents));
    const int page = b.add(fmt::format("<< /Type /Page /Parent {} 0 R /Contents {} >>", root, contents));
    kids += fmt::format("{} 0 R ", page);
  }
  filler();
  b.set(root, fmt::format("<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 612 792] "
                          "/Resources << /Font << /C {} 0 R /T {} 0 R >> >> >>",
                          kids, pages.size(), composite, simple));
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", root));
  b.set_root(catalog);
  return b.build();
}

// `letters` (a to z) shown in the composite font, then `line` in the TrueType one.
std::pair<std::string, std::string> page(std::string_view letters, std::string_view line, int y = 700) {
  std::string codes;
  for (char c : letters) codes += fmt::format("{:04X}", c - 'a' + 1);
  return {fmt::format("BT /C 12 Tf 72 {} Td <{}> Tj ET", y, codes),
          fmt::format("BT /T 10 Tf 72 {} Td ({}) Tj ET", y - 40, line)};
}

// The text part of the answer as the whole models give it.
CompareReportDto from_whole_models(const std::string& a, const std::string& b) {
  auto doc_a = velmora_doc::Document::from_bytes(a);
  auto doc_b = velmora_doc::Document::from_bytes(b);
  EXPECT_TRUE(doc_a && doc_b);
  auto report = velmora_compare::compare_text(*doc_a, *doc_b);
  EXPECT_TRUE(report) << report.error().message();
  CompareReportDto dto{report->page_count_a, report->page_count_b, {}, {}};
  auto runs = [](const std::vector<velmora_compare::ComparedRun>& list) {
    std::vector<velmora_session::compare::ComparedRunDto> out;
    for (const auto& run : list) {
      out.push_back({run.text,
                     {static_cast<float>(run.rect[0]), static_cast<float>(run.rect[1]),
                      static_cast<float>(run.rect[2]), static_cast<float>(run.rect[3])}});
    }
    return out;
  };
  for (const auto& diff : report->pages) {
    velmora_session::compare::TextPageDiffDto page{diff.page_index, diff.added, diff.removed, {}};
    for (const auto& change : diff.changes)
      page.changes.push_back({runs(change.removed), runs(change.added)});
    dto.text_pages.push_back(std::move(page));
  }
  return dto;
}

std::string text_json(CompareReportDto dto) {
  dto.pixel_pages.clear();
  return velmora_json::dump(velmora_json::to_json(dto));
}

TEST(CompareFiles, PagesReadBackInPlaceGiveTheAnswerOfTheWholeModels) {
  // A font leading to more objects than are listed has every stream read.
  for (const int font_leads_to : {0, static_cast<int>(velmora_textedit::kMostTextRunSources) + 10}) {
    SCOPED_TRACE(font_leads_to);
    velmora_testing::TempDir dir;
    const std::string a = fonts_pdf({page("hello", "First line"), page("world", "Second line"),
                                     page("third", "Third line"), page("same", "Kept line")},
                                    font_leads_to);
    const std::string b =
        fonts_pdf({page("hello", "First lane"), page("words", "Second line", 650),
                   page("third", "Third line"), page("same", "Kept line"), page("extra", "Only here")},
                  font_leads_to);
    velmora_testing::write_file(dir / "a.pdf", a);
    velmora_testing::write_file(dir / "b.pdf", b);
    const CompareReportDto expected = from_whole_models(a, b);
    // Not vacuous: the letters come through the ToUnicode map, and pages 0,
    // 1 and 4 differ.
    ASSERT_EQ(expected.text_pages.size(), 3u);
    EXPECT_EQ(expected.text_pages[0].removed, std::vector<std::string>{"First line"});
    EXPECT_EQ(expected.text_pages[1].removed, std::vector<std::string>{"world"});
    EXPECT_EQ(expected.text_pages[2].added, (std::vector<std::string>{"extra", "Only here"}));

    for (std::optional<std::uint32_t> width :
         {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(60)}) {
      SCOPED_TRACE(width.value_or(0));
      auto answer =
          compare_documents_impl(*session_test::real_engine(),
                                 CompareRequest{(dir / "a.pdf").string(), (dir / "b.pdf").string(), width});
      ASSERT_TRUE(answer) << answer.error().message();
      EXPECT_EQ(text_json(*answer), text_json(expected));
      EXPECT_EQ(answer->pixel_pages.size(), width ? 5u : 0u);
    }
  }
}

}  // namespace
