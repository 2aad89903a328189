// Check boxes of real forms that leave their tick to the reader: pdfTeX's
// hyperref writes no appearance for the ticked state, Scribus sets its tick
// in a font that its DA and appearance leave unnamed. Ticked through the
// commands, the tick shows in poppler and in PDFium, and flattening keeps it.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <velmora_json/json.hpp>
#include <velmora_testing/pdfium_reader.hpp>
#include <velmora_testing/testing.hpp>

#include "form_pixels.hpp"
#include "forms_drive_fixture.hpp"

namespace {

using velmora_drive_test::dark_inside;
using velmora_drive_test::DriveProcess;
using velmora_drive_test::poppler_grey;
using velmora_json::Json;

class FormTicks : public velmora_drive_test::FormsDriveFixture {};

struct TickCase {
  const char* file;
  const char* ticked;  // the check box ticked through the commands
};

TEST_F(FormTicks, TickedBoxShowsInBothReadersAfterFillingAndAfterFlattening) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdftoppm"}));
  const auto& pdfium = velmora_testing::PdfiumReader::get();
  ASSERT_TRUE(pdfium.ok());
  for (const TickCase& c :
       {TickCase{"tex-form-ticks.pdf", "subscribe"}, TickCase{"scribus-form.pdf", "subscribe"}}) {
    SCOPED_TRACE(c.file);
    const auto original_path = velmora_testing::source_dir() / "tests/corpus" / c.file;
    const std::string original = velmora_testing::read_file(original_path);
    DriveProcess drive;
    open(drive, original);
    Json listed = send(drive, "list_form_fields_cmd", {{"handle", handle}});
    ASSERT_TRUE(listed.contains("ok")) << listed;
    Json rect;
    for (const Json& f : listed["ok"])
      if (f["name"] == c.ticked) rect = f["rect"];
    ASSERT_TRUE(rect.is_array()) << listed;

    Json filled =
        commit(drive, "fill_form_fields_cmd", {{"values", {{"name", "Ann Qy"}, {c.ticked, "true"}}}});
    ASSERT_TRUE(filled.contains("ok")) << filled;
    const double width = filled["ok"]["page_sizes"][0]["width"].get<double>();
    const double height = filled["ok"]["page_sizes"][0]["height"].get<double>();
    const auto filled_path = save_as(drive, fmt::format("filled-{}", c.file));

    Json flat = flatten(drive, false, true);
    ASSERT_TRUE(flat.contains("ok")) << flat;
    EXPECT_EQ(flat["ok"]["skipped"], 0) << flat;
    const auto flat_path = save_as(drive, fmt::format("flat-{}", c.file));
    EXPECT_TRUE(qpdf_fields(flat_path).empty());

    constexpr int kWidth = 1190;
    auto before = pdfium.render_grey(original, 0, kWidth);
    ASSERT_TRUE(before.has_value());
    const int empty_box = dark_inside(*before, rect, width, height);
    for (const auto& path : {filled_path, flat_path}) {
      SCOPED_TRACE(path.filename().string());
      auto ours = pdfium.render_grey(velmora_testing::read_file(path), 0, kWidth);
      ASSERT_TRUE(ours.has_value());
      const auto poppler = poppler_grey(path, kWidth);
      EXPECT_EQ(poppler.complaints.find("Unknown font tag"), std::string::npos) << poppler.complaints;
      // The tick adds ink to the box as the file drew it before it was ticked.
      EXPECT_GT(dark_inside(*ours, rect, width, height), empty_box + 10);
      EXPECT_GT(dark_inside(poppler.grey, rect, width, height), empty_box + 10);
    }
  }
}

}  // namespace
