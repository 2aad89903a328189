// The outline and link destinations. Hostile structures (cycles, deep
// nesting, huge outlines, broken references) never fail these reads; they
// only cut the result short.

#include <map>
#include <set>

#include <pdfobj/reader.hpp>
#include <velmora_utf/utf.hpp>

#include "internal.hpp"
#include "utf8.hpp"
#include "velmora_doc/document.hpp"
#include "velmora_doc/page_tree.hpp"

namespace velmora_doc {

using pdfobj::Array;
using pdfobj::Dictionary;
using pdfobj::Object;

namespace {

// Depth starts at 0 and the check is `depth > 31`, so 32 levels of items are read.
constexpr int kMaxOutlineDepth = 31;
// One budget for the whole outline, shared by its levels, not a limit per list.
constexpr std::uint32_t kMaxOutlineItems = 20000;
// Bounds names that lead to other names. Depth starts at 0, so up to four names in a row are
// followed and the array may be found at depth 4. A name that leads back to itself ends here.
constexpr int kMaxDestinationDepth = 4;

// Low limit: a string's bytes, else the empty sequence; high limit: a string's
// bytes, else the single byte 0xFF.
std::string limit_bytes(const Object& o, bool high) {
  if (o.is_string()) return o.as_string().bytes;
  return high ? std::string("\xFF") : std::string();
}

}  // namespace

// Page object id -> page index; a page listed twice maps to its later index.
struct Document::PageMap {
  std::map<ObjectId, std::uint32_t> index;
  // Length of the page list, with repeated pages counted each time, so it can be larger than
  // index.size(). It bounds destinations given as page numbers.
  std::uint32_t count = 0;
};

Document::PageMap Document::page_map() const {
  PageMap map;
  std::vector<ObjectId> pages = page_ids();
  map.count = static_cast<std::uint32_t>(pages.size());
  for (std::uint32_t i = 0; i < pages.size(); ++i) map.index[pages[i]] = i;
  return map;
}

// A reference is followed first; a value that is not a string gives empty text, not an error.
std::string Document::decode_pdf_text(const Object& o) const {
  const Object& value = resolve(o);
  if (!value.is_string()) return {};
  return pdfobj::decode_text_string(value.as_string().bytes);
}

DocResult<std::vector<OutlineItem>> Document::outline() const {
  const Dictionary* cat = catalog();
  if (!cat) return std::vector<OutlineItem>{};
  auto outlines_id = cat->get_ref("Outlines");
  if (!outlines_id) return std::vector<OutlineItem>{};
  auto outlines = edited_graph_.lookup(*outlines_id);
  if (!outlines || !(*outlines)->is_dict()) return std::vector<OutlineItem>{};
  auto first = (*outlines)->as_dict().get_ref("First");
  if (!first) return std::vector<OutlineItem>{};
  // Built once and passed down, because building it needs the whole page list and each item looks
  // up a destination.
  PageMap pages = page_map();
  std::set<ObjectId> visited;
  std::uint32_t budget = kMaxOutlineItems;
  return walk_outline(*first, 0, visited, budget, pages);
}

// Follows the Next links of one sibling list in a loop and recurses only for children, so a long
// flat list does not deepen the call stack. `visited` and `budget` are shared by reference across
// the recursion; what one branch spends is gone for the items after it.
std::vector<OutlineItem> Document::walk_outline(ObjectId item, int depth, std::set<ObjectId>& visited,
                                                std::uint32_t& budget, const PageMap& pages) const {
  std::vector<OutlineItem> items;
  if (depth > kMaxOutlineDepth || budget == 0) return items;
  ObjectId current = item;
  while (true) {
    // The set covers the whole outline, not just this list. An item reached a second time, through
    // Next or First, ends the list at that point, and the items gathered so far are kept.
    if (!visited.insert(current).second) break;
    // Cannot wrap below zero: the budget is tested on entry and again before each step to Next,
    // after the children have spent their share. Items that turn out to be unreadable are charged
    // as well.
    --budget;
    auto stored = edited_graph_.lookup(current);
    if (!stored || !(*stored)->is_dict()) break;
    const Dictionary& d = (*stored)->as_dict();
    OutlineItem entry;
    // Children first, so the item budget is spent in depth-first order.
    if (auto first = d.get_ref("First"))
      entry.children = walk_outline(*first, depth + 1, visited, budget, pages);
    if (const Object* title = d.get("Title")) entry.title = decode_pdf_text(*title);
    entry.page = destination_page(d, pages);
    items.push_back(std::move(entry));
    auto next = d.get_ref("Next");
    if (!next || budget == 0) break;
    current = *next;
  }
  return items;
}

std::optional<std::uint32_t> Document::destination_page(const Dictionary& d, const PageMap& pages) const {
  // Dest takes precedence over A: once it is present its result is final, even when it leads to no
  // page.
  if (const Object* dest = d.get("Dest")) return destination_array_page(*dest, pages, 0);
  const Object* action_entry = d.get("A");
  if (!action_entry) return std::nullopt;
  const Dictionary* action = resolve(*action_entry).if_dict();
  if (!action) return std::nullopt;
  const std::string* s = action->get_name("S");
  const Object* target = action->get("D");
  // Only GoTo actions lead to a page of this document; other action types give no page.
  if (!s || *s != "GoTo" || !target) return std::nullopt;
  return destination_array_page(*target, pages, 0);
}

// Turns a destination into a page index. An array is answered directly from its first element; a
// name or string is looked up with named_destination and the result goes through this method
// again, one level deeper.
std::optional<std::uint32_t> Document::destination_array_page(const Object& dest, const PageMap& pages,
                                                              int depth) const {
  if (depth > kMaxDestinationDepth) return std::nullopt;
  const Object& value = resolve(dest);
  if (const Array* a = value.if_array()) {
    if (a->empty()) return std::nullopt;
    const Object& first = a->front();
    // The reference is used as it stands, not resolved, because the map is keyed by the page's
    // object id.
    if (first.is_ref()) {
      auto found = pages.index.find(first.as_ref());
      if (found == pages.index.end()) return std::nullopt;
      return found->second;
    }
    // A page number instead of a page object (as remote go-to actions give):
    // only a page the document has.
    if (first.is_int() && first.as_int() >= 0 && first.as_int() < pages.count) {
      return static_cast<std::uint32_t>(first.as_int());
    }
    return std::nullopt;
  }
  std::optional<Object> named;
  if (value.is_name()) named = named_destination(value.as_name());
  if (value.is_string()) named = named_destination(value.as_string().bytes);
  if (!named) return std::nullopt;
  return destination_array_page(*named, pages, depth + 1);
}

// Searches two places in order: the dictionary under the catalog's Dests, then the name tree under
// Names. A name missing from the first still gets its chance in the second. Names and strings are
// treated alike, since the caller passes both as bytes.
std::optional<Object> Document::named_destination(std::string_view name) const {
  const Dictionary* cat = catalog();
  if (!cat) return std::nullopt;
  if (const Object* dests_entry = cat->get("Dests")) {
    if (const Dictionary* dests = resolve(*dests_entry).if_dict()) {
      if (const Object* entry = dests->get(name)) return unwrap_destination(*entry);
    }
  }
  const Object* names_entry = cat->get("Names");
  if (!names_entry) return std::nullopt;
  const Dictionary* names = resolve(*names_entry).if_dict();
  if (!names) return std::nullopt;
  const Object* tree = names->get("Dests");
  if (!tree) return std::nullopt;
  auto found = search_name_tree(*tree, name, 0);
  if (!found) return std::nullopt;
  return unwrap_destination(*found);
}

// A named destination may be stored as the destination itself or as a dictionary holding it under
// D. Both forms are reduced to the destination value here, so destination_array_page needs to know
// only one.
Object Document::unwrap_destination(const Object& value) const {
  const Object& followed = resolve(value);
  if (const Dictionary* d = followed.if_dict()) {
    const Object* target = d->get("D");
    return target ? resolve(*target) : Object();
  }
  return followed;
}

std::optional<Object> Document::search_name_tree(const Object& node, std::string_view name, int depth) const {
  // Also ends the search when Kids lead back to a node above.
  if (depth > detail::kMaxTreeDepth) return std::nullopt;
  const Dictionary* d = resolve(node).if_dict();
  if (!d) return std::nullopt;
  if (const Object* names_entry = d->get("Names")) {
    if (const Array* pairs = resolve(*names_entry).if_array()) {
      // Keys and values alternate, and `i + 1` must exist: with five elements the pairs at 0 and 2
      // are read and the last key, having no value, is ignored. The scan is linear, so unsorted
      // keys are still found.
      for (std::size_t i = 0; i + 1 < pairs->size(); i += 2) {
        const Object& key = resolve((*pairs)[i]);
        if (key.is_string() && key.as_string().bytes == name) return (*pairs)[i + 1];
      }
    }
  }
  if (const Object* kids_entry = d->get("Kids")) {
    if (const Array* kids = resolve(*kids_entry).if_array()) {
      for (const Object& kid : *kids) {
        if (const Dictionary* k = resolve(kid).if_dict()) {
          const Object* limits_entry = k->get("Limits");
          const Array* limits = limits_entry ? resolve(*limits_entry).if_array() : nullptr;
          // Limits only serve to skip a kid. One without a usable pair is searched anyway.
          if (limits && limits->size() >= 2) {
            // std::string compares bytes as unsigned char, a proper prefix first.
            std::string low = limit_bytes(resolve((*limits)[0]), false);
            std::string high = limit_bytes(resolve((*limits)[1]), true);
            // Both ends belong to the range: with limits "b" and "d", the names "b" and "d" are
            // searched for in this kid and "e" is not.
            if (low > name || std::string_view(name) > high) continue;
          }
        }
        // A miss in one kid does not end the search; ranges may overlap, so later kids are tried
        // too.
        if (auto found = search_name_tree(kid, name, depth + 1)) return found;
      }
    }
  }
  return std::nullopt;
}

std::optional<LinkTarget> Document::link_target(ObjectId annotation) const {
  auto stored = edited_graph_.lookup(annotation);
  if (!stored || !(*stored)->is_dict()) return std::nullopt;
  return link_target(static_cast<const Dictionary&>((*stored)->as_dict()));
}

// A URI action is handled first; everything else goes to destination_page. Note the order for a
// link with both A and Dest: a URI action wins over Dest, while for other actions Dest wins. An A
// entry that is not a dictionary gives no target, even if Dest is present.
std::optional<LinkTarget> Document::link_target(const Dictionary& annot) const {
  if (const Object* action_entry = annot.get("A")) {
    const Dictionary* action = resolve(*action_entry).if_dict();
    if (!action) return std::nullopt;
    const std::string* s = action->get_name("S");
    if (s && *s == "URI") {
      const Object* uri = action->get("URI");
      if (!uri) return std::nullopt;
      // The trimmed text is copied into `text` within this statement, while the temporary decoded
      // string still exists.
      std::string text(velmora_utf::trim(decode_pdf_text(*uri)));
      if (text.empty()) return std::nullopt;
      return LinkTarget{LinkTarget::Uri{std::move(text)}};
    }
  }
  // Builds a page map for this one link, which walks the page tree unless a page list is held.
  // Callers going through many links can hold a PageIndexScope to avoid the repeated walks.
  auto page = destination_page(annot, page_map());
  if (!page) return std::nullopt;
  return LinkTarget{LinkTarget::Page{*page}};
}

}  // namespace velmora_doc
