// The page list and page geometry: read-only walks of the page tree.

#include <algorithm>
#include <map>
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

// Used by media_box_of when no MediaBox is found on the way up, and when the nearest one is
// malformed.
constexpr Box kDefaultMediaBox{0, 0, 612, 792};

// A box may name any two opposite corners. {100, 200, 0, 0} becomes {0, 0, 100, 200}, the order
// that intersect and the width and height sums rely on.
Box normalised(Box b) {
  return Box{std::min(b.x0, b.x1), std::min(b.y0, b.y1), std::max(b.x0, b.x1), std::max(b.y0, b.y1)};
}

// Larger lower corner, smaller upper corner.
Box intersect(Box a, Box b) {
  // Boxes that do not meet give an inverted result: {0, 0, 100, 100} and {200, 0, 300, 100} give
  // {200, 0, 100, 100}, whose width is -100. at_least_one_point rejects it.
  return Box{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

bool at_least_one_point(Box b) { return b.x1 - b.x0 >= 1.0f && b.y1 - b.y0 >= 1.0f; }

std::optional<float> number_of(const Object& o) {
  if (o.is_int()) return static_cast<float>(o.as_int());
  if (o.is_real()) return o.as_real();
  return std::nullopt;
}

}  // namespace

const Dictionary* Document::catalog() const {
  const Object* root = edited_graph_.trailer().get("Root");
  if (!root) return nullptr;
  return resolve(*root).if_dict();
}

// Holds the page list on the document so that page_ids, find_page and page_count need no walk of
// their own. Scopes may nest: only one that finds no list yet fills it and becomes the owner.
Document::PageIndexScope::PageIndexScope(const Document& doc) : doc_(doc), owner_(!doc.held_pages_) {
  if (owner_) doc_.held_pages_ = doc_.walk_page_ids();
}

Document::PageIndexScope::~PageIndexScope() {
  // An inner scope leaves the list alone, since an outer one still relies on it.
  if (owner_) doc_.held_pages_.reset();
}

std::vector<ObjectId> Document::page_ids() const {
  if (held_pages_) return *held_pages_;
  return walk_page_ids();
}

std::vector<std::uint32_t> Document::distinct_pages(std::span<const std::uint32_t> pages) const {
  const std::vector<ObjectId> ids = page_ids();
  std::map<ObjectId, std::uint32_t> first_index;
  std::vector<std::uint32_t> distinct;
  for (std::uint32_t page : pages)
    if (page >= ids.size() || first_index.emplace(ids[page], page).first->second == page)
      distinct.push_back(page);
  return distinct;
}

std::vector<ObjectId> Document::walk_page_ids() const {
  std::vector<ObjectId> pages;
  page_tree::walk_pages(edited_graph_, [&](ObjectId page, const Dictionary&,
                                           std::span<const page_tree::PagesNode>) { pages.push_back(page); });
  return pages;
}

// Walks with an explicit stack instead of recursion. `open` holds a cursor into the Kids of each
// level, and `path` holds the Pages nodes from the root down to the current one. The two grow and
// shrink together, so the visitor gets exactly the ancestors the walk came through.
void page_tree::walk_pages(const pdfobj::Graph& graph, const PageVisitor& visit) {
  const Object* root_entry = graph.trailer().get("Root");
  const Dictionary* cat = root_entry ? graph.resolve(*root_entry).if_dict() : nullptr;
  if (!cat) return;
  auto root_id = cat->get_ref("Pages");
  if (!root_id) return;
  auto root = graph.lookup(*root_id);
  if (!root || !(*root)->is_dict()) return;
  const Object* kids = (*root)->as_dict().get("Kids");
  if (!kids) return;
  const Array* top = graph.resolve(*kids).if_array();
  if (!top) return;

  // Depth-first, left to right; the kid budget ends trees whose Kids lead back
  // to an ancestor.
  struct Level {
    const Array* kids;
    std::size_t next;
  };
  std::vector<Level> open{{top, 0}};
  std::vector<PagesNode> path{{*root_id, &(*root)->as_dict()}};
  // One unit per kid examined, including those skipped, with the number of objects in the graph as
  // the limit.
  std::size_t budget = graph.size();
  // Starts with the root, so a kid that points back to it is not opened again. Only Pages nodes
  // are recorded; a page listed twice is visited twice.
  std::set<ObjectId> seen{*root_id};
  while (!open.empty()) {
    Level& level = open.back();
    if (level.next >= level.kids->size()) {
      open.pop_back();
      path.pop_back();
      continue;
    }
    // The cursor moves on before anything is pushed. A push_back on `open` may move its elements,
    // after which `level` must not be used.
    const Object& kid = (*level.kids)[level.next++];
    if (budget == 0) break;
    --budget;
    if (!kid.is_ref()) continue;
    auto node = graph.lookup(kid.as_ref());
    if (!node || !(*node)->is_dict()) continue;
    const Dictionary& d = (*node)->as_dict();
    const std::string* type = d.get_name("Type");
    if (!type) continue;
    if (*type == "Page") {
      visit(kid.as_ref(), d, path);
    } else if (*type == "Pages") {
      if (!seen.insert(kid.as_ref()).second) continue;
      // The root's level counts too, so at most kMaxTreeDepth levels are open at once.
      if (open.size() >= detail::kMaxTreeDepth) continue;
      const Object* sub = d.get("Kids");
      if (!sub) continue;
      if (const Array* a = graph.resolve(*sub).if_array()) {
        open.push_back({a, 0});
        path.push_back({kid.as_ref(), &d});
      }
    }
  }
}

DocResult<ObjectId> Document::find_page(std::uint32_t page) const {
  std::vector<ObjectId> walked;
  // Assigning to `walked` gives both branches a lasting vector, so `pages` refers to the held list
  // or to the local one without a copy. `walked` must be declared outside the expression to
  // outlive it.
  const std::vector<ObjectId>& pages = held_pages_ ? *held_pages_ : (walked = walk_page_ids());
  if (page >= pages.size()) {
    return std::unexpected(DocError::page_out_of_range(page, static_cast<std::uint32_t>(pages.size())));
  }
  return pages[page];
}

DocResult<std::uint32_t> Document::page_count() const {
  std::size_t n = held_pages_ ? held_pages_->size() : walk_page_ids().size();
  // An empty page list is reported as an error, so a successful count is at least 1.
  if (n == 0) return std::unexpected(DocError::no_pages());
  return static_cast<std::uint32_t>(n);
}

// Returns a copy, for callers that go on to change the graph or keep the value; inherited_entry
// gives a pointer instead.
std::optional<Object> Document::inherited_page_entry(ObjectId page, std::string_view key) const {
  if (const Object* value = inherited_entry(page, key)) return *value;
  return std::nullopt;
}

const Object* Document::inherited_entry(ObjectId page, std::string_view key) const {
  ObjectId current = page;
  for (int examined = 1;; ++examined) {
    auto node = edited_graph_.lookup(current);
    if (!node || !(*node)->is_dict()) return nullptr;
    const Dictionary& d = (*node)->as_dict();
    // The nearest node holding the key decides, whatever the type of its value; checking the type
    // is left to the caller.
    if (const Object* value = d.get(key)) return &resolve(*value);
    auto parent = d.get_ref("Parent");
    if (!parent || examined >= detail::kMaxParentChain) return nullptr;
    current = *parent;
  }
}

void Document::visit_pages(
    const std::function<void(ObjectId, const Dictionary&, const InheritedEntries&)>& visit) const {
  page_tree::walk_pages(edited_graph_, [&](ObjectId page, const Dictionary& dict,
                                           std::span<const page_tree::PagesNode> ancestors) {
    // Where each node's Parent names the node the walk came down from, up to
    // a root without one, the chain inherited_entry follows is the walk's
    // path, already at hand; elsewhere it is followed as written.
    bool path_is_chain = ancestors.size() < static_cast<std::size_t>(detail::kMaxParentChain);
    const Dictionary* below = &dict;
    for (std::size_t i = ancestors.size(); path_is_chain && i-- > 0;) {
      // Compares from the page upwards. `ancestors` runs from the root down, so for a page under A
      // the list is [root, A] and A is compared first.
      path_is_chain = below->get_ref("Parent") == ancestors[i].id;
      below = ancestors[i].node;
    }
    // If the topmost node still has a Parent, inherited_entry would climb beyond the path, so the
    // shortcut would give a different answer.
    path_is_chain = path_is_chain && !below->get_ref("Parent");
    // Captures locals by reference, so the visitor may use it only during the call and must not
    // keep it.
    const InheritedEntries inherited = [&](std::string_view key) -> const Object* {
      if (!path_is_chain) return inherited_entry(page, key);
      if (const Object* value = dict.get(key)) return &resolve(*value);
      for (std::size_t i = ancestors.size(); i-- > 0;)
        if (const Object* value = ancestors[i].node->get(key)) return &resolve(*value);
      return nullptr;
    };
    visit(page, dict, inherited);
  });
}

std::optional<Box> Document::number_array(const Object& o) const {
  // Expects an already resolved value, but follows references in the four elements itself. One
  // element that is not a number rejects the whole box.
  const Array* a = o.if_array();
  if (!a || a->size() != 4) return std::nullopt;
  float v[4];
  for (std::size_t i = 0; i < 4; ++i) {
    auto n = number_of(resolve((*a)[i]));
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  return Box{v[0], v[1], v[2], v[3]};
}

// Climbs on its own rather than through inherited_entry because it reports an unreadable node as
// an error, where inherited_entry just finds nothing.
DocResult<Box> Document::media_box_of(ObjectId page) const {
  ObjectId current = page;
  for (int examined = 1;; ++examined) {
    auto node = dict_at(current);
    if (!node) return std::unexpected(std::move(node.error()));
    if (const Object* box = (*node)->get("MediaBox")) {
      // A malformed box decides too: it hides a good one further up.
      return number_array(resolve(*box)).value_or(kDefaultMediaBox);
    }
    auto parent = (*node)->get_ref("Parent");
    if (!parent || examined >= detail::kMaxParentChain) return kDefaultMediaBox;
    current = *parent;
  }
}

DocResult<Box> Document::visible_box_of(ObjectId page) const {
  auto media = media_box_of(page);
  if (!media) return std::unexpected(std::move(media.error()));
  Box visible = normalised(*media);
  auto crop_entry = inherited_page_entry(page, "CropBox");
  if (!crop_entry) return visible;
  auto crop = number_array(*crop_entry);
  if (!crop) return visible;
  Box clipped = intersect(visible, normalised(*crop));
  // A crop that leaves too little is ignored. With a media box of 0, 0, 612, 792, a crop of 700,
  // 0, 800, 100 clips to a width of -88, so the full media box is shown.
  return at_least_one_point(clipped) ? clipped : visible;
}

int Document::rotation_of(ObjectId page) const {
  auto rotate = inherited_page_entry(page, "Rotate");
  if (!rotate || !rotate->is_int()) return 0;
  std::int64_t r = rotate->as_int() % 360;
  if (r < 0) r += 360;
  // Rounds down to a quarter turn: 135 gives 90, 450 gives 90 and -90 gives 270. The result is 0,
  // 90, 180 or 270, the values PageView's switches tell apart.
  return static_cast<int>(r - r % 90);
}

DocResult<Box> Document::page_media_box(std::uint32_t page) const {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  return media_box_of(*id);
}

DocResult<Box> Document::page_visible_box(std::uint32_t page) const {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  return visible_box_of(*id);
}

DocResult<PageView> Document::page_view(std::uint32_t page) const {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  auto visible = visible_box_of(*id);
  if (!visible) return std::unexpected(std::move(visible.error()));
  return PageView{*visible, rotation_of(*id)};
}

float PageView::width() const {
  // At 90 and 270 the page lies on its side, so the view's width is the box's height.
  return rotation % 180 == 0 ? visible.x1 - visible.x0 : visible.y1 - visible.y0;
}

float PageView::height() const {
  return rotation % 180 == 0 ? visible.y1 - visible.y0 : visible.x1 - visible.x0;
}

// The same mapping as to_page in matrix form {a, b, c, d, e, f}, with x' = a*x + c*y + e and y' =
// b*x + d*y + f. A change to one must be made in the other.
std::array<float, 6> PageView::to_page_matrix() const {
  const float w = visible.x1 - visible.x0;
  const float h = visible.y1 - visible.y0;
  const float x0 = visible.x0, y0 = visible.y0;
  switch (rotation) {
    case 90:
      return {0, 1, -1, 0, x0 + w, y0};
    case 180:
      return {-1, 0, 0, -1, x0 + w, y0 + h};
    case 270:
      return {0, -1, 1, 0, x0, y0 + h};
    default:
      return {1, 0, 0, 1, x0, y0};
  }
}

// Undoes the rotation inside the visible box, then adds the box's lower corner. For a box of 0, 0,
// 612, 792, the view point (10, 20) maps to (592, 10) at rotation 90 and to (20, 782) at 270.
std::pair<float, float> PageView::to_page(float x, float y) const {
  const float w = visible.x1 - visible.x0;
  const float h = visible.y1 - visible.y0;
  float u = x, v = y;
  switch (rotation) {
    case 90:
      u = w - y;
      v = x;
      break;
    case 180:
      u = w - x;
      v = h - y;
      break;
    case 270:
      u = y;
      v = h - x;
      break;
    default:
      break;
  }
  return {visible.x0 + u, visible.y0 + v};
}

DocResult<int> Document::page_rotation(std::uint32_t page) const {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  // Gives the rounded rotation in effect, which can differ from the number stored on the page.
  return rotation_of(*id);
}

}  // namespace velmora_doc
