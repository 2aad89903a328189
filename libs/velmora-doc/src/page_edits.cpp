// Edits of the page tree and of page attributes. Every change is made on a
// copy of the dictionary concerned, stored back under its own id.

#include <algorithm>
#include <set>
#include <utility>

#include "internal.hpp"
#include "velmora_doc/document.hpp"
#include "velmora_doc/page_tree.hpp"

namespace velmora_doc {

using pdfobj::Array;
using pdfobj::Dictionary;
using pdfobj::Object;

namespace {

Object reals(Box b) { return Object(Array{Object(b.x0), Object(b.y0), Object(b.x1), Object(b.y1)}); }

// Attributes a page may take from its ancestors.
constexpr std::string_view kInheritable[] = {"Resources", "MediaBox", "CropBox", "Rotate"};

}  // namespace

void page_tree::increment_count(Dictionary& node) {
  auto count = node.get_int("Count");
  node.set("Count", Object(count ? *count + 1 : 1));
}

// Stops at 0, and a missing Count becomes 0. It has the same signature as increment_count so that
// either can be passed to adjust_ancestor_counts.
void decrement_count(Dictionary& node) {
  auto count = node.get_int("Count");
  node.set("Count", Object(count && *count > 0 ? *count - 1 : 0));
}

// Returns a copy, so changes to it reach the graph only when the caller inserts it. A method that
// gives up halfway leaves this stored dictionary as it was.
DocResult<Dictionary> Document::dict_copy(ObjectId page) const {
  auto d = dict_at(page);
  if (!d) return std::unexpected(std::move(d.error()));
  return **d;
}

DocResult<void> Document::delete_page(std::uint32_t page) {
  PageTreeChange change(*this);
  std::vector<ObjectId> pages = page_ids();
  // Tested before the range, so a document keeps its last page whatever index is given.
  if (pages.size() <= 1) return std::unexpected(DocError::no_pages());
  if (page >= pages.size()) {
    return std::unexpected(DocError::page_out_of_range(page, static_cast<std::uint32_t>(pages.size())));
  }
  ObjectId id = pages[page];
  auto page_dict = dict_at(id);
  if (!page_dict) return std::unexpected(std::move(page_dict.error()));
  auto parent_id = (*page_dict)->get_ref("Parent");
  if (!parent_id) return std::unexpected(DocError::no_root_pages());
  // Read before the tree changes; a page whose annotations cannot be read has
  // no widgets to unlink.
  std::vector<ObjectId> annotations = page_annotation_refs(page).value_or(std::vector<ObjectId>{});

  auto parent = dict_copy(*parent_id);
  if (!parent) return std::unexpected(std::move(parent.error()));
  auto is_this_page = [id](const Object& o) { return o.is_ref() && o.as_ref() == id; };
  if (Object* kids = parent->get("Kids")) {
    if (Array* direct = kids->if_array()) {
      // Changes only the copy of the parent, which is stored below together with the new Count.
      std::erase_if(*direct, is_this_page);
    } else if (kids->is_ref()) {
      // Kids may be an array object of its own. It is then rewritten under its own id, and the
      // parent's reference to it stays valid.
      ObjectId kids_id = kids->as_ref();
      auto stored = array_at(kids_id);
      if (!stored) return std::unexpected(std::move(stored.error()));
      Array filtered = **stored;
      std::erase_if(filtered, is_this_page);
      edited_graph_.insert(kids_id, Object(std::move(filtered)));
    }
  }
  // The direct parent is counted here, since adjust_ancestor_counts starts with the node above the
  // one it is given.
  decrement_count(*parent);
  edited_graph_.insert(*parent_id, Object(std::move(*parent)));

  if (auto counted = adjust_ancestor_counts(*parent_id, decrement_count); !counted) return counted;
  // Otherwise the form's Fields would keep the deleted page reachable (through
  // each widget's P) and carry it into every full rewrite.
  remove_page_widgets_from_form(annotations);
  return {};
}

// Turns the page relative to its present rotation and writes the result on the page itself, so
// other pages that inherit from the same ancestor keep theirs.
DocResult<void> Document::rotate_page(std::uint32_t page, std::int32_t degrees) {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  auto dict = dict_copy(*id);
  if (!dict) return std::unexpected(std::move(dict.error()));
  // Start from what the viewer shows: a rotation inherited from an ancestor counts.
  auto current_entry = inherited_page_entry(*id, "Rotate");
  std::int64_t current = current_entry && current_entry->is_int() ? current_entry->as_int() : 0;
  // Both operands stay far from overflow: reduce the stored value first.
  std::int64_t turned = (current % 360 + degrees) % 360;
  // The remainder keeps the sign of its left operand in C++. From 90, turning by -180 gives -90,
  // which becomes 270; from 270, turning by 180 gives 450 and so 90.
  if (turned < 0) turned += 360;
  dict->set("Rotate", Object(turned));
  edited_graph_.insert(*id, Object(std::move(*dict)));
  return {};
}

DocResult<void> Document::set_crop_box(std::uint32_t page, Box rect) {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  auto dict = dict_copy(*id);
  if (!dict) return std::unexpected(std::move(dict.error()));
  // Stored as given, without ordering the corners or clipping. visible_box_of does both when the
  // box is read.
  dict->set("CropBox", reals(rect));
  edited_graph_.insert(*id, Object(std::move(*dict)));
  return {};
}

// Takes a rectangle in view coordinates, as seen after rotation, and stores it as a CropBox in
// page coordinates, clipped to what is visible now. A crop can therefore shrink the visible area
// but not extend it.
DocResult<void> Document::crop_page_to_view_rect(std::uint32_t page, Box rect) {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  auto view = page_view(page);
  if (!view) return std::unexpected(std::move(view.error()));
  const Box* visible = &view->visible;
  auto [ax, ay] = view->to_page(rect.x0, rect.y0);
  auto [bx, by] = view->to_page(rect.x1, rect.y1);
  // Rotation can swap which corner is the lower one, so the corners are ordered again before
  // clipping. With a visible box of 0, 0, 612, 792 and rotation 90, the view corners (10, 20) and
  // (110, 220) map to (592, 10) and (392, 110), giving the crop 392, 10, 592, 110.
  Box crop{std::max(std::min(ax, bx), visible->x0), std::max(std::min(ay, by), visible->y0),
           std::min(std::max(ax, bx), visible->x1), std::min(std::max(ay, by), visible->y1)};
  // Also refuses NaN corners: every comparison with NaN is false.
  if (!(crop.x1 - crop.x0 >= 1.0f && crop.y1 - crop.y0 >= 1.0f)) {
    return std::unexpected(DocError::crop_outside_visible());
  }
  auto dict = dict_copy(*id);
  if (!dict) return std::unexpected(std::move(dict.error()));
  dict->set("CropBox", reals(crop));
  edited_graph_.insert(*id, Object(std::move(*dict)));
  return {};
}

// Gives the id without looking up the node itself; whether it is a dictionary shows only when the
// caller reads it.
DocResult<ObjectId> Document::root_pages_node() const {
  auto root = edited_graph_.trailer().get_ref("Root");
  if (!root) return std::unexpected(DocError::no_root_pages());
  auto cat = dict_at(*root);
  if (!cat) return std::unexpected(std::move(cat.error()));
  auto pages = (*cat)->get_ref("Pages");
  if (!pages) return std::unexpected(DocError::no_root_pages());
  return *pages;
}

void Document::copy_inherited_attributes(Dictionary& page, ObjectId root) const {
  for (std::string_view key : kInheritable) {
    // The page's own value overrides its ancestors, so it must not be replaced.
    if (page.contains(key)) continue;
    // Each key starts again from the page, because the nearest ancestor that holds it can differ
    // from key to key.
    auto up = page.get_ref("Parent");
    for (int examined = 1; up && examined < detail::kMaxParentChain; ++examined) {
      // The root node stays every page's parent, so what it holds is still inherited.
      if (*up == root) break;
      auto node = edited_graph_.lookup(*up);
      if (!node || !(*node)->is_dict()) break;
      const Dictionary& d = (*node)->as_dict();
      if (const Object* value = d.get(key)) {
        // The value as stored: a shared resource dictionary stays shared.
        page.set(key, *value);
        break;
      }
      up = d.get_ref("Parent");
    }
  }
}

// order[i] is the present index of the page that ends up at position i: {2, 0, 1} puts the third
// page first. The tree is flattened on the way, with the pages becoming direct kids of the root
// node.
DocResult<void> Document::reorder_pages(std::span<const std::uint32_t> order) {
  PageTreeChange change(*this);
  std::vector<ObjectId> pages = page_ids();
  const std::size_t n = pages.size();
  std::vector<bool> seen(n, false);
  for (std::uint32_t index : order) {
    // The range test comes first because it protects the access to `seen`. In-range, unrepeated
    // indexes and the length test below together prove a permutation. For three pages, {0, 0, 1}
    // stops here and {0, 1} stops below. None of the tree has been changed yet.
    if (index >= n || seen[index]) return std::unexpected(DocError::bad_permutation(order.size(), n));
    seen[index] = true;
  }
  if (order.size() != n) return std::unexpected(DocError::bad_permutation(order.size(), n));

  auto root = root_pages_node();
  if (!root) return std::unexpected(std::move(root.error()));
  Array kids;
  kids.reserve(n);
  for (std::uint32_t index : order) {
    ObjectId id = pages[index];
    auto dict = dict_copy(id);
    if (!dict) return std::unexpected(std::move(dict.error()));
    // Re-parenting cuts the page off from intermediate nodes: keep what it took from them.
    copy_inherited_attributes(*dict, *root);
    dict->set("Parent", detail::ref(*root));
    edited_graph_.insert(id, Object(std::move(*dict)));
    kids.push_back(detail::ref(id));
  }
  auto node = dict_copy(*root);
  if (!node) return std::unexpected(std::move(node.error()));
  // Replacing Kids drops the intermediate nodes from the root's list, so Count equals the number
  // of entries in it.
  node->set("Kids", Object(std::move(kids)));
  node->set("Count", Object(static_cast<std::int64_t>(n)));
  edited_graph_.insert(*root, Object(std::move(*node)));
  return {};
}

// The new page copies size, crop and rotation from the reference page, taking inherited values
// into account, and returns the index it ends up at.
DocResult<std::uint32_t> Document::insert_blank_page(std::uint32_t reference, bool after) {
  PageTreeChange change(*this);
  auto ref_id = find_page(reference);
  if (!ref_id) return std::unexpected(std::move(ref_id.error()));
  Dictionary blank;
  blank.set("Type", pdfobj::name("Page"));
  auto media = media_box_of(*ref_id);
  if (!media) return std::unexpected(std::move(media.error()));
  blank.set("MediaBox", reals(*media));
  if (auto crop_entry = inherited_page_entry(*ref_id, "CropBox")) {
    // A crop that is not four numbers is left out, which leaves the new page to whatever its
    // ancestors give it.
    if (auto crop = number_array(*crop_entry)) blank.set("CropBox", reals(*crop));
  }
  int rotation = rotation_of(*ref_id);
  if (rotation != 0) blank.set("Rotate", Object(rotation));
  // An own, empty dictionary keeps the page from inheriting resources from its ancestors.
  blank.set("Resources", Object(Dictionary{}));
  // The page needs an object id before it can be linked, because Kids refers to it by that id.
  ObjectId id = add_object(Object(std::move(blank)));
  auto linked = link_page_beside(*ref_id, id, after);
  if (!linked) return std::unexpected(std::move(linked.error()));
  // Next to page 3, the new page is 4 when placed after it; placed before it, it takes index 3 and
  // the reference page moves to 4.
  return after ? reference + 1 : reference;
}

// Puts new_page into the same Kids array as the reference page. Three things must agree
// afterwards: the new page's Parent, the parent's Kids, and the Count of the parent and of the
// nodes above it.
DocResult<void> Document::link_page_beside(ObjectId reference, ObjectId new_page, bool after) {
  PageTreeChange change(*this);
  auto ref_dict = dict_at(reference);
  if (!ref_dict) return std::unexpected(std::move(ref_dict.error()));
  auto parent_id = (*ref_dict)->get_ref("Parent");
  if (!parent_id) return std::unexpected(DocError::no_root_pages());

  auto page = dict_copy(new_page);
  if (!page) return std::unexpected(std::move(page.error()));
  page->set("Parent", detail::ref(*parent_id));
  edited_graph_.insert(new_page, Object(std::move(*page)));

  auto parent = dict_copy(*parent_id);
  if (!parent) return std::unexpected(std::move(parent.error()));
  const Object* kids_entry = parent->get("Kids");
  std::optional<ObjectId> kids_id;
  Array kids;
  if (kids_entry && kids_entry->is_array()) {
    kids = kids_entry->as_array();
  } else if (kids_entry && kids_entry->is_ref()) {
    // Remembered so that the changed array goes back to the same object and Kids stays a
    // reference.
    kids_id = kids_entry->as_ref();
    auto stored = array_at(*kids_id);
    if (!stored) return std::unexpected(std::move(stored.error()));
    kids = **stored;
  } else {
    return std::unexpected(DocError::no_root_pages());
  }
  auto at = std::find_if(kids.begin(), kids.end(),
                         [reference](const Object& o) { return o.is_ref() && o.as_ref() == reference; });
  if (at == kids.end()) return std::unexpected(DocError::no_root_pages());
  // `at` is known not to be the end, so `at + 1` is a valid position. With Kids [A, B] and
  // reference A, the result is [A, new, B] after it and [new, A, B] before it.
  kids.insert(after ? at + 1 : at, detail::ref(new_page));
  if (kids_id) {
    edited_graph_.insert(*kids_id, Object(std::move(kids)));
  } else {
    parent->set("Kids", Object(std::move(kids)));
  }
  page_tree::increment_count(*parent);
  edited_graph_.insert(*parent_id, Object(std::move(*parent)));

  if (auto counted = adjust_ancestor_counts(*parent_id, page_tree::increment_count); !counted) return counted;
  return {};
}

// Applies `adjust` to the Count of every ancestor above `node`, up the Parent
// chain (bounded, so a cyclic tree ends).
DocResult<void> Document::adjust_ancestor_counts(ObjectId node, void (*adjust)(pdfobj::Dictionary&)) {
  // The Count of `node` itself is left alone, because both callers have already changed it. For a
  // page under A, under B, under the root, the call with A changes B and the root.
  ObjectId current = node;
  for (int changed = 0; changed < detail::kMaxParentChain; ++changed) {
    auto dict = dict_at(current);
    if (!dict) return std::unexpected(std::move(dict.error()));
    auto up = (*dict)->get_ref("Parent");
    // A node without Parent is the root, which ends the climb normally.
    if (!up) break;
    auto ancestor = dict_copy(*up);
    if (!ancestor) return std::unexpected(std::move(ancestor.error()));
    adjust(*ancestor);
    edited_graph_.insert(*up, Object(std::move(*ancestor)));
    current = *up;
  }
  return {};
}

}  // namespace velmora_doc
