/*
 * Removes from a document's object graph whatever still leads to pages that a new document leaves
 * out. A record of the source pages, their annotations and the number of pages listing each
 * XObject is compared with the pages kept. Links, named destinations, the open action, the
 * structure tree and shared XObjects are then mended in turn, each by its own rule. Objects
 * dropped on the way are collected in one set, which the last step needs: it walks from the
 * trailer and cuts the references that remain. The code here erases no object itself; left-out
 * ones merely become unreachable.
 */
#include "detach.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <pdfobj/content.hpp>
#include <pdfobj/filters.hpp>

#include "fields.hpp"
#include "page_list.hpp"
#include "struct_tree.hpp"
#include "trees.hpp"

namespace velmora_pages::detail {
namespace {

using pdfobj::Array;
using IdSet = std::set<ObjectId>;

// Content larger than this is not searched for the XObjects it draws; the
// page then keeps all of them.
constexpr std::size_t kMaxScannedContent = std::size_t{64} << 20;

// A set of ids told by its membership test.
template <class Test>
struct IdsWhere {
  // Lets a lambda stand in where the templates below expect something with contains(), so no set
  // has to be built.
  Test test;
  bool contains(ObjectId id) const { return test(id); }
};

// The document's pages the new document leaves out.
struct DroppedPages {
  const IdSet& all;
  const IdSet& kept;
  // An id that was not among the source's pages is not a dropped page, even when it is missing
  // from the kept ones.
  bool contains(ObjectId id) const { return all.contains(id) && !kept.contains(id); }
};

bool leads_to(const Graph& graph, const Object* dest, const NamedDestinations& names,
              const DroppedPages& pages) {
  if (!dest) return false;
  // A missing destination, or one that resolves to no page, counts as not leading to a left-out
  // page, so its holder stays.
  auto page = destination_page(graph, *dest, names);
  return page && pages.contains(*page);
}

// A kept page's Annots without links into left-out pages; annotations that
// still name a left-out page as their page are given the page that holds them.
void mend_annotations(Graph& graph, ObjectId page, const NamedDestinations& names,
                      const DroppedPages& dropped_pages, IdSet& dropped_objects) {
  const Dictionary* page_dict = dict_at(graph, page);
  if (!page_dict) return;
  const Object* entry = page_dict->get("Annots");
  const Array* annots = array_of(graph, entry);
  if (!annots) return;
  std::optional<ObjectId> array_object;
  if (entry->is_ref()) array_object = entry->as_ref();

  Array kept;
  bool removed = false;
  for (const Object& element : *annots) {
    const Dictionary* annot = dict_of(graph, &element);
    if (annot) {
      const std::string* subtype = annot->get_name("Subtype");
      if (subtype && *subtype == "Link" &&
          leads_to(graph, goto_destination(graph, *annot), names, dropped_pages)) {
        // Only an annotation that is an object of its own has an id to remember; other references
        // to it, such as from the structure tree, can then be cut as well.
        if (element.is_ref()) dropped_objects.insert(element.as_ref());
        removed = true;
        continue;
      }
      // An annotation written directly in the array is not changed here. If it names a left-out
      // page, the final cut removes that entry.
      if (auto p = annot->get_ref("P"); p && dropped_pages.contains(*p) && element.is_ref()) {
        Dictionary changed = *annot;
        changed.set("P", Object(page));
        graph.insert(element.as_ref(), Object(std::move(changed)));
      }
    }
    kept.push_back(element);
  }
  if (!removed) return;
  // An array that is its own object is replaced under its id and the page stays untouched; a
  // direct array means that the page dictionary must be rewritten.
  if (array_object) {
    graph.insert(*array_object, Object(std::move(kept)));
    return;
  }
  Dictionary changed = *dict_at(graph, page);
  changed.set("Annots", Object(std::move(kept)));
  graph.insert(page, Object(std::move(changed)));
}

// Stores a changed catalog entry value back where it lives.
void store_catalog_entry(Graph& graph, ObjectId catalog_id, std::string_view key, const Object& entry,
                         Object value) {
  // A reference to an object that does not exist offers no place to store the value, so it goes
  // directly into the catalog instead.
  if (entry.is_ref() && graph.contains(entry.as_ref())) {
    graph.insert(entry.as_ref(), std::move(value));
    return;
  }
  Dictionary changed = *dict_at(graph, catalog_id);
  changed.set(key, std::move(value));
  graph.insert(catalog_id, Object(std::move(changed)));
}

void prune_named_destinations(Graph& graph, ObjectId catalog_id, const NamedDestinations& names,
                              const DroppedPages& dropped_pages) {
  const Dictionary* cat = dict_at(graph, catalog_id);
  if (!cat) return;
  // Destinations can be named in two places, this plain dictionary and the name tree under Names,
  // and both are pruned.
  if (const Object* entry = cat->get("Dests")) {
    if (const Dictionary* dests = dict_of(graph, entry)) {
      Dictionary kept;
      bool removed = false;
      for (const auto& [key, value] : *dests) {
        if (leads_to(graph, &value, names, dropped_pages)) {
          removed = true;
        } else {
          kept.append_new(key, value);
        }
      }
      if (removed) store_catalog_entry(graph, catalog_id, "Dests", Object(*entry), Object(std::move(kept)));
    }
  }

  // Read again because storing the pruned Dests may have replaced the catalog dictionary.
  cat = dict_at(graph, catalog_id);
  const Object* names_entry = cat ? cat->get("Names") : nullptr;
  const Dictionary* name_dict = dict_of(graph, names_entry);
  if (!name_dict || !name_dict->contains("Dests")) return;
  std::vector<std::pair<std::string, Object>> kept;
  bool removed = false;
  for (auto& [key, value] : name_tree_entries(graph, *name_dict->get("Dests"))) {
    if (leads_to(graph, &value, names, dropped_pages)) {
      removed = true;
    } else {
      kept.emplace_back(std::move(key), std::move(value));
    }
  }
  // With nothing removed, the original tree keeps its shape; otherwise one flat tree takes its
  // place.
  if (!removed) return;
  Dictionary changed_names = *name_dict;
  const Object dests_entry = *changed_names.get("Dests");
  // When the tree is its own object, replacing it is enough. Otherwise the changed Names
  // dictionary is stored wherever the catalog keeps it.
  if (dests_entry.is_ref() && graph.contains(dests_entry.as_ref())) {
    graph.insert(dests_entry.as_ref(), Object(flat_name_tree(std::move(kept))));
    return;
  }
  changed_names.set("Dests", Object(flat_name_tree(std::move(kept))));
  store_catalog_entry(graph, catalog_id, "Names", Object(*names_entry), Object(std::move(changed_names)));
}

void drop_open_action(Graph& graph, ObjectId catalog_id, const NamedDestinations& names,
                      const DroppedPages& dropped_pages) {
  const Dictionary* cat = dict_at(graph, catalog_id);
  if (!cat) return;
  const Object* action = cat->get("OpenAction");
  if (!action) return;
  const Object& value = graph.resolve(*action);
  const Object* dest = nullptr;
  // An open action is either a destination array or an action dictionary. Any other kind leaves
  // `dest` null, and the entry stays.
  if (value.is_array()) {
    dest = &value;
  } else if (const Dictionary* d = value.if_dict()) {
    dest = goto_destination(graph, *d);
  }
  if (!leads_to(graph, dest, names, dropped_pages)) return;
  Dictionary changed = *cat;
  changed.remove("OpenAction");
  graph.insert(catalog_id, Object(std::move(changed)));
}

// The page's content, decoded and joined, or none when it cannot be read whole.
std::optional<std::string> page_content(const Graph& graph, const Dictionary& page) {
  const Object* contents = page.get("Contents");
  // A page without content draws nothing, which differs from content that cannot be read: the
  // caller may then drop every XObject the page lists.
  if (!contents) return std::string();
  Array streams;
  if (const Array* a = array_of(graph, contents)) {
    streams = *a;
  } else {
    streams.push_back(*contents);
  }
  std::string out;
  for (const Object& s : streams) {
    const pdfobj::Stream* stream = graph.resolve(s).if_stream();
    if (!stream) return std::nullopt;
    auto decoded = pdfobj::decode_stream(stream->dict, stream->data.span(), kMaxScannedContent, &graph);
    // The limit holds for each stream and for the joined text, so many small streams cannot exceed
    // it together.
    if (!decoded || out.size() + decoded->size() > kMaxScannedContent) return std::nullopt;
    out.append(decoded->begin(), decoded->end());
    // Keeps the last token of one stream from running into the first of the next: "q" and "Q"
    // would otherwise read as "qQ".
    out.push_back('\n');
  }
  return out;
}

std::optional<std::set<std::string>> drawn_xobjects(const Graph& graph, const Dictionary& page) {
  auto content = page_content(graph, page);
  if (!content) return std::nullopt;
  auto operations = pdfobj::decode_content(*content);
  if (!operations) return std::nullopt;
  std::set<std::string> names;
  for (const pdfobj::Operation& op : *operations) {
    if (op.op == "Do" && !op.operands.empty() && op.operands.back().is_name())
      names.insert(op.operands.back().as_name());
  }
  return names;
}

// The page's XObject dictionary, inherited through Parent when it has no resources of its own.
const Dictionary* xobjects_of(const Graph& graph, ObjectId page) {
  ObjectId current = page;
  // The limit of 64 steps ends the climb when Parent entries form a circle.
  for (int examined = 0; examined < 64; ++examined) {
    const Dictionary* node = dict_at(graph, current);
    if (!node) return nullptr;
    if (const Object* resources = node->get("Resources")) {
      const Dictionary* res = dict_of(graph, resources);
      // The nearest Resources entry settles the matter even when it has no XObject, since
      // inherited resources are replaced as a whole and not merged.
      return res ? dict_of(graph, res->get("XObject")) : nullptr;
    }
    auto parent = node->get_ref("Parent");
    if (!parent) return nullptr;
    current = *parent;
  }
  return nullptr;
}

// The XObjects a page lists, each once.
IdSet listed_xobjects(const Graph& graph, ObjectId page) {
  // A set, so a page listing one XObject under two names counts once; the comparison of page
  // counts in trim_shared_xobjects depends on this.
  IdSet listed;
  if (const Dictionary* xobjects = xobjects_of(graph, page))
    for (const auto& [name, value] : *xobjects)
      if (value.is_ref()) listed.insert(value.as_ref());
  return listed;
}

// A kept page that lists XObjects a left-out page lists too would carry them
// along (a form XObject holds text) even when it never draws them; it gets its
// own resources with only what it draws. Content that cannot be read keeps
// everything. An XObject is listed by a left-out page when more of the
// document's pages list it than kept ones do.
void trim_shared_xobjects(Graph& graph, const SourcePages& source, const IdSet& kept_pages) {
  // Counted before any page is trimmed. A kept page that is not a source page is passed over,
  // because the source's counts lack it: with 3 source pages listing an XObject and 2 of them
  // kept, 3 > 2 reveals the left-out one, but a counted extra page would hide it.
  std::map<ObjectId, std::size_t> kept_listings;
  for (ObjectId page : kept_pages)
    if (source.pages.contains(page))
      for (ObjectId x : listed_xobjects(graph, page)) ++kept_listings[x];
  auto listed_by_dropped = [&](ObjectId x) {
    auto all = source.xobject_listings.find(x);
    if (all == source.xobject_listings.end()) return false;
    auto kept = kept_listings.find(x);
    return all->second > (kept == kept_listings.end() ? 0 : kept->second);
  };
  for (ObjectId page : kept_pages) {
    const Dictionary* xobjects = xobjects_of(graph, page);
    if (!xobjects) continue;
    bool shared = false;
    for (const auto& [name, value] : *xobjects)
      shared = shared || (value.is_ref() && listed_by_dropped(value.as_ref()));
    if (!shared) continue;
    const Dictionary* d = dict_at(graph, page);
    const Dictionary* res = d ? dict_of(graph, d->get("Resources")) : nullptr;
    // Only resources entered on the page itself are trimmed; a page that merely inherits them is
    // left as it is.
    if (!res) continue;
    auto drawn = drawn_xobjects(graph, *d);
    if (!drawn) continue;
    Dictionary kept_xobjects;
    for (const auto& [name, value] : *xobjects)
      if (drawn->contains(name)) kept_xobjects.append_new(name, value);
    // The kept entries are a subset, so equal sizes mean that nothing went and the page need not
    // be rewritten.
    if (kept_xobjects.size() == xobjects->size()) continue;
    // The trimmed copies are written directly into the page, so other pages that share the same
    // resources object keep their full list.
    Dictionary own_resources = *res;
    own_resources.set("XObject", Object(std::move(kept_xobjects)));
    Dictionary changed = *d;
    changed.set("Resources", Object(std::move(own_resources)));
    graph.insert(page, Object(std::move(changed)));
  }
}

// Visits the references inside one object, through nested arrays and dictionaries, without
// following them to their targets.
template <class Fn>
void for_each_ref(const Object& o, Fn&& fn) {
  switch (o.kind()) {
    case pdfobj::Kind::Reference:
      fn(o.as_ref());
      break;
    case pdfobj::Kind::Array:
      for (const Object& e : o.as_array()) for_each_ref(e, fn);
      break;
    case pdfobj::Kind::Dictionary:
      for (const auto& [k, v] : o.as_dict()) for_each_ref(v, fn);
      break;
    case pdfobj::Kind::Stream:
      for (const auto& [k, v] : o.as_stream().dict) for_each_ref(v, fn);
      break;
    default:
      break;
  }
}

// Declared ahead because the two overloads call each other.
template <class Gone>
void strip_refs(Dictionary& d, const Gone& gone);

// In arrays a reference becomes null, so positions keep their meaning; in
// dictionaries the entry goes.
template <class Gone>
void strip_refs(Object& o, const Gone& gone) {
  if (Array* a = o.if_array()) {
    for (Object& e : *a) {
      if (e.is_ref() && gone.contains(e.as_ref())) {
        // For example, [5 0 R /Fit] becomes [null /Fit], and /Fit is still the second element.
        e = Object(pdfobj::Null{});
      } else {
        strip_refs(e, gone);
      }
    }
  } else if (Dictionary* d = o.if_dict()) {
    strip_refs(*d, gone);
  } else if (pdfobj::Stream* s = o.if_stream()) {
    strip_refs(s->dict, gone);
  }
}

template <class Gone>
void strip_refs(Dictionary& d, const Gone& gone) {
  // Keys are gathered first, because removing entries during the loop would disturb the iteration.
  std::vector<std::string> doomed;
  for (auto& [key, value] : d) {
    if (value.is_ref() && gone.contains(value.as_ref())) {
      doomed.push_back(key);
    } else {
      strip_refs(value, gone);
    }
  }
  for (const std::string& key : doomed) d.remove(key);
}

// Whatever still leads to a left-out object loses that reference.
template <class Gone>
void cut_remaining_references(Graph& graph, const Gone& gone) {
  // The walk starts at the trailer and does not enter objects that are gone, so what only they
  // lead to is not visited. An explicit stack keeps long chains of objects from deepening the call
  // stack.
  IdSet reached;
  std::vector<ObjectId> holders;
  std::vector<ObjectId> pending;
  bool trailer_holds = false;
  for_each_ref(Object(graph.trailer()), [&](ObjectId id) {
    if (gone.contains(id)) {
      trailer_holds = true;
    } else {
      pending.push_back(id);
    }
  });
  while (!pending.empty()) {
    ObjectId id = pending.back();
    pending.pop_back();
    // An id can be pending more than once, and objects may refer to each other in circles; the
    // insert test handles each only once.
    if (!reached.insert(id).second) continue;
    const Object* o = graph.find(id);
    if (!o) continue;
    bool holds = false;
    for_each_ref(*o, [&](ObjectId target) {
      if (gone.contains(target)) {
        holds = true;
      } else if (!reached.contains(target)) {
        pending.push_back(target);
      }
    });
    if (holds) holders.push_back(id);
  }
  // Holders are changed only after the walk has finished, so no object is altered while its
  // references are being read.
  for (ObjectId id : holders)
    if (Object* o = graph.find_mut(id)) strip_refs(*o, gone);
  if (trailer_holds) strip_refs(graph.trailer(), gone);
}

}  // namespace

SourcePages::SourcePages(const Graph& graph, const std::vector<ObjectId>& all_pages)
    : pages(all_pages.begin(), all_pages.end()) {
  // Runs over the member set and not the argument, so a page id given twice adds to the listings
  // once. The left-out pages must still be in the graph at this point.
  for (ObjectId page : pages) {
    for (ObjectId a : annotation_refs(graph, page)) annotations.insert(a);
    for (ObjectId x : listed_xobjects(graph, page)) ++xobject_listings[x];
  }
}

void detach_dropped_pages(Graph& graph, const SourcePages& source, const std::vector<ObjectId>& kept_pages) {
  const IdSet kept(kept_pages.begin(), kept_pages.end());
  const DroppedPages dropped_pages{source.pages, kept};
  const bool drops_any = std::ranges::any_of(source.pages, [&](ObjectId p) { return !kept.contains(p); });
  // When every source page is kept, the graph is left entirely unchanged.
  if (!drops_any) return;

  // An annotation of a left-out page that no kept page carries is left out with it.
  IdSet kept_annotations;
  // Collected before any link is removed, so a removed link still appears here; only its entry in
  // dropped_objects marks it as dropped.
  for (ObjectId p : kept)
    for (ObjectId a : annotation_refs(graph, p)) kept_annotations.insert(a);
  IdSet dropped_objects;
  // Captures the sets by reference, so objects added by later steps count without building the
  // test again.
  auto dropped_object = [&](ObjectId id) {
    return dropped_objects.contains(id) ||
           (source.annotations.contains(id) && !kept_annotations.contains(id));
  };

  // Named destinations are read before any of them is pruned, so links and
  // the open action are judged by what the names meant in the source.
  const NamedDestinations names = NamedDestinations::of(graph);
  for (ObjectId p : kept) mend_annotations(graph, p, names, dropped_pages, dropped_objects);

  const Object* root = graph.trailer().get("Root");
  if (root && root->is_ref() && dict_at(graph, root->as_ref())) {
    prune_named_destinations(graph, root->as_ref(), names, dropped_pages);
    drop_open_action(graph, root->as_ref(), names, dropped_pages);
  }
  // Runs after the annotations are mended, so that structure elements are judged with the removed
  // links already known. The elements it drops join the set for the final cut.
  for (ObjectId element : prune_structure_tree(graph, kept, dropped_object)) dropped_objects.insert(element);
  trim_shared_xobjects(graph, source, kept);

  // Has to come last, since it relies on everything the steps above have dropped. A kept page is
  // never treated as gone, whatever the other tests say.
  cut_remaining_references(graph, IdsWhere{[&](ObjectId id) {
                             return !kept.contains(id) && (dropped_pages.contains(id) || dropped_object(id));
                           }});
}

}  // namespace velmora_pages::detail
