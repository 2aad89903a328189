/*
 * Reads facts about form fields from the object graph: names, inherited entries, flags, choice
 * options and the widgets themselves. Names and inherited entries both come from one bounded walk
 * up the Parent chain, and flags and options build on the inherited lookup. Nothing here changes
 * the graph.
 */
#include "velmora_forms/fields.hpp"

#include <algorithm>

#include "internal.hpp"
#include "velmora_forms/appearance.hpp"

namespace velmora_forms {

using pdfobj::Dictionary;
using pdfobj::Object;

namespace {

// Calls visit(dictionary) for the field and its ancestors, nearest first,
// until visit answers true or the chain ends.
template <class Visit>
void walk_tree(const pdfobj::Graph& doc, const Dictionary& field, Visit&& visit) {
  const Dictionary* current = &field;
  for (int depth = 1; current != nullptr; ++depth) {
    // The depth limit also ends a Parent chain that loops back on itself.
    if (visit(*current) || depth >= kMaxFieldDepth) return;
    const Object* parent = current->get("Parent");
    current = parent ? doc.resolve(*parent).if_dict() : nullptr;
  }
}

}  // namespace

std::optional<std::string> full_name(const pdfobj::Graph& doc, const Dictionary& field) {
  std::vector<std::string> parts;
  walk_tree(doc, field, [&](const Dictionary& d) {
    // Levels without a T, such as a widget that is only one view of its field, add no part to the
    // name.
    if (const Object* t = d.get("T")) parts.push_back(appearance::text_string(doc.resolve(*t)));
    return false;
  });
  if (parts.empty()) return std::nullopt;
  std::string name;
  // The walk collects the nearest part first, so the parts are joined backwards: "street",
  // "address" gives "address.street".
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it != parts.rbegin()) name += '.';
    name += *it;
  }
  return name;
}

const Object* inherited(const pdfobj::Graph& doc, const Dictionary& field, std::string_view key) {
  const Object* found = nullptr;
  walk_tree(doc, field, [&](const Dictionary& d) {
    // The nearest entry wins. The pointer leads into the graph, so it must not be kept across
    // changes to it.
    if (const Object* value = d.get(key)) found = &doc.resolve(*value);
    return found != nullptr;
  });
  return found;
}

std::int64_t field_flags(const pdfobj::Graph& doc, const Dictionary& field) {
  const Object* ff = inherited(doc, field, "Ff");
  return ff && ff->is_int() ? ff->as_int() : 0;
}

std::vector<ChoiceOption> choice_options(const pdfobj::Graph& doc, const Dictionary& field) {
  std::vector<ChoiceOption> options;
  const Object* opt = inherited(doc, field, "Opt");
  if (!opt || !opt->is_array()) return options;
  for (const Object& element : opt->as_array()) {
    const Object& entry = doc.resolve(element);
    if (const auto* pair = entry.if_array()) {
      if (pair->empty()) continue;
      ChoiceOption option;
      option.export_value = appearance::text_string(doc.resolve((*pair)[0]));
      // A pair such as [(de) (Germany)] exports "de" and shows "Germany"; a single string or a
      // one-element array serves as both.
      option.label =
          pair->size() > 1 ? appearance::text_string(doc.resolve((*pair)[1])) : option.export_value;
      options.push_back(std::move(option));
    } else {
      std::string text = appearance::text_string(entry);
      options.push_back({text, text});
    }
  }
  return options;
}

std::optional<pdfobj::ObjectId> field_identity(const Dictionary& widget, pdfobj::ObjectId widget_id) {
  // A widget with its own T is field and widget in one; otherwise the field is its parent, if it
  // has one.
  if (widget.contains("T")) return widget_id;
  return widget.get_ref("Parent");
}

// Looks through all objects of the document, so widgets that no page or field lists are found too.
std::vector<pdfobj::ObjectId> widget_ids(const pdfobj::Graph& doc) {
  std::vector<pdfobj::ObjectId> ids;
  for (const auto& [id, object] : doc) {
    const Dictionary* d = object.if_dict();
    if (d && d->get("Subtype") && d->get("Subtype")->is_name("Widget")) ids.push_back(id);
  }
  return ids;
}

namespace detail {

std::optional<std::string> first_on_state(const pdfobj::Graph& doc, const Object* states) {
  const Dictionary* names = states ? doc.resolve(*states).if_dict() : nullptr;
  if (!names) return std::nullopt;
  // Off is the reserved name of the unchecked state, so the first other key is taken as the
  // checked one.
  for (const auto& [key, value] : *names)
    if (key != "Off") return key;
  return std::nullopt;
}

}  // namespace detail

}  // namespace velmora_forms
