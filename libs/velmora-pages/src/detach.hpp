#pragma once
// Cutting the ties that would keep pages a new document leaves out reachable,
// so that nothing of them is written.

#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include <pdfobj/graph.hpp>

namespace velmora_pages::detail {

// What the pages of a document hold, read once however many new documents
// are taken from it: its distinct pages, every annotation they carry, and
// how many of them list each XObject among their resources.
struct SourcePages {
  SourcePages(const pdfobj::Graph& graph, const std::vector<pdfobj::ObjectId>& all_pages);

  std::set<pdfobj::ObjectId> pages;
  std::set<pdfobj::ObjectId> annotations;
  std::map<pdfobj::ObjectId, std::size_t> xobject_listings;
};

// `source` tells the document's pages as they were read, `kept_pages` those the new document
// keeps (already linked into its page tree). Drops link annotations, named
// destinations and an open action that lead to a left-out page, prunes the
// structure tree, gives kept pages that share XObject resources with left-out
// pages only the XObjects they draw, and finally removes every reference
// still leading to a left-out page or to an annotation only they carried.
void detach_dropped_pages(pdfobj::Graph& graph, const SourcePages& source,
                          const std::vector<pdfobj::ObjectId>& kept_pages);

}  // namespace velmora_pages::detail
