// Mending a page tree that viewers read but that is not well formed: the
// catalog, direct or untyped page-tree nodes, a Pages entry naming a page,
// and a tree in which no page can be found.
#include "pdfobj/limits.hpp"
#include "pdfobj/pages.hpp"

#include <algorithm>
#include <set>
#include <vector>

namespace pdfobj {
namespace {

// Deeper page trees are hostile; the document model reads no deeper either.
constexpr auto kMaxPageTreeDepth = static_cast<std::size_t>(kMaxTreeDepth);

bool is_catalog(const Dictionary& d) {
  const Object* type = d.get("Type");
  return (type && type->is_name("Catalog")) || (!type && d.contains("Pages"));
}

bool has_type(const Object& o, std::string_view type) {
  const Dictionary* d = o.if_dict();
  const Object* t = d ? d->get("Type") : nullptr;
  return t && t->is_name(type);
}

class Mender {
 public:
  explicit Mender(Graph& g) : g_(g) {}

  bool run() {
    const std::optional<ObjectId> catalog = find_catalog();
    if (!catalog) return changed_;
    std::optional<ObjectId> root = pages_root(*catalog);
    if (!root) return changed_;
    walk(*root);
    if (pages_ == 0) adopt_scanned_pages(*root);
    if (changed_) recount(*root, 0);
    return changed_;
  }

 private:
  // The catalog the trailer names, or one found by its type, or a new one.
  std::optional<ObjectId> find_catalog() {
    Dictionary& trailer = g_.trailer();
    if (const Object* root = trailer.get("Root")) {
      if (root->is_ref()) {
        const Object& target = g_.resolve(*root);
        if (const Dictionary* d = target.if_dict(); d && is_catalog(*d)) return root->as_ref();
      } else if (const Dictionary* d = root->if_dict(); d && is_catalog(*d)) {
        // A catalog written into the trailer itself moves into an object.
        ObjectId id = g_.add(*root);
        trailer.set("Root", Object(id));
        changed_ = true;
        return id;
      }
    }
    // The trailer names no catalog (none, a missing object, the Info
    // dictionary): the last object that calls itself one.
    std::optional<ObjectId> found;
    for (auto [id, object] : g_)
      if (has_type(object, "Catalog")) found = id;
    if (!found) {
      // None at all: a new catalog, when there are pages for it to hold.
      if (!any_page()) return std::nullopt;
      Dictionary catalog;
      catalog.set("Type", name("Catalog"));
      found = g_.add(Object(std::move(catalog)));
    }
    trailer.set("Root", Object(*found));
    changed_ = true;
    return found;
  }

  bool any_page() const {
    for (auto [id, object] : g_)
      if (has_type(object, "Page")) return true;
    return false;
  }

  // The root of the page tree, mended so that it is a Pages node stored as
  // an object of its own.
  std::optional<ObjectId> pages_root(ObjectId catalog_id) {
    const Object* catalog = g_.find(catalog_id);
    if (!catalog || !catalog->is_dict()) return std::nullopt;
    const Object* pages = catalog->as_dict().get("Pages");
    std::optional<ObjectId> root;
    if (pages && pages->is_ref() && g_.resolve(*pages).is_dict()) {
      root = pages->as_ref();
    } else if (pages && pages->is_dict()) {
      root = g_.add(*pages);
    }
    if (root) {
      // Pages naming a page (a node without Kids, read as the only page).
      auto found = g_.lookup(*root);
      const Dictionary* node = found ? (*found)->if_dict() : nullptr;
      if (node && !node->contains("Kids")) {
        const ObjectId page = *root;
        Dictionary tree;
        tree.set("Type", name("Pages"));
        tree.set("Kids", Object(Array{Object(page)}));
        tree.set("Count", Object(Integer{1}));
        root = g_.add(Object(std::move(tree)));
        if (Object* p = g_.find_mut(page); p && p->is_dict()) {
          if (!p->as_dict().contains("Type")) p->as_dict().set("Type", name("Page"));
          p->as_dict().set("Parent", Object(*root));
        }
      }
    } else {
      // No page tree at all: one is made only when there are pages for it.
      if (!any_page()) return std::nullopt;
      Dictionary tree;
      tree.set("Type", name("Pages"));
      tree.set("Kids", Object(Array{}));
      tree.set("Count", Object(Integer{0}));
      root = g_.add(Object(std::move(tree)));
    }
    if (!pages || !pages->is_ref() || pages->as_ref() != *root) {
      g_.find_mut(catalog_id)->as_dict().set("Pages", Object(*root));
      changed_ = true;
    }
    return root;
  }

  // The Kids array of node `id` for reading (unshares nothing).
  const Array* kids_view(ObjectId id) const {
    const Object* node = g_.find(id);
    if (!node || !node->is_dict()) return nullptr;
    const Object* kids = node->as_dict().get("Kids");
    return kids ? g_.resolve(*kids).if_array() : nullptr;
  }

  // The Kids array of node `id` for change: a direct one in the node, or the
  // array object it refers to.
  Array* kids_of(ObjectId id) {
    Object* node = g_.find_mut(id);
    if (!node || !node->is_dict()) return nullptr;
    Object* kids = node->as_dict().get("Kids");
    if (!kids) return nullptr;
    if (kids->is_ref()) {
      auto target = g_.lookup(kids->as_ref());
      if (!target || !(*target)->is_array()) return nullptr;
      // The array object itself (a chain of references ends there too).
      ObjectId at = kids->as_ref();
      for (int hop = 0; hop < kMaxReferenceHops; ++hop) {
        const Object* o = g_.find(at);
        if (!o || !o->is_ref()) break;
        at = o->as_ref();
      }
      Object* array = g_.find_mut(at);
      return array ? array->if_array() : nullptr;
    }
    return kids->if_array();
  }

  // Depth-first as PDFium reads the tree: a node with Kids is an inner
  // node, any other dictionary a page.
  void walk(ObjectId root) {
    struct Level {
      ObjectId node;
      std::size_t next;
    };
    std::vector<Level> open{{root, 0}};
    visited_.insert(root);
    while (!open.empty()) {
      Level& level = open.back();
      const ObjectId node = level.node;
      const Array* kids = kids_view(node);
      if (!kids || level.next >= kids->size()) {
        open.pop_back();
        continue;
      }
      const std::size_t index = level.next++;
      Object entry = (*kids)[index];
      if (entry.is_dict()) {
        // A node written straight into Kids moves into an object of its own.
        const ObjectId id = g_.add(std::move(entry));
        entry = Object(id);
        if (Array* change = kids_of(node)) (*change)[index] = entry;
        changed_ = true;
      }
      if (!entry.is_ref()) continue;
      const ObjectId id = entry.as_ref();
      const Object* child = g_.find(id);
      // A stored chain of references is read, not mended.
      if (!child || !child->is_dict() || !visited_.insert(id).second) continue;
      const bool inner = child->as_dict().contains("Kids");
      const bool needs_parent = !child->as_dict().contains("Parent");
      // PDFium counts a node by its Kids, whatever its Type says; a type
      // that says otherwise is set to what the node is read as.
      const bool needs_type = !has_type(*child, inner ? "Pages" : "Page");
      if (needs_parent || needs_type) {
        Dictionary& d = g_.find_mut(id)->as_dict();
        if (needs_parent) d.set("Parent", Object(node));
        if (needs_type) d.set("Type", name(inner ? "Pages" : "Page"));
        changed_ = true;
        child = g_.find(id);
      }
      if (inner) {
        if (open.size() < kMaxPageTreeDepth) open.push_back({id, 0});
      } else if (has_type(*child, "Page")) {
        ++pages_;
      }
    }
  }

  // No page in the tree: every object that calls itself a page joins the
  // root, in object order, as PDFium does when the tree gives nothing.
  void adopt_scanned_pages(ObjectId root) {
    std::vector<ObjectId> found;
    for (auto [id, object] : g_)
      if (has_type(object, "Page") && !object.as_dict().contains("Kids")) found.push_back(id);
    if (found.empty()) return;
    Object* node = g_.find_mut(root);
    if (!node || !node->is_dict()) return;
    Array kids;
    for (ObjectId id : found) kids.push_back(Object(id));
    node->as_dict().set("Kids", Object(std::move(kids)));
    for (ObjectId id : found) {
      if (Object* page = g_.find_mut(id)) page->as_dict().set("Parent", Object(root));
    }
    pages_ = found.size();
    changed_ = true;
  }

  // Sets each inner node's Count to the pages below it.
  std::int64_t recount(ObjectId node, std::size_t depth) {
    if (depth > kMaxPageTreeDepth || !counting_.insert(node).second) return 0;
    std::int64_t count = 0;
    if (const Array* kids = kids_view(node)) {
      const Array copy = *kids;
      for (const Object& kid : copy) {
        if (!kid.is_ref()) continue;
        const Object& child = g_.resolve(kid);
        if (!child.is_dict()) continue;
        if (child.as_dict().contains("Kids")) {
          count += recount(kid.as_ref(), depth + 1);
        } else if (has_type(child, "Page") && !counting_.contains(kid.as_ref())) {
          counting_.insert(kid.as_ref());
          ++count;
        }
      }
    }
    if (const Object* n = g_.find(node); n && n->is_dict()) {
      const auto old = n->as_dict().get_int("Count");
      if (!old || *old != count) g_.find_mut(node)->as_dict().set("Count", Object(count));
    }
    return count;
  }

  Graph& g_;
  bool changed_ = false;
  std::size_t pages_ = 0;
  std::set<ObjectId> visited_;
  std::set<ObjectId> counting_;
};

}  // namespace

bool mend_page_tree(Graph& graph) {
  // Objects still encrypted as stored are not to be mixed with new ones.
  if (graph.encryption() && !graph.decrypted()) return false;
  return Mender(graph).run();
}

}  // namespace pdfobj
