#include <gtest/gtest.h>

#include "velmora_testing/testing.hpp"

namespace velmora_testing {
namespace {

// The fixture builder must write files that the independent readers accept,
// or every test built on it proves nothing.
TEST(PdfBuilder, WritesFilesThatQpdfAndPopplerAccept) {
  ASSERT_TRUE(installed({"qpdf", "pdftotext"}));
  TempDir dir;
  for (auto xref : {PdfBuilder::Xref::Table, PdfBuilder::Xref::Stream}) {
    std::vector<PageSpec> pages = {{.content = "BT /F1 12 Tf 72 700 Td (Hello fixture) Tj ET"},
                                   {.width = 300, .height = 200, .content = "0 0 10 10 re f"}};
    auto path = dir / (xref == PdfBuilder::Xref::Table ? "table.pdf" : "stream.pdf");
    write_file(path, make_simple_pdf(pages, xref));
    EXPECT_EQ(qpdf_check(path), "");
    EXPECT_NE(pdftotext(path).find("Hello fixture"), std::string::npos);
  }
}

TEST(RunProgram, PassesInputAndReportsExitCode) {
  ProgramResult r = run_program({"cat"}, "abc");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "abc");
  EXPECT_EQ(run_program({"false"}).exit_code, 1);
  EXPECT_EQ(run_program({"/nonexistent/program"}).exit_code, -1);
}

}  // namespace
}  // namespace velmora_testing
