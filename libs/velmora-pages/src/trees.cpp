/*
 * Flattens name and number trees into lists of entries, builds one-node trees from such lists, and
 * follows destinations to the page they show. Both kinds of tree share one recursive walk that
 * differs only in the leaf key and in how a key is read. For destinations, the named tables are
 * gathered first and passed in, so that names can be looked up while a value is followed to its
 * array. The graph is only read.
 */
#include "trees.hpp"

#include <pdfobj/limits.hpp>

#include <algorithm>
#include <set>

#include "page_list.hpp"

namespace velmora_pages::detail {
namespace {

using pdfobj::kMaxTreeDepth;
// Name and number trees of real files stay far below this; hostile ones stop here.
constexpr std::size_t kMaxTreeEntries = 1'000'000;

// Visits depth first, taking a node's own leaves before its kids. `visited` is shared by the whole
// walk, so a cycle ends and a node listed under two parents is read once. Nodes written directly
// have no id to remember; the depth limit bounds them.
template <class Key, class ReadKey>
void walk_tree(const Graph& graph, const Object& node_value, std::string_view leaf_key, ReadKey read_key,
               int depth, std::set<ObjectId>& visited, std::vector<std::pair<Key, Object>>& out) {
  if (depth > kMaxTreeDepth || out.size() >= kMaxTreeEntries) return;
  if (node_value.is_ref() && !visited.insert(node_value.as_ref()).second) return;
  const pdfobj::Dictionary* node = dict_of(graph, &node_value);
  if (!node) return;
  if (const pdfobj::Array* leaves = array_of(graph, node->get(leaf_key))) {
    // Keys and values alternate, so a last key without a value is ignored: five items give two
    // entries.
    for (std::size_t i = 0; i + 1 < leaves->size(); i += 2) {
      auto key = read_key(graph.resolve((*leaves)[i]));
      // The key is resolved but the value is copied as stored, because callers such as
      // prune_structure_tree need to see the reference itself. A key of the wrong type costs only
      // its own entry.
      if (key) out.emplace_back(std::move(*key), (*leaves)[i + 1]);
    }
  }
  if (const pdfobj::Array* kids = array_of(graph, node->get("Kids"))) {
    for (const Object& kid : *kids) walk_tree(graph, kid, leaf_key, read_key, depth + 1, visited, out);
  }
}

// Passes null through, so that a missing entry ends the loop in explicit_destination.
const Object* resolved(const Graph& graph, const Object* o) { return o ? &graph.resolve(*o) : nullptr; }

}  // namespace

std::vector<std::pair<std::string, Object>> name_tree_entries(const Graph& graph, const Object& root) {
  std::vector<std::pair<std::string, Object>> out;
  std::set<ObjectId> visited;
  walk_tree<std::string>(
      graph, root, "Names",
      [](const Object& k) -> std::optional<std::string> {
        if (k.is_string()) return k.as_string().bytes;
        return std::nullopt;
      },
      0, visited, out);
  return out;
}

std::vector<std::pair<pdfobj::Integer, Object>> number_tree_entries(const Graph& graph, const Object& root) {
  std::vector<std::pair<pdfobj::Integer, Object>> out;
  std::set<ObjectId> visited;
  walk_tree<pdfobj::Integer>(
      graph, root, "Nums",
      [](const Object& k) -> std::optional<pdfobj::Integer> {
        if (k.is_int()) return k.as_int();
        return std::nullopt;
      },
      0, visited, out);
  return out;
}

// Readers search these arrays by key order, so the entries must be sorted; the stable sort leaves
// equal keys in the order given. A root node needs no Limits, so Names alone is enough.
pdfobj::Dictionary flat_name_tree(std::vector<std::pair<std::string, Object>> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  pdfobj::Array names;
  names.reserve(entries.size() * 2);
  for (auto& [key, value] : entries) {
    names.push_back(Object(pdfobj::String(key)));
    names.push_back(std::move(value));
  }
  pdfobj::Dictionary node;
  node.set("Names", Object(std::move(names)));
  return node;
}

// Entries (2, a) and (0, b) become Nums [0 b 2 a]. As a lone root, the node again needs no Limits.
pdfobj::Dictionary flat_number_tree(std::vector<std::pair<pdfobj::Integer, Object>> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  pdfobj::Array nums;
  nums.reserve(entries.size() * 2);
  for (auto& [key, value] : entries) {
    nums.push_back(Object(key));
    nums.push_back(std::move(value));
  }
  pdfobj::Dictionary node;
  node.set("Nums", Object(std::move(nums)));
  return node;
}

// Without a catalog both tables stay empty, and lookups then find nothing.
NamedDestinations NamedDestinations::of(const Graph& graph) {
  NamedDestinations names;
  const pdfobj::Dictionary* cat = catalog(graph);
  if (!cat) return names;
  if (const pdfobj::Dictionary* dests = dict_of(graph, cat->get("Dests"))) {
    for (const auto& [key, value] : *dests) names.by_name.emplace(key, value);
  }
  if (const pdfobj::Dictionary* tree = dict_of(graph, cat->get("Names"))) {
    if (const Object* root = tree->get("Dests")) {
      // emplace keeps the first value when a key occurs twice in the tree.
      for (auto& [key, value] : name_tree_entries(graph, *root))
        names.by_string.emplace(key, std::move(value));
    }
  }
  return names;
}

// The pointer leads into this object's maps, so it holds only while they live and keep that entry.
const Object* NamedDestinations::find(const Object& key) const {
  // Producers mix the two forms up, so each falls back on the other table.
  auto look = [](const std::map<std::string, Object>& first, const std::map<std::string, Object>& second,
                 const std::string& k) -> const Object* {
    if (auto it = first.find(k); it != first.end()) return &it->second;
    if (auto it = second.find(k); it != second.end()) return &it->second;
    return nullptr;
  };
  if (key.is_name()) return look(by_name, by_string, key.as_name());
  if (key.is_string()) return look(by_string, by_name, key.as_string().bytes);
  return nullptr;
}

std::optional<pdfobj::Array> explicit_destination(const Graph& graph, const Object& dest,
                                                  const NamedDestinations& names) {
  const Object* current = &graph.resolve(dest);
  // A name leads to a value that may be a dictionary with D; a few steps suffice.
  for (int step = 0; step < 4 && current; ++step) {
    // A name leading to a dictionary with D takes three rounds: look up the name, take D, return
    // the array. Four rounds thus allow three hops, and a name that leads back to itself runs out
    // of them.
    if (const pdfobj::Array* array = current->if_array()) return *array;
    if (const pdfobj::Dictionary* d = current->if_dict()) {
      current = resolved(graph, d->get("D"));
    } else if (current->is_name() || current->is_string()) {
      current = resolved(graph, names.find(*current));
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<ObjectId> destination_page(const Graph& graph, const Object& dest,
                                         const NamedDestinations& names) {
  auto array = explicit_destination(graph, dest, names);
  // A destination may give its page as a number instead, as remote ones do; that form has no page
  // object to return.
  if (!array || array->empty() || !(*array)[0].is_ref()) return std::nullopt;
  return (*array)[0].as_ref();
}

// Dest wins over A when both are present. The result is the value as stored, which
// explicit_destination can follow further.
const Object* goto_destination(const Graph& graph, const pdfobj::Dictionary& holder) {
  if (const Object* dest = holder.get("Dest")) return dest;
  const pdfobj::Dictionary* action = dict_of(graph, holder.get("A"));
  if (!action) {
    // An action dictionary itself (an open action) carries S and D.
    action = &holder;
  }
  const std::string* kind = action->get_name("S");
  if (kind && *kind == "GoTo") return action->get("D");
  return nullptr;
}

}  // namespace velmora_pages::detail
