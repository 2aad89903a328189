// Writing, listing and deleting annotations in real files, checked by qpdf,
// PDFium and poppler.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <velmora_annot/annot.hpp>
#include <velmora_engine/engine_handle.hpp>
#include <velmora_testing/pdfium_reader.hpp>
#include <velmora_testing/testing.hpp>

namespace {

using namespace velmora_annot;
using pdfobj::Array;
using pdfobj::Dictionary;
using pdfobj::Object;
using velmora_doc::Document;
using velmora_testing::PdfBuilder;

// A document that does not load throws here, which fails the calling test at once.
Document load(std::string_view bytes) { return Document::from_bytes(bytes).value(); }

// The text's baseline is at y = 700 in 24 point type. The highlight tests use 72, 695, 300, 722,
// which reaches just below that line.
std::string text_page_pdf() {
  return velmora_testing::make_simple_pdf(
      {{612, 792, "BT /F1 24 Tf 72 700 Td (Hello annotated world) Tj ET"}});
}

const Dictionary& dict(const Document& doc, ObjectId id) { return *doc.dictionary(id).value(); }

// Saves, writes the file and checks it with qpdf and PDFium.
std::filesystem::path save_checked(Document& doc, const velmora_testing::TempDir& dir,
                                   std::string_view name) {
  auto bytes = doc.save_incremental();
  auto path = dir / name;
  velmora_testing::write_file(path, velmora_testing::present(bytes, "the save").view());
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");
  // The page count is fixed at 1, so this helper suits only documents with a single page.
  EXPECT_EQ(velmora_testing::PdfiumReader::get().open(bytes->view()).page_count, 1);
  return path;
}

// Yellow at opacity 0.4, with a modification date but no contents, so tests can check both that a
// given field is written and that an omitted one stays absent.
NewAnnotation markup(AnnotationKind kind, Rect rect) {
  NewAnnotation a{std::move(kind), rect, {1, 0.92f, 0.23f}, 0.4f, std::nullopt, "D:20260101120000+01'00'"};
  return a;
}

TEST(Writer, EveryKindIsWrittenListedAndPassesTheReaders) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  velmora_testing::TempDir dir;
  Document doc = load(text_page_pdf());
  // The checks after the loop pick requests by position: 0 is the highlight, 3 the free text and 4
  // the ink. New kinds belong at the end.
  const std::vector<NewAnnotation> requests = {
      markup(Highlight{{{72, 695, 300, 722}}}, {72, 695, 300, 722}),
      markup(Underline{{{72, 695, 300, 722}}}, {72, 695, 300, 722}),
      markup(StrikeOut{{{72, 695, 300, 722}}}, {72, 695, 300, 722}),
      NewAnnotation{
          FreeText{"Caf\u00e9 note", 12}, {100, 500, 200, 540}, {1, 0, 0}, 1, std::nullopt, std::nullopt},
      NewAnnotation{Ink{{{{10, 10}, {20, 30}, {30, 10}}, {{40, 40}, {50, 50}, {60, 40}}}},
                    {8, 8, 62, 52},
                    {0, 0, 1},
                    1,
                    "ink",
                    std::nullopt},
      NewAnnotation{Square{std::nullopt, 2}, {300, 300, 400, 400}, {1, 0, 0}, 1, std::nullopt, std::nullopt},
      NewAnnotation{
          Circle{Colour{0, 1, 0}, 0}, {300, 100, 400, 200}, {1, 0, 0}, 1, std::nullopt, std::nullopt},
  };
  std::vector<ObjectId> ids;
  for (const NewAnnotation& r : requests) ids.push_back(add_annotation(doc, 0, r).value());
  save_checked(doc, dir, "kinds.pdf");

  // The listing reads the document in memory after the save, not the written file. Entries are
  // appended to Annots, so they come back in the order they were added.
  auto listed = list_annotations(doc, 0).value();
  ASSERT_EQ(listed.size(), requests.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].id, ids[i]);
    EXPECT_EQ(listed[i].subtype, subtype_of(requests[i].kind));
    const Rect& r = requests[i].rect;
    EXPECT_EQ(listed[i].rect, (std::array<float, 4>{r.x0, r.y0, r.x1, r.y1}));
    EXPECT_FALSE(listed[i].link.has_value());

    const Dictionary& annot = dict(doc, ids[i]);
    std::vector<std::string> keys;
    for (const auto& [key, value] : annot) keys.push_back(key);
    // The seven keys written for every kind come first and in this order; optional ones such as
    // Contents, M or QuadPoints may follow.
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 7),
              (std::vector<std::string>{"Type", "Subtype", "Rect", "C", "CA", "AP", "F"}));
    const pdfobj::Stream& ap = doc.object(*annot.get_dict("AP")->get_ref("N")).value()->as_stream();
    // Equal boxes and no Matrix mean that the stream draws in page coordinates. Changing one box
    // without the other would make readers shift or stretch the drawing.
    EXPECT_EQ(*ap.dict.get("BBox"), *annot.get("Rect"));
    EXPECT_FALSE(ap.dict.contains("Matrix"));
    auto ops = pdfobj::decode_content(ap.data.view()).value();
    // The graphics state has to be selected first, or whatever is painted before it would ignore
    // the opacity.
    EXPECT_EQ(ops.at(0).op, "gs");
  }
  EXPECT_EQ(listed[0].contents, std::nullopt);
  EXPECT_EQ(*dict(doc, ids[0]).get("M"), pdfobj::literal("D:20260101120000+01'00'"));
  // Corners in the order readers take them: top left, top right, bottom left, bottom right.
  Array corners;
  for (float v : {72.f, 722.f, 300.f, 722.f, 72.f, 695.f, 300.f, 695.f}) corners.emplace_back(v);
  EXPECT_EQ(*dict(doc, ids[0]).get("QuadPoints"), Object(std::move(corners)));

  const Dictionary& free_text = dict(doc, ids[3]);
  // No contents were requested, so the free text itself is used. Its accented letter does not fit
  // a plain literal, hence the UTF-16 mark at the start.
  EXPECT_EQ(listed[3].contents, "Caf\u00e9 note");
  EXPECT_TRUE(free_text.get("Contents")->as_string().bytes.starts_with("\xFE\xFF"));
  EXPECT_EQ(*free_text.get("DA"), pdfobj::literal("/Helv 12 Tf 0.1 0.1 0.1 rg"));
  EXPECT_EQ(*free_text.get("C"), Object(Array{Object(1.0f), Object(0.55f), Object(0.55f)}));

  const Dictionary& ink = dict(doc, ids[4]);
  EXPECT_EQ(listed[4].contents, "ink");
  // Two strokes of three points each: two inner arrays, the second with 3 × 2 = 6 numbers.
  ASSERT_EQ(ink.get_array("InkList")->size(), 2u);
  EXPECT_EQ(ink.get_array("InkList")->at(1).as_array().size(), 6u);
  EXPECT_FALSE(ink.contains("QuadPoints"));
}

TEST(Writer, FailuresAddNothing) {
  Document doc = load(text_page_pdf());
  // The rectangle is valid and only the quads are missing, so this shows that the geometry is
  // judged by the quads. The next call has a quad and fails on the page alone.
  auto none = add_annotation(doc, 0, markup(Highlight{}, {0, 0, 1, 1}));
  EXPECT_EQ(none.error().kind, AnnotErrorKind::NoGeometry);
  auto bad_page = add_annotation(doc, 3, markup(Highlight{{{0, 0, 1, 1}}}, {0, 0, 1, 1}));
  EXPECT_EQ(bad_page.error().message(), "page index 3 out of range (document has 1 pages)");
  EXPECT_TRUE(list_annotations(doc, 0).value().empty());
  Document untouched = load(text_page_pdf());
  // A second, unedited copy is saved the same way for comparison. Any object left behind by the
  // two failed calls would make the first save longer.
  EXPECT_EQ(doc.save_incremental().value().size(), untouched.save_incremental().value().size())
      << "nothing new to write";
}

// The mean colour of the pixels inside a page rectangle of a rendering.
std::array<double, 3> mean_rgb(const velmora_engine::RenderedTile& tile, double scale, Rect r,
                               double page_h) {
  // Page y grows upwards and pixel rows downwards, so the upper edge gives the first row. At scale
  // 1 on a page 792 high, {72, 696, 300, 698} covers rows 94 and 95 and columns 72 to 299, 456
  // pixels. The sum is divided by that count, so the rectangle must cover at least one pixel.
  std::array<double, 3> sum{};
  int n = 0;
  for (int y = static_cast<int>((page_h - r.y1) * scale); y < static_cast<int>((page_h - r.y0) * scale); ++y)
    for (int x = static_cast<int>(r.x0 * scale); x < static_cast<int>(r.x1 * scale); ++x, ++n)
      for (int c = 0; c < 3; ++c) sum[c] += tile.rgba[(static_cast<std::size_t>(y) * tile.width + x) * 4 + c];
  for (double& s : sum) s /= n;
  return sum;
}

TEST(Writer, HighlightIsDrawnYellowUnderTheWords) {
  ASSERT_TRUE(velmora_testing::installed({"pdftoppm"}));
  velmora_testing::TempDir dir;
  Document doc = load(text_page_pdf());
  ASSERT_TRUE(add_annotation(doc, 0, markup(Highlight{{{72, 695, 300, 722}}}, {72, 695, 300, 722})));
  auto path = save_checked(doc, dir, "highlight.pdf");

  auto engine = velmora_engine::EngineHandle::spawn(velmora_testing::resource_dir()).value();
  auto handle = engine.open(path).value();
  // A width of 612 pixels for a page of 612 points gives one pixel per point, which is the scale
  // of 1.0 passed to mean_rgb.
  auto tile = engine.render_page_once(handle, 0, 612).value();
  engine.close(handle);
  // This strip lies inside the highlight but below the baseline at 700, and the words have no
  // descenders, so only the marking is averaged. Over white at opacity 0.4, the blue of 0.23
  // becomes 1 - 0.4 × 0.77 = 0.692, about 176 of 255, while red and green stay above 240.
  auto rgb = mean_rgb(tile, 1.0, {72, 696, 300, 698}, 792);
  EXPECT_GT(rgb[0], 200);
  EXPECT_GT(rgb[1], 200);
  EXPECT_LT(rgb[2], 190) << "yellowish: blue well below red and green";

  // With no output name pdftoppm writes the picture to standard output. At 72 dpi one pixel is
  // again one point.
  auto ppm = velmora_testing::run_program({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", path.string()});
  ASSERT_EQ(ppm.exit_code, 0) << ppm.err;
  // P6 <w> <h> 255 then the samples.
  std::size_t at = 0;
  int fields = 0;
  // Four words are skipped: the format mark, width, height and maximum value. Each pass takes the
  // white space before a word and then the word itself.
  while (fields < 4 && at < ppm.out.size()) {
    while (at < ppm.out.size() && std::isspace(static_cast<unsigned char>(ppm.out[at]))) ++at;
    while (at < ppm.out.size() && !std::isspace(static_cast<unsigned char>(ppm.out[at]))) ++at;
    ++fields;
  }
  // Exactly one white space byte separates the header from the samples. Skipping more could
  // swallow a sample that happens to look like white space.
  ++at;
  const int width = 612;
  // Three bytes per pixel and no row padding: row 95, column 150 is pixel 95 × 612 + 150 = 58290,
  // so its red sample is 174870 bytes after the header.
  const std::size_t pixel = at + (static_cast<std::size_t>(792 - 697) * width + 150) * 3;
  ASSERT_LT(pixel + 2, ppm.out.size());
  EXPECT_GT(static_cast<unsigned char>(ppm.out[pixel]), 200);
  EXPECT_GT(static_cast<unsigned char>(ppm.out[pixel + 1]), 200);
  EXPECT_LT(static_cast<unsigned char>(ppm.out[pixel + 2]), 190);
}

// 1 catalog (with `catalog_extra`); 2 pages; 3 the page (with `page_extra`);
// 4 a link to a web address; 5 a link to the page; 6 a widget; 7 an array of 6;
// 8 a text annotation.
std::string listing_pdf(std::string_view page_extra, std::string_view catalog_extra = "") {
  // Object numbers follow the order of the add calls, and the references in the strings rely on
  // it. A new object belongs at the end; 9 is the name that the Subtype of 8 points to.
  PdfBuilder b;
  b.add(fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>", catalog_extra));
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] {} >>", page_extra));
  b.add("<< /Type /Annot /Subtype /Link /Rect [0 0 100 50] /A << /S /URI /URI (https://example.org/) >> >>");
  b.add("<< /Type /Annot /Subtype /Link /Rect [0 0 100 7 /X] /Dest [3 0 R /Fit] >>");
  b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 100] >>");
  b.add("[6 0 R]");
  b.add("<< /Type /Annot /Subtype 9 0 R /Rect [1 2 3 4] /Contents <FEFF00E9004E> >>");
  b.add("/Text");
  b.set_root(1);
  return b.build();
}

TEST(Listing, FieldsOfEveryKindOfEntry) {
  Document none = load(listing_pdf(""));
  EXPECT_TRUE(list_annotations(none, 0).value().empty());
  EXPECT_EQ(list_annotations(none, 1).error().message(), "page index 1 out of range (document has 1 pages)");

  Document doc = load(listing_pdf("/Annots [4 0 R 5 0 R 6 0 R 8 0 R 42 0 R 7 0 R]"));
  auto listed = list_annotations(doc, 0).value();
  ASSERT_EQ(listed.size(), 4u) << "the missing object 42 and the array 7 are left out";
  // A link's target comes from its URI action or from its Dest; the latter names page object 3 and
  // is listed as page index 0.
  EXPECT_EQ(listed[0].link, (velmora_doc::LinkTarget{velmora_doc::LinkTarget::Uri{"https://example.org/"}}));
  EXPECT_EQ(listed[0].rect, (std::array<float, 4>{0, 0, 100, 50}));
  EXPECT_EQ(listed[1].link, (velmora_doc::LinkTarget{velmora_doc::LinkTarget::Page{0}}));
  // Only the first four entries of Rect are read, so the stray name behind them does no harm.
  EXPECT_EQ(listed[1].rect, (std::array<float, 4>{0, 0, 100, 7}));
  EXPECT_EQ(listed[2].subtype, "Widget");
  // Three numbers do not make a rectangle, and the result is all zeros, not a partly filled one.
  EXPECT_EQ(listed[2].rect, (std::array<float, 4>{}));
  EXPECT_FALSE(listed[2].link);
  EXPECT_EQ(listed[3].subtype, "") << "a referenced Subtype is not followed";
  EXPECT_EQ(listed[3].contents, "\u00e9N");
}

TEST(Listing, ContentsDecoding) {
  // With the FEFF mark the bytes are UTF-16: a surrogate pair joins into one character, a lone
  // half becomes U+FFFD without eating the A after it, and an odd last byte is dropped. Without
  // the mark valid UTF-8 is tried first, so C3A9 is one é, while E9 alone is not UTF-8 and is read
  // as PDFDocEncoding.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(plain)", "plain"},
      {"<FEFF00E9D83DDE00>", "\u00e9\U0001F600"},
      {"<FEFFD83D0041>", "\uFFFDA"},
      {"<FEFF004100>", "A"},
      {"<C3A9>", "\u00e9"},
      {"<E9>", "\u00e9"},
      // Not UTF-8: PDFDocEncoding, whose 0x80..0x9F are not Latin-1's control characters.
      {"<808D939F>", "\u2022\u201C\uFB01\uFFFD"},
  };
  for (const auto& [written, text] : cases) {
    Document doc = load(listing_pdf(fmt::format("/Annots [<< /Subtype /Text /Contents {} >>]", written)));
    EXPECT_EQ(list_annotations(doc, 0).value().at(0).contents, text) << written;
  }
}

TEST(Deletion, TakesTheEntryOffThePageAndTheForm) {
  Document doc = load(listing_pdf("/Annots [4 0 R 6 0 R]", "/AcroForm << /Fields 7 0 R >>"));
  // Object 8 exists in the file but not in this page's Annots, so existence alone is not enough
  // for a deletion.
  auto missing = delete_annotation(doc, 0, {8, 0});
  EXPECT_EQ(missing.error().message(), "annotation (8, 0) is not on the given page's /Annots array");
  ASSERT_TRUE(delete_annotation(doc, 0, {6, 0}));
  auto listed = list_annotations(doc, 0).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, (ObjectId{4, 0}));
  // Fields is a reference to array object 7, so the widget has to be removed from that object. It
  // held only the widget and is now empty.
  EXPECT_TRUE(doc.array_at({7, 0}).value()->empty());
  EXPECT_TRUE(doc.dictionary({6, 0}).has_value()) << "the object itself stays";
}

TEST(InlineAnnotations, AreListedAndGetObjectsOfTheirOwnOnTheFirstEdit) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  velmora_testing::TempDir dir;
  // Positions 0 and 2 hold dictionaries written directly in the array, position 1 a reference. The
  // mix shows that each entry keeps its place.
  const std::string page =
      "/Annots [<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /Contents (first) >> 4 0 R "
      "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /URI /URI (https://a.example/) >> >>]";
  Document doc = load(listing_pdf(page));
  auto listed = list_annotations(doc, 0).value();
  ASSERT_EQ(listed.size(), 3u);
  // An inline annotation has no object number, so it is listed as 0 with its position in Annots in
  // the second field: the third entry is (0, 2). Object number 0 is never that of a real object in
  // a PDF.
  EXPECT_EQ(listed[0].id, (ObjectId{0, 0}));
  EXPECT_EQ(listed[0].contents, "first");
  EXPECT_EQ(listed[1].id, (ObjectId{4, 0}));
  EXPECT_EQ(listed[2].id, (ObjectId{0, 2}));
  EXPECT_EQ(listed[2].link, (velmora_doc::LinkTarget{velmora_doc::LinkTarget::Uri{"https://a.example/"}}));
  EXPECT_EQ(delete_annotation(doc, 0, {0, 1}).error().message(),
            "annotation (0, 1) is not on the given page's /Annots array")
      << "position 1 is a reference";
  // The comparison runs before the first successful edit, because that edit gives the inline
  // entries objects and makes the save longer.
  Document untouched = load(listing_pdf(page));
  EXPECT_EQ(doc.save_incremental().value().size(), untouched.save_incremental().value().size())
      << "listing and a refused deletion change nothing";

  // Deleting the first inline entry also turns the other one into an object, so its earlier id (0,
  // 2) no longer names it. After an edit the page has to be listed again to get usable ids.
  ASSERT_TRUE(delete_annotation(doc, 0, {0, 0}));
  auto after = list_annotations(doc, 0).value();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].id, (ObjectId{4, 0}));
  EXPECT_NE(after[1].id.num, 0u) << "the other inline entry now has an object of its own";
  EXPECT_EQ(after[1].subtype, "Link");
  EXPECT_EQ(doc.page_annotation_refs(0).value().size(), 2u) << "the model's reference listing sees it too";
  save_checked(doc, dir, "owned.pdf");
}

TEST(InlineAnnotations, AddingToThePageOwnsThemInTheSameEdit) {
  Document doc = load(listing_pdf(""));
  // An Annots array object holding an inline entry.
  doc.replace_object({10, 0}, Object(Array{Object(Dictionary{}), Object(ObjectId{4, 0})}));
  // The builder wrote objects 1 to 9, so number 10 is free for the array. The page dictionary is
  // copied, changed and put back as a whole.
  const velmora_doc::ObjectId page = doc.page_ids().at(0);
  Dictionary page_dict = *doc.dictionary(page).value();
  page_dict.set("Annots", Object(ObjectId{10, 0}));
  doc.replace_object(page, Object(page_dict));
  ASSERT_TRUE(add_annotation(doc, 0, markup(Square{std::nullopt, 1}, {10, 10, 90, 90})));
  auto refs = doc.page_annotation_refs(0).value();
  // Three references: the former inline entry, the link 4 that was there before, and the new
  // square at the end. The array stood behind a reference, so this covers pages that do not hold
  // Annots directly.
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[1], (ObjectId{4, 0}));
  EXPECT_EQ(list_annotations(doc, 0).value().at(2).subtype, "Square");
}

}  // namespace
