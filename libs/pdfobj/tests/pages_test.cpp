// Mending page trees that PDFium reads past, as every whole save does.
#include <gtest/gtest.h>

#include <pdfobj/pages.hpp>
#include <pdfobj/reader.hpp>
#include <pdfobj/writer.hpp>

#include "pdfobj_fixtures.hpp"

namespace {

using namespace pdfobj;
using pdfobj_test::load_ok;
using velmora_testing::PdfBuilder;

// The pages reached from the trailer's Root by /Type, depth first.
std::vector<ObjectId> typed_pages(const Graph& g) {
  std::vector<ObjectId> out;
  // A Root that does not lead to a dictionary, or a catalog whose Pages is not a reference, gives
  // an empty list. The trailer itself must have a Root entry.
  const Dictionary* catalog = g.resolve(*g.trailer().get("Root")).if_dict();
  if (!catalog || !catalog->get_ref("Pages")) return out;
  std::vector<ObjectId> stack{*catalog->get_ref("Pages")};
  while (!stack.empty()) {
    ObjectId id = stack.back();
    stack.pop_back();
    // The walk relies on the shape a mended tree has: each id is stored, each kid is a reference,
    // and a node not typed Page has a Kids array.
    const Dictionary& d = g.find(id)->as_dict();
    if (d.get_name("Type") && *d.get_name("Type") == "Page") {
      out.push_back(id);
      continue;
    }
    const Array& kids = *d.get_array("Kids");
    // The kids are pushed in reverse because the stack hands back the last one first: for [3 4], 4
    // is pushed before 3 and page 3 is visited first.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(it->as_ref());
  }
  return out;
}

TEST(PageTreeMend, WholeSavesKeepEveryPagePdfiumReads) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;  // object i + 1
    const char* trailer;
    std::size_t pages;
  };
  // Each case must come out with one proper catalog and tree, whatever was wrong going in. Kids
  // written as direct dictionaries have to become objects of their own, as typed_pages follows
  // only references. Where Root names the wrong object or one that is not there, a catalog has to
  // be found or made.
  const Case cases[] = {
      {"direct kids",
       {"<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [<< /Type /Page /MediaBox [0 0 10 10] >> << /MediaBox [0 0 20 20] >>] /Count "
        "2 >>"},
       "/Root 1 0 R",
       2},
      {"untyped nodes",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Kids [3 0 R] /Count 1 >>", "<< /Kids [4 0 R] >>",
        "<< /Parent 3 0 R /MediaBox [0 0 10 10] >>"},
       "/Root 1 0 R",
       1},
      {"Pages names a page", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Page >>"}, "/Root 1 0 R", 1},
      {"Root names the Info dictionary",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R >>", "<< /Title (info) >>"},
       "/Root 4 0 R /Info 4 0 R",
       1},
      {"no catalog at all",
       {"<< /Type /Pages /Kids [2 0 R] /Count 1 >>", "<< /Type /Page /Parent 1 0 R >>", "<< /Title (x) >>"},
       "/Root 9 0 R /Info 3 0 R",
       1},
      // PDFium reads a node by its Kids, whatever its Type says.
      {"a leaf typed as a node",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Pages /Parent 2 0 R >>", "<< /Type /Pagex /Parent 2 0 R >>"},
       "/Root 1 0 R",
       2},
      {"a node typed as a page",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /Kids [4 0 R] >>", "<< /Type /Page /Parent 3 0 R >>"},
       "/Root 1 0 R",
       1},
      {"a tree without pages, pages elsewhere",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", "<< /Type /Page >>",
        "<< /Type /Page >>"},
       "/Root 1 0 R",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < c.objects.size(); ++i) {
      // The offset is noted just before the object is appended, so the table written below points
      // exactly at its header.
      offsets.push_back(file.size());
      file += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, c.objects[i]);
    }
    std::size_t xref = file.size();
    // The count is one more than the number of objects because entry 0, the head of the free list,
    // is listed too. Each entry is exactly 20 bytes long, the trailing space included, as the
    // classic table format requires.
    file += fmt::format("xref\n0 {}\n0000000000 65535 f \n", c.objects.size() + 1);
    for (std::size_t o : offsets) file += fmt::format("{:010} 00000 n \n", o);
    file += fmt::format("trailer\n<< /Size {} {} >>\nstartxref\n{}\n%%EOF\n", c.objects.size() + 1, c.trailer,
                        xref);

    Graph g = load_ok(file);
    auto out = save_full(g);
    ASSERT_TRUE(out) << out.error().message();
    // The saved bytes are loaded afresh, so the checks see what was written and not the graph in
    // memory. That load must succeed without repair, or a broken table could be hidden by the
    // reader's own mending.
    Graph again = load_ok(pdfobj_test::text(*out));
    EXPECT_FALSE(again.repaired());
    EXPECT_EQ(typed_pages(again).size(), c.pages);
    const Dictionary& root = again.resolve(*again.trailer().get("Root")).as_dict();
    EXPECT_TRUE(root.get("Type")->is_name("Catalog"));
    const Dictionary& tree = again.resolve(*root.get("Pages")).as_dict();
    // Count at the top of the tree must be the number of pages below it, so a stale or missing
    // Count in the input has to be corrected.
    EXPECT_EQ(tree.get_int("Count"), static_cast<Integer>(c.pages));
  }
}

TEST(PageTreeMend, ASoundTreeIsLeftAsItIs) {
  Graph g = load_ok(velmora_testing::make_numbered_pdf(3));
  // The copy shares its objects with the original, which gives the checks below a state to compare
  // against.
  Graph before = g;
  EXPECT_FALSE(mend_page_tree(g));
  EXPECT_TRUE(changed_objects(g, before).empty());
  // This is stricter than the comparison of values above: an object fetched for writing and left
  // equal would pass there but no longer be shared. The trailer is compared separately, as it is
  // not one of the numbered objects.
  for (auto [id, object] : before) EXPECT_TRUE(g.shares_with(before, id)) << "nothing was even copied";
  EXPECT_EQ(g.trailer(), before.trailer());
}

}  // namespace
