// XFDF export and import against real documents: the exact text written, the
// reader's rules, and a round trip into a fresh copy read back by qpdf.

#include <gtest/gtest.h>

#include <velmora_annot/annot.hpp>
#include <velmora_testing/testing.hpp>
#include <velmora_xfdf/xfdf.hpp>

namespace {

using velmora_doc::Document;
using velmora_testing::PdfBuilder;
using namespace velmora_xfdf;

Document load(std::string_view bytes) { return Document::from_bytes(bytes).value(); }

// One page carrying the annotation dictionaries given as PDF source text.
std::string page_with_annots(const std::vector<std::string>& annots, int pages = 1) {
  PdfBuilder b;
  // The catalog and page tree get their numbers before their bodies exist: a page names the tree
  // in /Parent, and the tree names the pages in /Kids. set() fills in both bodies once the pages
  // are added.
  const int catalog = b.reserve();
  const int tree = b.reserve();
  std::string refs;
  // Each body becomes an object of its own, so /Annots holds references here. Dictionaries written
  // straight into the array need the hand-built document of
  // AnnotationsWrittenDirectlyInAnnotsAreExported.
  for (const auto& body : annots) refs += std::to_string(b.add(body)) + " 0 R ";
  std::string kids;
  // Only page 0 receives the annotations. Further pages get an empty /Annots array and serve as
  // targets for import.
  for (int i = 0; i < pages; ++i)
    kids += std::to_string(b.add("<< /Type /Page /Parent " + std::to_string(tree) +
                                 " 0 R /MediaBox [0 0 612 792] /Annots [" + (i == 0 ? refs : "") + "] >>")) +
            " 0 R ";
  b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  b.set_root(catalog);
  return b.build();
}

// The exact-text tests start with these two lines, so a change to the writer's opening has to be
// made here too.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">\n";

// Eight annotations go in and five elements come out, in page order. Nothing is written for the
// Link, for the Text whose /Rect has five numbers, or for the annotation whose /Subtype is no
// direct name. None of these makes the export fail.
TEST(Export, WritesTheRecordsLineByLine) {
  // The subtype refers to object 99, which the test never adds, so it yields no subtype name to
  // look up.
  const std::string ref_subtype = "<< /Type /Annot /Subtype 99 0 R /Rect [0 0 1 1] >>";
  // The odd arrays show what is kept. Eleven /QuadPoints numbers give one set of eight, and the
  // last three are dropped. In the FreeText the /X is passed over, and the eight numbers around it
  // form the set 1 to 8. In /InkList the unpaired 7 and the bare 5 vanish, while the empty array
  // stays as an empty gesture.
  Document doc = load(page_with_annots({
      "<< /Type /Annot /Subtype /Highlight /Rect [72 700 200.5 714] /C [1 1 0] /CA 0.5 "
      "/QuadPoints [72 714 200.5 714 72 700 200.5 700 1 2 3] /T (Ann) >>",
      "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /C [0.25 0.5 1 0] /Contents (a<b & 'c'\x01) >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>",
      ref_subtype,
      "<< /Type /Annot /Subtype /Text /Rect [0 0 1 2 3] >>",
      "<< /Type /Annot /Subtype /Text /Rect [1 2 3 4] /C [0.25 0.5 1] /Contents <FEFF00E9D83DDE00> >>",
      "<< /Type /Annot /Subtype /FreeText /Rect [1 2 3 4] /Contents <80> /QuadPoints [1 /X 2 3 4 5 6 7 8] >>",
      "<< /Type /Annot /Subtype /Ink /Rect [1 2 3 4] /Contents () /InkList [[10 20 30.5 40 7] 5 []] >>",
  }));
  auto records = extract(doc);
  ASSERT_TRUE(records.has_value()) << records.error().message();
  // The name given here becomes the href of the f element, with its case kept.
  auto text = to_xfdf(*records, "Report.PDF");
  ASSERT_TRUE(text.has_value());
  // Colour components are scaled by 255 and rounded: 0.25 gives 63.75, so 64 or 40 in hex, and 0.5
  // gives 127.5, so 128 or 80. A missing /C and one with four components both come out black, and
  // a missing /CA as opacity 1. The control character 0x01 is replaced by U+FFFD, the UTF-16 pair
  // D83D DE00 becomes the single character U+1F600, and the empty /Contents of the Ink writes no
  // contents element.
  EXPECT_EQ(*text,
            std::string(kHead) +
                "  <f href=\"Report.PDF\"/>\n"
                "  <annots>\n"
                "    <highlight page=\"0\" rect=\"72,700,200.5,714\" color=\"#FFFF00\" opacity=\"0.5\" "
                "title=\"Ann\" coords=\"72,714,200.5,714,72,700,200.5,700\">\n"
                "    </highlight>\n"
                "    <square page=\"0\" rect=\"0,0,10,10\" color=\"#000000\" opacity=\"1\">\n"
                "      <contents>a&lt;b &amp; &apos;c&apos;\uFFFD</contents>\n"
                "    </square>\n"
                "    <text page=\"0\" rect=\"1,2,3,4\" color=\"#4080FF\" opacity=\"1\">\n"
                "      <contents>\u00e9\U0001F600</contents>\n"
                "    </text>\n"
                "    <freetext page=\"0\" rect=\"1,2,3,4\" color=\"#000000\" opacity=\"1\" "
                "coords=\"1,2,3,4,5,6,7,8\">\n"
                "      <contents>\u2022</contents>\n"  // 0x80 is a bullet in PDFDocEncoding
                "    </freetext>\n"
                "    <ink page=\"0\" rect=\"1,2,3,4\" color=\"#000000\" opacity=\"1\">\n"
                "      <inklist>\n"
                "        <gesture>10,20;30.5,40</gesture>\n"
                "        <gesture></gesture>\n"
                "      </inklist>\n"
                "    </ink>\n"
                "  </annots>\n"
                "</xfdf>");
  // What is written reads back as well-formed XML.
  EXPECT_TRUE(from_xfdf(*text).has_value());
}

// Some producers write annotation dictionaries directly into Annots: the
// export sees them as the comments listing does, in the page's order.
TEST(Export, AnnotationsWrittenDirectlyInAnnotsAreExported) {
  PdfBuilder b;
  const int catalog = b.reserve(), tree = b.reserve();
  const int highlight = b.add(
      "<< /Type /Annot /Subtype /Highlight /Rect [10 10 50 20] /C [1 1 0] "
      "/QuadPoints [10 20 50 20 10 10 50 10] >>");
  // The array is an object of its own and mixes three inline dictionaries with one reference, so
  // both the indirection of /Annots and the two forms of item are exercised.
  const int annots =
      b.add("[<< /Type /Annot /Subtype /Square /Rect [100 100 200 150] /C [0 0 1] /Contents (direct) >> " +
            std::to_string(highlight) +
            " 0 R << /Type /Annot /Subtype /Link /Rect [0 0 5 5] >> "
            "<< /Type /Annot /Subtype /Text /Rect [300 300 320 320] /C [1 0 0] /Contents (note) >>]");
  const int page = b.add("<< /Type /Page /Parent " + std::to_string(tree) +
                         " 0 R /MediaBox [0 0 612 792] /Annots " + std::to_string(annots) + " 0 R >>");
  b.set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  b.set_root(catalog);
  const Document doc = load(b.build());

  const auto listed = velmora_annot::list_annotations(doc, 0).value();
  // The listing counts the Link as well, while the export below leaves it out: four listed, three
  // exported.
  ASSERT_EQ(listed.size(), 4u);
  const auto records = extract(doc).value();
  std::vector<std::string> kinds;
  for (const auto& r : records) kinds.push_back(r.kind);
  // The order is that of the array, not inline items first and referenced ones after, so
  // records[2] below is the note.
  EXPECT_EQ(kinds, (std::vector<std::string>{"square", "highlight", "text"}));
  EXPECT_EQ(records[0].contents, "direct");
  EXPECT_EQ(records[0].rect, (std::array<float, 4>{100, 100, 200, 150}));
  EXPECT_EQ(records[2].contents, "note");
}

// With no records the annots element is still written, opening and closing on separate lines.
// Passing nullopt as the name leaves out the f line.
TEST(Export, DocumentWithoutAnnotationsHasOnlyTheFrame) {
  Document doc = load(page_with_annots({}));
  auto text = to_xfdf(extract(doc).value(), std::nullopt);
  EXPECT_EQ(text.value(), std::string(kHead) + "  <annots>\n  </annots>\n</xfdf>");
}

// Whole values are written without a decimal point, and negative zero loses its sign. Whole values
// outside the signed 64-bit range stop at its ends: 1e30 prints as 2^63 - 1 and -1e30 as -2^63.
// The float nearest to 0.1 prints as 0.1, not as the longer decimal expansion of its stored value.
TEST(Export, NumberTexts) {
  const std::pair<float, std::string_view> cases[] = {{612, "612"},
                                                      {-3, "-3"},
                                                      {-0.0f, "0"},
                                                      {0.5f, "0.5"},
                                                      {72.25f, "72.25"},
                                                      {0.0001f, "0.0001"},
                                                      {1e30f, "9223372036854775807"},
                                                      {-1e30f, "-9223372036854775808"},
                                                      {std::numeric_limits<float>::infinity(), "inf"},
                                                      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
                                                      {0.1f, "0.1"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(number_text(value), text) << value;
}

TEST(Import, RejectsWhatIsNotXfdf) {
  const std::string no_root =
      "this doesn't look like an XFDF file: no <xfdf> root element \u2014 is this an FDF or a plain XML "
      "file?";
  // Empty input, XML with another root and FDF text share one error kind. The message is compared
  // for the first two alone, as the condition below selects.
  for (std::string_view text : {"", "<root><a/></root>", "%FDF-1.2\n"}) {
    auto read = from_xfdf(text);
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error().kind, XfdfErrorKind::NotXfdf);
    // empty() has to be tested first, because front() on an empty view is undefined.
    if (text.empty() || text.front() == '<') {
      EXPECT_EQ(read.error().message(), no_root);
    }
  }
  // The root is the right one here, but annots is still open when xfdf closes. The kind is again
  // NotXfdf, while the message must differ from the one about a missing root.
  auto mismatched = from_xfdf("<xfdf><annots></xfdf>");
  ASSERT_FALSE(mismatched.has_value());
  EXPECT_EQ(mismatched.error().kind, XfdfErrorKind::NotXfdf);
  EXPECT_NE(mismatched.error().message(), no_root);
}

TEST(Import, ReadsAttributesAndChildrenByTheRules) {
  // The literal is split after \xA9 because a hex escape takes in every hex digit that follows,
  // and would swallow 2345.
  auto read = from_xfdf(
      "<x:xfdf xmlns:x='http://ns.adobe.com/xfdf/'><annots>"
      "<x:highlight page=' +2 ' rect='1, 2, 3, 4' color='#ff0000' opacity='1.5' coords='1 2 3 4 5 6 7 8 9'/>"
      "<square page='x' rect='1,2,3,4' color='red' opacity='nan'><contents>a &amp; b "
      "&#65;</contents></square>"
      "<ink rect='1,2,3'><contents>lost</contents><gesture>1,2</gesture></ink>"
      "<ink rect='0 0 1 1' color='#1\xC3\xA9"
      "2345' opacity='0.25'><inklist>"
      "<gesture>1,2;3,4;5</gesture><gesture>1 2;3,4;1e99,1;&#49;,2</gesture><gesture/></inklist></ink>"
      "<text rect='0 0 1 1'><contents/>after<contents-richtext><b>rich</b> "
      "<i>text</i></contents-richtext></text>"
      "</annots></x:xfdf>");
  ASSERT_TRUE(read.has_value()) << read.error().message();
  // Five elements are read into four records: the first ink has a /Rect equivalent of three
  // numbers and is skipped together with its children.
  ASSERT_EQ(read->size(), 4u);
  // The prefixed x:highlight counts as highlight. Blanks and a plus sign around the page number
  // are accepted, opacity 1.5 is cut to 1, and nine coords give one quad with the ninth number
  // ignored.
  const auto& h = (*read)[0];
  EXPECT_EQ(h.kind, "highlight");
  EXPECT_EQ(h.page, 2u);
  EXPECT_EQ(h.rect, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(h.color, (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(h.opacity, 1.0f);
  EXPECT_EQ(h.quads.size(), 1u);
  // A bad optional attribute falls back to its default and does not cost the record: page 'x'
  // becomes 0 and colour 'red' becomes black.
  const auto& square = (*read)[1];
  EXPECT_EQ(square.page, 0u);
  EXPECT_EQ(square.color, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(square.opacity, 1.0f);  // not a finite number
  EXPECT_EQ(square.contents, "a & b A");
  const auto& ink = (*read)[2];
  // The value has seven characters, as a valid colour does, but one of them is no hex digit, so
  // the colour is black. That character takes two bytes in UTF-8, so byte and character counts
  // differ.
  EXPECT_EQ(ink.color, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(ink.opacity, 0.25f);
  EXPECT_FALSE(ink.contents.has_value());  // the skipped element's contents went nowhere
  ASSERT_EQ(ink.ink.size(), 3u);
  // The last item, 5, has no second coordinate and gives no point; the two complete pairs before
  // it stay.
  EXPECT_EQ(ink.ink[0], (std::vector<std::pair<float, float>>{{1, 2}, {3, 4}}));
  // 1e99 is no 32-bit number and the reference is dropped: "1e99,1" and ",2" give no point.
  EXPECT_EQ(ink.ink[1], (std::vector<std::pair<float, float>>{{1, 2}, {3, 4}}));
  // An empty gesture is kept as an empty stroke, so the reader's stroke count matches the gestures
  // in the text.
  EXPECT_TRUE(ink.ink[2].empty());
  // The empty contents element does not block the rich text, whose markup is dropped while the
  // blank between its parts is kept. The loose word "after" belongs to neither element and is
  // ignored.
  EXPECT_EQ((*read)[3].contents, "rich text");
}

TEST(Import, DocumentTypeDeclarationsAreNeverActedOn) {
  velmora_testing::TempDir dir;
  const auto secret = dir / "secret.txt";
  // The file really exists, so if the external entity were resolved its text would show up in the
  // contents.
  velmora_testing::write_file(secret, "TOP-SECRET");
  const std::string text =
      "<?xml version='1.0'?>\n<!DOCTYPE xfdf [\n"
      "  <!ENTITY ext SYSTEM 'file://" +
      secret.string() +
      "'>\n"
      "  <!ENTITY lol 'lol'><!ENTITY lol2 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>\n"
      "]>\n<xfdf><annots><text rect='0 0 1 1'>"
      "<contents>[&ext;][&lol2;][&undeclared;]</contents></text></annots></xfdf>";
  auto read = from_xfdf(text);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  ASSERT_EQ(read->size(), 1u);
  // The external, the nested and the undeclared reference each leave nothing between their
  // brackets, and the text around them is still read.
  EXPECT_EQ((*read)[0].contents, "[][][]");
}

// Seven records meet a document of three pages. Two are recreated: the ink on page 1 and the text
// on page 2. Four lack a usable form: the square, the highlight without coords, and the two inks
// without a single complete point. One asks for page 5, beyond the last index 2.
TEST(Import, CountsWhatItCannotRecreate) {
  Document doc = load(page_with_annots({}, 3));
  auto records = from_xfdf(
      "<xfdf><annots>"
      "<highlight page='5' rect='0 0 1 1' coords='0 1 1 1 0 0 1 0'/>"
      "<square rect='0 0 10 10'/>"
      "<highlight rect='0 0 10 10'/>"
      "<ink rect='0 0 10 10'/>"
      "<ink rect='0 0 10 10'><inklist><gesture></gesture><gesture>1;2</gesture></inklist></ink>"
      "<ink page='1' rect='0 0 10 10'><inklist><gesture/><gesture>1,1;9,9</gesture></inklist></ink>"
      "<text page='2' rect='100 100 200 140'><contents>Note</contents></text>"
      "</annots></xfdf>");
  ASSERT_TRUE(records.has_value());
  auto counts = import(doc, *records);
  ASSERT_TRUE(counts.has_value()) << counts.error().message();
  EXPECT_EQ(*counts, (ImportCounts{2, 4, 1}));
  auto back = extract(doc).value();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].kind, "ink");
  // The empty gesture beside the usable one is left out, so one stroke comes back.
  EXPECT_EQ(back[0].ink, (std::vector<std::vector<std::pair<float, float>>>{{{1, 1}, {9, 9}}}));
  // A text record is recreated as free text, so its kind changes on the way while page, rectangle
  // and contents stay.
  EXPECT_EQ(back[1].kind, "freetext");
  EXPECT_EQ(back[1].page, 2u);
  EXPECT_EQ(back[1].rect, (std::array<float, 4>{100, 100, 200, 140}));
  EXPECT_EQ(back[1].contents, "Note");
}

TEST(RoundTrip, ExportedAnnotationsComeBackInAFreshCopy) {
  // Checked first, since the last step needs qpdf and the test should stop here if it is not
  // installed.
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  namespace annot = velmora_annot;
  // Source and copy are loaded from the same bytes, so the copy starts with two pages and no
  // annotations.
  const std::string original = page_with_annots({}, 2);
  Document source = load(original);
  // One annotation for each of five kinds, over both pages. Fractional coordinates, partial
  // opacity, XML special characters and a non-ASCII letter are included because each has to
  // survive being written as text.
  const std::vector<std::pair<std::uint32_t, annot::NewAnnotation>> added = {
      {0,
       {annot::Highlight{{{72, 700, 200.5f, 714}}},
        {72, 700, 200.5f, 714},
        {1, 0.92f, 0.23f},
        0.4f,
        "hi",
        {}}},
      {0, {annot::Underline{{{72, 600, 200, 614}}}, {72, 600, 200, 614}, {0, 0, 1}, 1, std::nullopt, {}}},
      {1, {annot::StrikeOut{{{10, 10, 50, 20}}}, {10, 10, 50, 20}, {1, 0, 0}, 0.75f, "x < y & 'z'", {}}},
      {1, {annot::Ink{{{{10, 10}, {20, 30.5f}}}}, {8, 8, 22, 32}, {0.2f, 0.4f, 0.6f}, 1, std::nullopt, {}}},
      {0, {annot::FreeText{"Caf\u00e9 note", 11}, {100, 500, 200, 540}, {1, 0, 0}, 1, std::nullopt, {}}},
  };
  for (const auto& [page, a] : added) ASSERT_TRUE(annot::add_annotation(source, page, a).has_value());
  const auto exported = extract(source).value();
  ASSERT_EQ(exported.size(), added.size());
  const std::string text = to_xfdf(exported, "source.pdf").value();

  Document copy = load(original);
  auto counts = import(copy, from_xfdf(text).value());
  ASSERT_TRUE(counts.has_value()) << counts.error().message();
  // Each of the five must be recreated, with both other counts at zero.
  EXPECT_EQ(*counts, (ImportCounts{added.size(), 0, 0}));
  const auto back = extract(copy).value();
  ASSERT_EQ(back.size(), exported.size());
  // Both lists come from extract(), so equal indices mean the same annotation. The list added is
  // not compared item by item, as it returns to page 0 after page 1.
  for (std::size_t i = 0; i < back.size(); ++i) {
    SCOPED_TRACE(exported[i].kind);
    EXPECT_EQ(back[i].kind, exported[i].kind);
    EXPECT_EQ(back[i].page, exported[i].page);
    EXPECT_EQ(back[i].rect, exported[i].rect);
    // Colours pass through two hex digits a component, which costs up to half a step of 1/255. For
    // example 0.92 becomes 235, which reads back as about 0.9216.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[i].color[c], exported[i].color[c], 0.5f / 255);
    EXPECT_NEAR(back[i].opacity, exported[i].opacity, 1e-6);
    EXPECT_EQ(back[i].contents, exported[i].contents);
    EXPECT_EQ(back[i].quads.size(), exported[i].quads.size());
    EXPECT_EQ(back[i].ink, exported[i].ink);
  }
  // The free-text colour is the same once more exported, not tinted twice.
  EXPECT_EQ(to_xfdf(back, "source.pdf").value(), text);

  velmora_testing::TempDir dir;
  auto saved = copy.save_incremental();
  ASSERT_TRUE(saved.has_value());
  velmora_testing::write_file(dir / "copy.pdf", saved->view());
  // An empty result is the passing one; the saved file holds the original bytes' document plus the
  // imported annotations.
  EXPECT_EQ(velmora_testing::qpdf_check(dir / "copy.pdf"), "");
}

}  // namespace
