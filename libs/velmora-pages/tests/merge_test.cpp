// Merging, checked with qpdf and poppler.

#include <fmt/format.h>

#include <velmora_json/json.hpp>
#include <velmora_pages/merge.hpp>

#include "support.hpp"

namespace {

using namespace pages_test;
using pdfobj::Object;
using velmora_testing::PdfBuilder;
using velmora_testing::TempDir;

// Builds small PDFs in memory with PdfBuilder, merges them and examines the result in two ways. A
// copy saved to the temporary directory goes to the external qpdf and poppler programs, while the
// same bytes are loaded into an object graph whose dictionaries are followed from the trailer. The
// sources differ on purpose in page size, font, catalog entries or names, so an assertion can tell
// which source a value came from. Order matters: some expectations name the first source, others
// the last.
class Merge : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so a machine without the external
  // programs reports that once instead of failing at each call.
  void SetUp() override { ASSERT_TRUE(readers_installed()); }

  // A failed merge is recorded but doesn't end the test: the caller gets empty bytes and goes on.
  // The error is read only on failure, because the macro evaluates the streamed message only then.
  Bytes merged(const std::vector<Bytes>& sources) {
    auto out = velmora_pages::merge(sources);
    EXPECT_TRUE(out) << out.error().message();
    return out.value_or(Bytes{});
  }

  TempDir dir;
};

// Letter pages that hold their own size, with Helvetica, and an information dictionary.
Bytes letter(int pages) {
  PdfBuilder b;
  // Reserved before anything is written, since each page names the tree as its parent while the
  // tree's Kids and Count are known only after the loop.
  const int catalog = b.reserve(), tree = b.reserve();
  const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    const int content = b.add_stream("", fmt::format("BT /F1 24 Tf 72 700 Td (Letter {}) Tj ET", i + 1));
    kids += fmt::format("{} 0 R ",
                        b.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] "
                                          "/Resources << /Font << /F1 {} 0 R >> >> /Contents {} 0 R >>",
                                          tree, font, content)));
  }
  const int outline = b.add("<< /Type /Outlines /Count 0 >>");
  // Outlines and SinglePage mark this catalog, so a test can see whether it or a later source's
  // catalog was kept.
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R /Outlines {} 0 R /PageLayout /SinglePage >>",
                             tree, outline));
  b.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
  b.set_root(catalog);
  // Title and Author are expected to outlive a merge when this source comes first; Producer is
  // expected to go and ModDate to be replaced.
  b.set_info(b.add(
      "<< /Title (First title) /Author (First author) /Producer (Someone) /ModDate (D:19990101000000Z) >>"));
  return to_bytes(b.build());
}

// A4 pages that inherit their size and a Courier font named F1 from the root.
Bytes a4_inherited() {
  PdfBuilder b;
  const int catalog = b.reserve(), tree = b.reserve();
  const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  const int content = b.add_stream("", "BT /F1 24 Tf 72 700 Td (Courier words) Tj ET");
  // The page has neither MediaBox nor Resources. Moved under another root without them, it would
  // lose its size and its font.
  const int page = b.add(fmt::format("<< /Type /Page /Parent {} 0 R /Contents {} 0 R >>", tree, content));
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R /PageLayout /TwoColumnLeft >>", tree));
  b.set(tree, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 /MediaBox [0 0 595 842] "
                          "/Resources << /Font << /F1 {} 0 R >> >> >>",
                          page, font));
  b.set_root(catalog);
  b.set_info(b.add("<< /Title (Second title) >>"));
  return to_bytes(b.build());
}

// One page with a text field named `name` holding `value`; `form_extra` goes
// into the form dictionary.
Bytes form(std::string_view name, std::string_view value, std::string_view da,
           std::string_view form_extra = "") {
  PdfBuilder b;
  // The page is reserved as well because it and the field refer to each other, through /Annots and
  // /P.
  const int catalog = b.reserve(), tree = b.reserve(), page = b.reserve();
  const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int appearance =
      b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "0 0 1 rg 0 0 100 20 re f");
  // The field has no /DA of its own and depends on the one in the form dictionary, which lets a
  // test see what happens when two forms disagree.
  const int field =
      b.add(fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T ({}) /V ({}) /Rect [72 700 172 720] "
                        "/P {} 0 R /AP << /N {} 0 R >> >>",
                        name, value, page, appearance));
  b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R /AcroForm << /Fields [{} 0 R] /DA ({}) "
                             "/DR << /Font << /Helv {} 0 R >> >> {} >> >>",
                             tree, field, da, font, form_extra));
  b.set(tree, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", page));
  b.set(page, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Annots [{} 0 R] >>", tree,
                          field));
  b.set_root(catalog);
  return to_bytes(b.build());
}

TEST_F(Merge, PagesKeepTheirSizesAndFonts) {
  // Both sources call their font F1, so resources joined by name alone would show one source's
  // text in the other's font.
  const Bytes out = merged({letter(1), a4_inherited()});
  auto path = save(dir, "merged.pdf", out);
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");
  EXPECT_EQ(page_sizes(path, 1, 2),
            (std::vector<std::string>{"612 x 792 pts (letter)", "595 x 842 pts (A4)"}));
  EXPECT_NE(velmora_testing::pdftotext(path).find("Courier words"), std::string::npos);

  auto graph = load(out);
  EXPECT_EQ(graph.version(), "1.5");
  auto pages = kids(graph);
  ASSERT_EQ(pages.size(), 2u);
  const auto& second = dict(graph, Object(pages[1]));
  // Each dict() call resolves a reference or takes a direct dictionary, so this path holds however
  // the merge stores the resources. It starts at the page itself, where the inherited entries must
  // now be.
  const auto& font = dict(graph, *dict(graph, *dict(graph, *second.get("Resources")).get("Font")).get("F1"));
  EXPECT_EQ(*font.get_name("BaseFont"), "Courier");
  const auto& root = dict(graph, *catalog(graph).get("Pages"));
  // A size or font left on the shared root would be inherited by pages of other sources that lack
  // their own.
  EXPECT_FALSE(root.contains("MediaBox"));
  EXPECT_FALSE(root.contains("Resources"));
}

TEST_F(Merge, CatalogOfTheLastDescriptionOfTheFirst) {
  // Two Letter pages and one A4 page, so the flat tree must list three kids.
  const Bytes out = merged({letter(2), a4_inherited()});
  auto graph = load(out);
  const auto& cat = catalog(graph);
  EXPECT_EQ(*cat.get_name("PageLayout"), "TwoColumnLeft");
  EXPECT_FALSE(cat.contains("Outlines"));
  const auto& info = dict(graph, *graph.trailer().get("Info"));
  EXPECT_EQ(info.get("Title")->as_string().bytes, "First title");
  EXPECT_EQ(info.get("Author")->as_string().bytes, "First author");
  EXPECT_FALSE(info.contains("Producer"));
  // The new date depends on the clock, so only its difference from the source's date and its
  // length are checked: "D:", fourteen digits and "Z" make 17 characters.
  EXPECT_NE(info.get("ModDate")->as_string().bytes, "D:19990101000000Z");
  EXPECT_EQ(info.get("ModDate")->as_string().bytes.size(), std::string("D:20240101000000Z").size());
  EXPECT_EQ(kids(graph).size(), 3u);
  // Objects are numbered from 1 without gaps, the information dictionary last.
  std::uint32_t expected = 1;
  for (auto [id, object] : graph) EXPECT_EQ(id.num, expected++);
  // After the loop expected is one past the highest number: with 12 objects it ends at 13, and
  // Info must be object 12.
  EXPECT_EQ(graph.trailer().get("Info")->as_ref().num, expected - 1);

  velmora_pages::Description d;
  d.entries.set("Title", pdfobj::literal("T"));
  // A given time makes the exact text testable: 86400 seconds is one day after the epoch, hence 2
  // January 1970. The description itself sets no ModDate, so info_at supplies it.
  EXPECT_EQ(d.info_at(86400).get("ModDate")->as_string().bytes, "D:19700102000000Z");
}

TEST_F(Merge, FormsOfEverySourceStayFields) {
  // The two forms clash in field name and default appearance, and each brings one form-level entry
  // the other lacks.
  const Bytes out =
      merged({form("name", "first value", "/Helv 0 Tf 0 g", "/NeedAppearances true"),
              form("name", "second", "/Helv 12 Tf 1 0 0 rg", "/XFA [(template) (<template/>)]")});
  auto path = save(dir, "forms.pdf", out);
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");
  auto run = velmora_testing::run_program({"qpdf", "--json=2", "--json-key=acroform", path.string()});
  auto json = velmora_json::parse(run.out);
  ASSERT_TRUE(json) << run.out << run.err;
  std::vector<std::string> names;
  for (const auto& field : (*json)["acroform"]["fields"]) names.push_back(field["fullname"]);
  // PDF treats fields with the same full name as one field with one value, so the second must be
  // renamed or "first value" and "second" would collide.
  EXPECT_EQ(names, (std::vector<std::string>{"name", "name_2"}));

  // The first source's field keeps its own default appearance.
  auto graph = load(out);
  const auto& acroform = dict(graph, *catalog(graph).get("AcroForm"));
  // The form-level default comes from the last source. Without its own copy the first field would
  // turn from black, automatically sized text into red 12 point text.
  EXPECT_EQ(acroform.get("DA")->as_string().bytes, "/Helv 12 Tf 1 0 0 rg");
  const auto& first = dict(graph, (*acroform.get_array("Fields"))[0]);
  EXPECT_EQ(first.get("DA")->as_string().bytes, "/Helv 0 Tf 0 g");
  // A form that asked for its appearances to be made still asks; one source's
  // XFA description would hide the other's fields.
  const pdfobj::Object* need_appearances = acroform.get("NeedAppearances");
  ASSERT_NE(need_appearances, nullptr);
  EXPECT_EQ(*need_appearances, pdfobj::Object(true));
  EXPECT_FALSE(acroform.contains("XFA"));
}

TEST_F(Merge, NamedLinksLeadWhereTheyLedBefore) {
  // Source 1: a link on page 1 to the name "target", its page 2. Source 2 names
  // "target" too, for its own page.
  auto with_target = [](int pages, int target, bool link) {
    PdfBuilder b;
    const int catalog = b.reserve(), tree = b.reserve();
    std::vector<int> page_ids;
    // Page numbers are fixed first so that the name entry can point at its target before the pages
    // are written.
    for (int i = 0; i < pages; ++i) page_ids.push_back(b.reserve());
    const int annot =
        b.add("<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /A << /S /GoTo /D (target) >> >>");
    // target is a zero-based index into page_ids, so 1 means the second page.
    const int names = b.add(fmt::format("<< /Names [(target) [{} 0 R /XYZ 0 0 0]] >>", page_ids[target]));
    std::string kids;
    for (int i = 0; i < pages; ++i) {
      b.set(page_ids[i], fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 200 200]{} >>", tree,
                                     link && i == 0 ? fmt::format(" /Annots [{} 0 R]", annot) : ""));
      kids += fmt::format("{} 0 R ", page_ids[i]);
    }
    b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R /Names << /Dests {} 0 R >> >>", tree, names));
    b.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
    b.set_root(catalog);
    return to_bytes(b.build());
  };
  const Bytes out = merged({with_target(2, 1, true), with_target(1, 0, false)});
  EXPECT_EQ(velmora_testing::qpdf_check(save(dir, "links.pdf", out)), "");
  auto graph = load(out);
  auto pages = kids(graph);
  ASSERT_EQ(pages.size(), 3u);
  const auto& link = dict(graph, (*dict(graph, Object(pages[0])).get_array("Annots"))[0]);
  // The destination is read as an array, so the link must no longer go through the name. Looking
  // up "target" among the merged names could lead to pages[2], the second source's page, instead
  // of pages[1].
  const auto& dest = *dict(graph, *link.get("A")).get_array("D");
  EXPECT_EQ(dest[0].as_ref(), pages[1]);
}

TEST_F(Merge, HiddenLayersAndPageLabelsSurvive) {
  // A hidden layer is one listed under /OFF of the default configuration; labels is placed in the
  // catalog as given.
  auto layered = [](bool hidden, std::string_view labels) {
    PdfBuilder b;
    const int catalog = b.reserve(), tree = b.reserve(), page = b.reserve();
    const int group = b.add("<< /Type /OCG /Name (Layer) >>");
    b.set(catalog,
          fmt::format("<< /Type /Catalog /Pages {} 0 R /OCProperties << /OCGs [{} 0 R] /D << /OFF [{}] >> >> "
                      "{} >>",
                      tree, group, hidden ? fmt::format("{} 0 R", group) : "", labels));
    b.set(tree, fmt::format("<< /Type /Pages /Kids [{0} 0 R] /Count 1 >>", page));
    b.set(page, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 200 200] >>", tree));
    b.set_root(catalog);
    return to_bytes(b.build());
  };
  const Bytes out = merged({layered(true, "/PageLabels << /Nums [0 << /S /r >>] >>"), layered(false, "")});
  EXPECT_EQ(velmora_testing::qpdf_check(save(dir, "layers.pdf", out)), "");
  auto graph = load(out);
  const auto& cat = catalog(graph);
  const auto& props = dict(graph, *cat.get("OCProperties"));
  ASSERT_EQ(props.get_array("OCGs")->size(), 2u);
  const auto& off = *dict(graph, *props.get("D")).get_array("OFF");
  ASSERT_EQ(off.size(), 1u);
  // The hidden entry must be the same reference as the first group, since only the first source
  // hid its layer.
  EXPECT_EQ(off[0], (*props.get_array("OCGs"))[0]);
  const auto& nums = *dict(graph, *cat.get("PageLabels")).get_array("Nums");
  // Nums alternates a zero-based start page with a label dictionary, so four entries are two
  // ranges.
  ASSERT_EQ(nums.size(), 4u);
  EXPECT_EQ(nums[0].as_int(), 0);
  EXPECT_EQ(*dict(graph, nums[1]).get_name("S"), "r");
  EXPECT_EQ(nums[2].as_int(), 1);
  // The second source has no labels, yet needs a decimal range of its own from page index 1.
  // Otherwise the roman range would run on and label its page "ii".
  EXPECT_EQ(*dict(graph, nums[3]).get_name("S"), "D");
}

TEST_F(Merge, OneSourceAndErrors) {
  const Bytes out = merged({letter(2)});
  auto path = save(dir, "one.pdf", out);
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");
  EXPECT_EQ(load(out).version(), "1.5");
  EXPECT_EQ(page_sizes(path, 1, 2).size(), 2u);

  EXPECT_EQ(velmora_pages::merge({}).error().message(), "merge requires at least one source document");
  // The first source is good and the second has only a header, so one unreadable source fails the
  // whole merge.
  const std::vector<Bytes> broken{letter(1), to_bytes("%PDF-1.4 nothing here")};
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
  // loader's own wording open.
  EXPECT_EQ(velmora_pages::merge(broken).error().message().rfind("failed to load PDF: ", 0), 0u);
}

}  // namespace
