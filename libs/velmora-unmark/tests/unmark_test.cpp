// Markup removal over real files, the results read back by our own listing,
// qpdf and poppler.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include <velmora_annot/annot.hpp>
#include <velmora_testing/testing.hpp>
#include <velmora_unmark/unmark.hpp>

namespace {

using velmora_doc::Document;
using velmora_testing::PdfBuilder;

Document load(const std::string& bytes) {
  auto doc = Document::from_bytes(bytes);
  EXPECT_TRUE(doc) << doc.error().message();
  return std::move(*doc);
}

// The placeholder contains no operator, so a search for a draw fails on unreadable content.
std::string content_of(const Document& doc, std::uint32_t page) {
  auto bytes = doc.page_content_bytes(page);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

// One page of `box` with the image /Im (2 by 2 grey, `image_entries` added to
// its dictionary), the font /F1, `content` and `annots` as its Annots.
std::string one_page(std::string_view image_entries, std::string_view content, std::string_view annots = "",
                     std::string_view box = "0 0 612 792") {
  // References are written as fixed numbers, so the order of the add calls matters: 3 is the page,
  // 4 the font, 5 the image, 6 the content and 7 the object the tests name as soft mask. A new
  // object belongs after these.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [{}] /Resources << /Font << /F1 4 0 R >> "
                  "/XObject << /Im 5 0 R >> >> /Contents 6 0 R /Annots [{}] >>",
                  box, annots));
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // The pixel data starts with a zero byte, so its length of 4 is given explicitly; without it the
  // view would end up empty.
  b.add_stream(fmt::format("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                           "/BitsPerComponent 8 {}",
                           image_entries),
               std::string_view("\x00\xff\xff\x00", 4));
  b.add_stream("", content);
  // Object 7 is a bare dictionary without pixels. That is enough here, since the removal looks
  // only for an SMask key and does not open what it refers to.
  b.add(
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>");
  b.set_root(1);
  return b.build();
}

TEST(RemoveMarkup, TakesReviewMarksAndPenLayerAndKeepsLinksFieldsAndText) {
  // The outcome is also judged by outside programs, so the test fails at once where one of them is
  // not installed.
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdftotext", "pdfinfo", "pdfimages"}));
  Document doc = load(velmora_testing::make_markup_pdf());

  auto survey = velmora_unmark::remove_markup(doc);
  ASSERT_TRUE(survey) << survey.error().message();
  // The note written inline in Annots counts like the others.
  EXPECT_EQ(*survey, (velmora_unmark::Survey{3, 1}));

  auto left = velmora_annot::list_annotations(doc, 0);
  ASSERT_TRUE(left) << left.error().message();
  std::vector<std::string> subtypes;
  for (const auto& a : *left) subtypes.push_back(a.subtype);
  EXPECT_EQ(subtypes, (std::vector<std::string>{"Link", "Widget"}));
  // Both draws of the pen image go, the thumbnail too; the text stays.
  EXPECT_EQ(content_of(doc, 1).find("/Pen"), std::string::npos) << content_of(doc, 1);

  // Saving and reading the file with other tools shows that the change reaches the written file
  // and not just the document in memory.
  auto saved = doc.save_incremental();
  ASSERT_TRUE(saved) << saved.error().message();
  velmora_testing::TempDir dir;
  const auto path = dir / "unmarked.pdf";
  velmora_testing::write_file(path, saved->view());
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");
  const std::string text = velmora_testing::pdftotext(path);
  EXPECT_NE(text.find("Reviewed text"), std::string::npos) << text;
  EXPECT_NE(text.find("Kept words"), std::string::npos) << text;
  // The form has to outlive the removal of the annotations around its widget.
  const auto info = velmora_testing::run_program({"pdfinfo", path.string()});
  EXPECT_NE(info.out.find("AcroForm"), std::string::npos) << info.out;
  // pdfimages lists two header lines, then one line for every image drawn.
  const auto images = velmora_testing::run_program({"pdfimages", "-list", path.string()});
  // Two line ends are the header alone, so no page draws an image any more.
  EXPECT_EQ(std::ranges::count(images.out, '\n'), 2) << images.out;
}

TEST(RemoveMarkup, FindsPenLayersByDrawnAreaAndMask) {
  struct Case {
    const char* what;
    const char* image;
    const char* content;
    std::uint64_t layers;
    bool image_kept;
  };
  // The page measures 612 by 792, or 484704, so a layer needs at least 436233.6. A height of 712.9
  // gives 436294.8 and passes; 704.88 gives 431386.56 and does not. Apart from the scanned page,
  // each case also paints a small rectangle or some text, because a layer with no other mark
  // beside it is kept. In the last case Q brings back the unit matrix, so the image covers an area
  // of 1.
  const Case cases[] = {
      {"full page, soft mask", "/SMask 7 0 R", "BT /F1 9 Tf 9 9 Td (x) Tj ET q 612 0 0 792 0 0 cm /Im Do Q",
       1, false},
      {"colour-key mask", "/Mask [0 10]", "q 612 0 0 792 0 0 cm /Im Do Q 0 0 5 5 re f", 1, false},
      {"just over 90 % of the area", "/SMask 7 0 R", "q 612 0 0 712.9 0 0 cm /Im Do Q 0 0 5 5 re f", 1,
       false},
      {"89 % of the area", "/SMask 7 0 R", "q 612 0 0 704.88 0 0 cm /Im Do Q 0 0 5 5 re f", 0, true},
      {"scaled past the page", "/SMask 7 0 R", "q 1224 0 0 380 -300 0 cm /Im Do Q 0 0 5 5 re f", 1, false},
      {"no mask", "", "q 612 0 0 792 0 0 cm /Im Do Q 0 0 5 5 re f", 0, true},
      {"a scanned page", "/SMask 7 0 R", "q 612 0 0 792 0 0 cm /Im Do Q", 0, true},
      {"matrices combined", "/SMask 7 0 R", "q 2 0 0 2 0 0 cm 306 0 0 396 0 0 cm /Im Do Q 0 0 5 5 re f", 1,
       false},
      {"matrix restored by Q", "/SMask 7 0 R", "q 612 0 0 792 0 0 cm Q /Im Do 0 0 5 5 re f", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc = load(one_page(c.image, c.content));
    auto survey = velmora_unmark::remove_markup(doc);
    ASSERT_TRUE(survey) << survey.error().message();
    EXPECT_EQ(survey->layers, c.layers);
    // Checks the content as well as the count, so a layer that is counted but still drawn would be
    // caught.
    EXPECT_EQ(content_of(doc, 0).find("/Im Do") != std::string::npos, c.image_kept) << content_of(doc, 0);
  }
}

// Of the five entries only the popup has a name other than Widget or Link as its Subtype. The
// string (Text), the missing Subtype and the widget stay, which makes the three references
// expected below.
TEST(RemoveMarkup, PopupsGoAndOddEntriesStay) {
  Document doc =
      load(one_page("", "0 0 5 5 re f",
                    "<< /Subtype /Popup /Rect [0 0 9 9] >> << /Subtype (Text) >> << /Rect [0 0 1 1] >> "
                    "<< /Subtype /Widget >> 99 0 R"));
  auto survey = velmora_unmark::remove_markup(doc);
  ASSERT_TRUE(survey) << survey.error().message();
  EXPECT_EQ(survey->annotations, 1u);
  auto refs = doc.page_annotation_refs(0);
  ASSERT_TRUE(refs);
  EXPECT_EQ(refs->size(), 3u);  // 99 0 R names nothing: it reads as null
}

TEST(RemoveMarkup, ContentIsDecodedOnlyWhereMaskedImagesAre) {
  const std::string broken = "BT /F1 9 Tf " + std::string(100, '[');  // nested past the decoder's limit
  Document plain = load(one_page("", broken));
  // The image has no mask, so the removal is finished before the content would be decoded.
  EXPECT_TRUE(velmora_unmark::remove_markup(plain));

  // The same content with a soft mask on the image does reach the decoder, and its failure comes
  // back as an error of kind Decode.
  Document masked = load(one_page("/SMask 7 0 R", broken));
  auto failed = velmora_unmark::remove_markup(masked);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("failed to decode content stream: "))
      << failed.error().message();
}

// The box is 0 wide, so no share of its area can be measured and the layer step ends early, though
// this image would otherwise qualify. Annotations do not depend on the box and go as usual.
TEST(RemoveMarkup, FlatPageLosesItsAnnotationsButKeepsItsImages) {
  Document doc = load(one_page("/SMask 7 0 R", "q 612 0 0 792 0 0 cm /Im Do Q 0 0 5 5 re f",
                               "<< /Subtype /Ink /Rect [0 0 9 9] >>", "0 0 0 792"));
  auto survey = velmora_unmark::remove_markup(doc);
  ASSERT_TRUE(survey) << survey.error().message();
  EXPECT_EQ(*survey, (velmora_unmark::Survey{1, 0}));
  EXPECT_NE(content_of(doc, 0).find("/Im Do"), std::string::npos);
}

// Both draws of /A go. /B is not listed, the bare Do has no operand, and (A) is a string and not a
// name, so these three stay.
TEST(DropDraws, RemovesEveryDrawOfTheNamedImages) {
  const std::string content = "q /A Do Q /B Do /A Do Do (A) Do";
  const std::vector<std::string> names = {"A"};
  auto dropped = velmora_unmark::drop_draws(
      std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()), names);
  ASSERT_TRUE(dropped) << dropped.error().message();
  EXPECT_EQ(dropped->second, 2u);
  // The encoder puts each operation on a line of its own, and the q and Q around the removed draw
  // remain as an empty pair.
  EXPECT_EQ(std::string(dropped->first.begin(), dropped->first.end()), "q\nQ\n/B Do\nDo\n(A) Do");
}

}  // namespace
