/*
 * Builds small PDFs for the tests and checks the files that the document model writes. A fixture
 * usually goes from a builder through `load` into a Document, and `expect_saves` then saves copies
 * of it in both ways and passes the bytes to `expect_readable`. Helpers that return a value throw
 * on bad input, while the void check uses gtest assertions and can stop early. `update_objects`
 * reads the appended bytes as text, independently of the object reader.
 */
#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include <velmora_testing/testing.hpp>

#include "pdfium_check.hpp"

namespace velmora_doc {
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Box.
void PrintTo(const Box& box, std::ostream* os) {
  *os << "[" << box.x0 << " " << box.y0 << " " << box.x1 << " " << box.y1 << "]";
}
}  // namespace velmora_doc

namespace doc_test {

Document load(std::string_view bytes) {
  auto doc = Document::from_bytes(bytes);
  if (!doc) throw std::runtime_error("fixture does not load: " + doc.error().message());
  return std::move(*doc);
}

void expect_readable(const pdfobj::SharedBytes& bytes, std::uint32_t pages) {
  auto reloaded = Document::from_bytes(bytes.span());
  ASSERT_TRUE(reloaded) << reloaded.error().message();
  // A document without pages gives an error for its page count instead of 0, whereas PDFium below
  // is expected to report 0.
  if (pages == 0) {
    EXPECT_FALSE(reloaded->page_count());
  } else {
    auto count = reloaded->page_count();
    ASSERT_TRUE(count) << count.error().message();
    EXPECT_EQ(*count, pages);
  }

  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "out.pdf", text(bytes));
  EXPECT_EQ(velmora_testing::qpdf_check(dir / "out.pdf"), "");

  auto pdfium = pdfium_page_count(bytes.span());
  ASSERT_TRUE(pdfium) << pdfium.error();
  EXPECT_EQ(*pdfium, static_cast<int>(pages));
}

Document expect_saves(const Document& doc, std::uint32_t pages) {
  // Saving changes a document's base, and a full save also prunes it, so each save works on its
  // own copy and the caller's document stays as it was.
  Document incremental = doc;
  auto update = incremental.save_incremental();
  EXPECT_TRUE(update) << update.error().message();
  if (update) {
    SCOPED_TRACE("incremental update");
    expect_readable(*update, pages);
  }
  Document full = doc;
  auto rewrite = full.save_full();
  // Unlike the update, the rewrite is needed for the return value, so its failure cannot just be
  // recorded.
  if (!rewrite) throw std::runtime_error("full save failed: " + rewrite.error().message());
  SCOPED_TRACE("full rewrite");
  expect_readable(*rewrite, pages);
  return load(*rewrite);
}

std::set<ObjectId> update_objects(const pdfobj::SharedBytes& bytes, std::size_t base_size) {
  std::string tail(bytes.view().substr(base_size));
  std::set<ObjectId> ids;
  // A header must begin the tail or follow a line break: "\n8 0 obj" gives (8, 0), while "endobj"
  // has no numbers before it and is skipped.
  static const std::regex header(R"((?:^|[\r\n])(\d+) (\d+) obj\b)");
  for (auto it = std::sregex_iterator(tail.begin(), tail.end(), header); it != std::sregex_iterator(); ++it) {
    ids.insert(ObjectId{static_cast<std::uint32_t>(std::stoul((*it)[1])),
                        static_cast<std::uint16_t>(std::stoul((*it)[2]))});
  }
  return ids;
}

pdfobj::Dictionary dict(const Document& doc, ObjectId id) {
  auto d = doc.dictionary(id);
  if (!d) throw std::runtime_error(d.error().message());
  return **d;
}

ObjectId page_id(const Document& doc, std::uint32_t index) {
  auto ids = doc.page_ids();
  if (index >= ids.size()) throw std::runtime_error("no such page");
  return ids[index];
}

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace doc_test

namespace doc_test {

std::string one_page_pdf(std::string_view page_entries, std::string_view root_entries) {
  return nested_pdf(0, page_entries, root_entries);
}

std::string nested_pdf(int levels, std::string_view page_entries, std::string_view root_entries) {
  velmora_testing::PdfBuilder b;
  int catalog = b.reserve();
  int root = b.reserve();
  // The order of reservation fixes the ids: with two levels the root is 2, the chain 3 and 4, the
  // page 5 and the content 6.
  std::vector<int> chain;
  for (int i = 0; i < levels; ++i) chain.push_back(b.reserve());
  int page = b.reserve();
  int content = b.add_stream("", "");
  b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R >>");
  int parent = root;
  std::vector<int> nodes{root};
  for (int node : chain) nodes.push_back(node);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Each node has one kid, the next node or finally the page. With two levels, 2 points to 3, 3
    // to 4 and 4 to page 5, so /Count is 1 throughout.
    int kid = i + 1 < nodes.size() ? nodes[i + 1] : page;
    std::string body = "<< /Type /Pages /Kids [" + std::to_string(kid) + " 0 R] /Count 1";
    if (i > 0) body += " /Parent " + std::to_string(nodes[i - 1]) + " 0 R";
    if (i == 0 && !root_entries.empty()) body += " " + std::string(root_entries);
    b.set(nodes[i], body + " >>");
    parent = nodes[i];
  }
  b.set(page, "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /Contents " +
                  std::to_string(content) + " 0 R " + std::string(page_entries) + " >>");
  b.set_root(catalog);
  return b.build();
}

}  // namespace doc_test
