// Markup removal as the page asks for it, through the command-script driver,
// with the saved files read back by qpdf and poppler.

#include <gtest/gtest.h>

#include <algorithm>

#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

#include "drive_fixture.hpp"

namespace {

using velmora_json::Json;

class UnmarkDrive : public velmora_drive_test::DriveFixture {
 protected:
  static std::string remove_markup() {
    return cmd("remove_markup_cmd", {{"request", {{"handle", "$handle"}}}});
  }
  static std::string list(std::uint32_t page) {
    return cmd("list_page_annotations", {{"handle", "$handle"}, {"pageIndex", page}});
  }
  static std::string save_as(const std::filesystem::path& path) {
    return cmd("save_document_as", {{"handle", "$handle"}, {"path", path.string()}});
  }
  static std::vector<std::string> subtypes(const Json& listing) {
    std::vector<std::string> out;
    if (listing.contains("ok"))
      for (const Json& a : listing["ok"]) out.push_back(a["subtype"].get<std::string>());
    return out;
  }
};

TEST_F(UnmarkDrive, RemovesMarkupAsOneUndoableEdit) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdftotext", "pdfimages"}));
  const auto source = dir / "marked.pdf";
  velmora_testing::write_file(source, velmora_testing::make_markup_pdf());
  const auto saved = dir / "unmarked.pdf";
  auto answers = run({open_cmd(source), remove_markup(), list(0), save_as(saved),
                      cmd("undo_cmd", {{"handle", "$handle"}}), list(0)});

  const Json& removed = answers[1]["ok"];
  ASSERT_TRUE(removed.is_object()) << answers[1];
  EXPECT_EQ(removed["annotations"], 3);
  EXPECT_EQ(removed["layers"], 1);
  EXPECT_NE(removed["document"]["handle"], answers[0]["ok"]["handle"]);
  EXPECT_EQ(removed["document"]["can_undo"], true);
  EXPECT_EQ(subtypes(answers[2]), (std::vector<std::string>{"Link", "Widget"}));
  ASSERT_TRUE(answers[3].contains("ok")) << answers[3];
  EXPECT_EQ(velmora_testing::qpdf_check(saved), "");
  const std::string text = velmora_testing::pdftotext(saved);
  EXPECT_NE(text.find("Reviewed text"), std::string::npos) << text;
  EXPECT_NE(text.find("Kept words"), std::string::npos) << text;
  const auto images = velmora_testing::run_program({"pdfimages", "-list", saved.string()});
  EXPECT_EQ(std::ranges::count(images.out, '\n'), 2) << images.out;

  ASSERT_TRUE(answers[4].contains("ok")) << answers[4];
  EXPECT_EQ(subtypes(answers[5]), (std::vector<std::string>{"Highlight", "Text", "Ink", "Link", "Widget"}));
}

TEST_F(UnmarkDrive, DocumentWithoutMarkupStillCommits) {
  const auto source = dir / "links.pdf";
  velmora_testing::write_file(
      source, velmora_testing::make_simple_pdf({{612, 792, "BT /F1 12 Tf 72 700 Td (Plain) Tj ET",
                                                 "/Annots [<< /Type /Annot /Subtype /Link /Rect [72 690 120 "
                                                 "712] /A << /S /URI /URI (https://example.com/) >> >>]"}}));
  auto answers =
      run({open_cmd(source), remove_markup(), cmd("remove_markup_cmd", {{"request", Json::object()}}),
           cmd("remove_markup_cmd", {{"request", {{"handle", 987654}}}})});
  const Json& removed = answers[1]["ok"];
  ASSERT_TRUE(removed.is_object()) << answers[1];
  EXPECT_EQ(removed["annotations"], 0);
  EXPECT_EQ(removed["layers"], 0);
  EXPECT_NE(removed["document"]["handle"], answers[0]["ok"]["handle"]);
  EXPECT_EQ(
      answers[2],
      (Json{{"err", "invalid args `request` for command `remove_markup_cmd`: missing field `handle`"}}));
  EXPECT_EQ(answers[3], (Json{{"err", {{"UnknownHandle", 987654}}}}));
}

}  // namespace
