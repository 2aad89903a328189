/*
 * Carries form fields, optional-content groups and page labels from several merge sources into the
 * one surviving catalog. The three merge functions do not depend on each other; each returns at
 * once for fewer than two sources and leaves the catalog alone when there is nothing to carry
 * over. Forms and optional content start from one source's dictionary, rebuild its lists by
 * walking the sources in order, and go back to the object that dictionary came from. Page labels
 * are instead built anew as one flat number tree.
 */
#include "merge_catalog.hpp"

#include <fmt/format.h>

#include <map>
#include <set>
#include <string>

#include <pdfobj/reader.hpp>
#include <velmora_doc/page_tree.hpp>

#include "page_list.hpp"
#include "trees.hpp"

namespace velmora_pages::detail {
namespace {

using pdfobj::Array;

// Gives null both for a missing dictionary and for an entry that is no array, so callers can chain
// lookups and test once.
const Array* array_entry(const Graph& graph, const Dictionary* d, std::string_view key) {
  return d ? array_of(graph, d->get(key)) : nullptr;
}

// Appends in order, skipping references already in `seen`. The caller keeps that set across
// sources, so an object listed by two of them appears once. Direct objects have no id to compare
// and are appended each time.
void append_unique(Array& to, std::set<ObjectId>& seen, const Array* from) {
  if (!from) return;
  for (const Object& o : *from) {
    if (o.is_ref() && !seen.insert(o.as_ref()).second) continue;
    to.push_back(o);
  }
}

// Sets `name` as a field's partial name; `field` is the field's object.
void set_partial_name(Graph& graph, ObjectId field, const std::string& name) {
  Object* stored = graph.find_mut(field);
  if (stored && stored->is_dict())
    stored->as_dict().set("T", velmora_doc::page_tree::encode_text_string(name));
}

// Gives every top-level field of the later sources a name no earlier field has.
void rename_clashing_fields(Graph& graph, const std::vector<const Array*>& fields_per_source) {
  std::set<std::string> taken;
  for (const Array* fields : fields_per_source) {
    if (!fields) continue;
    // Names are compared as decoded text, so the same name in two encodings still clashes. Direct
    // fields and fields without a string T are left out: they have no id to change them through,
    // or no name to compare.
    std::vector<std::pair<ObjectId, std::string>> names;
    for (const Object& f : *fields) {
      const Dictionary* d = f.is_ref() ? dict_at(graph, f.as_ref()) : nullptr;
      const Object* t = d ? d->get("T") : nullptr;
      if (t && graph.resolve(*t).is_string())
        names.emplace_back(f.as_ref(), pdfobj::decode_text_string(graph.resolve(*t).as_string().bytes));
    }
    // This source's names stay apart from `taken` until its end, because only names from earlier
    // sources count as a clash. Two fields sharing a name within one source both keep it if no
    // earlier source has it.
    std::set<std::string> own;
    for (auto& [id, name] : names) {
      if (!taken.contains(name)) {
        own.insert(name);
        continue;
      }
      // With "Name" in three sources, the second gets "Name_2"; for the third "Name_2" is already
      // in `taken`, so it gets "Name_3". The search ends because both sets are finite.
      for (std::uint64_t n = 2;; ++n) {
        std::string candidate = fmt::format("{}_{}", name, n);
        if (!taken.contains(candidate) && !own.contains(candidate)) {
          set_partial_name(graph, id, candidate);
          own.insert(candidate);
          break;
        }
      }
    }
    taken.insert(own.begin(), own.end());
  }
}

// Fields that relied on their own form's default appearance or quadding keep it.
void keep_form_defaults(Graph& graph, const Array* fields, const Dictionary& source_form,
                        const Dictionary& merged_form) {
  if (!fields) return;
  // DA and Q pass down the field tree, with the form as the last resort, so setting them on a
  // top-level field also serves its descendants.
  for (std::string_view key : {"DA", "Q"}) {
    const Object* own = source_form.get(key);
    if (!own) continue;
    const Object* merged = merged_form.get(key);
    // An equal value in the merged form reaches the fields anyway. Only a differing or missing one
    // has to be written out, for example when the source has Q 1 and the merged form Q 0.
    if (merged && graph.resolve(*merged) == graph.resolve(*own)) continue;
    for (const Object& f : *fields) {
      if (!f.is_ref()) continue;
      Object* stored = graph.find_mut(f.as_ref());
      if (stored && stored->is_dict() && !stored->as_dict().contains(key))
        stored->as_dict().set(key, graph.resolve(*own));
    }
  }
}

// Each category of the resources, the names already there winning.
Dictionary merged_resources(const Graph& graph, const Dictionary* base, const Dictionary* extra) {
  Dictionary out = base ? *base : Dictionary{};
  if (!extra) return out;
  for (const auto& [category, value] : *extra) {
    const Dictionary* add = dict_of(graph, &value);
    Object* have = out.get(category);
    if (!have) {
      // A category found only in `extra` is taken over whole, as a reference if it was one.
      out.set(category, value);
      continue;
    }
    const Dictionary* existing = dict_of(graph, have);
    // Categories that are not dictionaries on both sides, such as the ProcSet array, cannot be
    // joined by name, so the existing value stays.
    if (!add || !existing) continue;
    // Fonts {Helv: 5, F1: 6} joined with {Helv: 9, F2: 8} give Helv 5, F1 6 and F2 8. The result
    // is a new direct dictionary, so a category object that others also refer to is not altered.
    Dictionary joined = *existing;
    for (const auto& [name, entry] : *add)
      if (!joined.contains(name)) joined.append_new(name, entry);
    out.set(category, Object(std::move(joined)));
  }
  return out;
}

// Stores a merged catalog entry where the chosen base kept it.
void store_entry(Graph& graph, Dictionary& catalog, std::string_view key, const Object& base_value,
                 Dictionary merged) {
  // Reusing the base's object means other references to it now reach the merged entry. A direct
  // value, or a reference to an object the graph lacks, is replaced by a direct dictionary in the
  // catalog.
  if (base_value.is_ref() && graph.contains(base_value.as_ref())) {
    graph.insert(base_value.as_ref(), Object(std::move(merged)));
    catalog.set(key, base_value);
  } else {
    catalog.set(key, Object(std::move(merged)));
  }
}

// The value the merged entry starts from: the last source's, else the first present.
const Object* base_value(const std::vector<std::optional<Object>>& values, const Graph& graph) {
  // `values` must not be empty; both callers have already returned for fewer than two sources. The
  // result points into `values`, not into the graph.
  if (values.back() && dict_of(graph, &*values.back())) return &*values.back();
  for (const auto& v : values)
    if (v && dict_of(graph, &*v)) return &*v;
  return nullptr;
}

}  // namespace

void merge_forms(Graph& graph, Dictionary& catalog, const std::vector<SourceCatalog>& sources) {
  if (sources.size() < 2) return;
  std::vector<const Dictionary*> forms;
  std::vector<const Array*> fields;
  bool earlier_fields = false;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // Each source adds an entry to both vectors, null if need be, so that one index serves them
    // and `sources` alike.
    const Dictionary* form = sources[i].acroform ? dict_of(graph, &*sources[i].acroform) : nullptr;
    const Array* f = array_entry(graph, form, "Fields");
    forms.push_back(form);
    fields.push_back(f);
    if (i + 1 < sources.size() && f && !f->empty()) earlier_fields = true;
  }
  if (!earlier_fields) return;

  std::vector<std::optional<Object>> values;
  for (const auto& s : sources) values.push_back(s.acroform);
  const Object* base = base_value(values, graph);
  if (!base) return;
  const Object base_copy = *base;
  // Copies: the renaming below changes field objects, not these dictionaries,
  // but keeps the pointers into the graph valid only until the next insert.
  Dictionary merged = *dict_of(graph, &base_copy);
  std::vector<Dictionary> form_copies;
  std::vector<Array> field_copies;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // Empty placeholders keep the indices in step for sources without a form or field list.
    form_copies.push_back(forms[i] ? *forms[i] : Dictionary{});
    field_copies.push_back(fields[i] ? *fields[i] : Array{});
  }
  // Filled in a loop of its own, once `field_copies` is complete: a later push_back there could
  // move the arrays and leave these pointers dangling.
  std::vector<const Array*> field_lists;
  for (std::size_t i = 0; i < sources.size(); ++i)
    field_lists.push_back(forms[i] ? &field_copies[i] : nullptr);

  rename_clashing_fields(graph, field_lists);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (forms[i]) keep_form_defaults(graph, field_lists[i], form_copies[i], merged);
  }

  Array all_fields;
  std::set<ObjectId> seen_fields;
  Array order;
  std::set<ObjectId> seen_order;
  // The base form's resource names win: its own fields' appearances name them.
  Dictionary resources = merged_resources(graph, nullptr, dict_of(graph, merged.get("DR")));
  bool need_appearances = false;
  pdfobj::Integer sig_flags = 0;
  bool any_order = false;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (!forms[i]) continue;
    const Dictionary& form = form_copies[i];
    append_unique(all_fields, seen_fields, &field_copies[i]);
    if (const Array* co = array_entry(graph, &form, "CO")) {
      any_order = true;
      append_unique(order, seen_order, co);
    }
    // The base source adds nothing here, as its names went in first. Among the others, the earlier
    // source wins a shared name.
    resources = merged_resources(graph, &resources, dict_of(graph, form.get("DR")));
    const Object* na = form.get("NeedAppearances");
    // One source asking for new appearances is enough; a missing, false or non-boolean value
    // counts as no.
    if (na && graph.resolve(*na).is_bool() && graph.resolve(*na).as_bool()) need_appearances = true;
    const Object* sf = form.get("SigFlags");
    // The flags are bits, so the sources' values are united: 1 from one and 2 from another give 3.
    if (sf && graph.resolve(*sf).is_int()) sig_flags |= graph.resolve(*sf).as_int();
  }
  merged.set("Fields", Object(std::move(all_fields)));
  if (any_order) merged.set("CO", Object(std::move(order)));
  if (!resources.empty()) merged.set("DR", Object(std::move(resources)));
  if (need_appearances) merged.set("NeedAppearances", Object(true));
  if (sig_flags != 0) merged.set("SigFlags", Object(sig_flags));
  // An XFA form describes one source's fields only and would hide the others.
  merged.remove("XFA");
  store_entry(graph, catalog, "AcroForm", base_copy, std::move(merged));
}

// Rebuilds the group list and the default configuration D from the sources. Keys of either
// dictionary that are not handled here come from the base alone.
void merge_optional_content(Graph& graph, Dictionary& catalog, const std::vector<SourceCatalog>& sources) {
  if (sources.size() < 2) return;
  bool earlier = false;
  std::vector<std::optional<Object>> values;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    values.push_back(sources[i].oc_properties);
    if (i + 1 < sources.size() && sources[i].oc_properties && dict_of(graph, &*sources[i].oc_properties))
      earlier = true;
  }
  if (!earlier) return;
  const Object* base = base_value(values, graph);
  if (!base) return;
  const Object base_copy = *base;
  Dictionary merged = *dict_of(graph, &base_copy);
  const Dictionary* base_config = dict_of(graph, merged.get("D"));
  Dictionary config = base_config ? *base_config : Dictionary{};

  Array groups, hidden, order, radio_groups, locked;
  std::set<ObjectId> seen_groups, seen_hidden, seen_locked;
  bool any_order = false, any_radio = false;
  for (const auto& value : values) {
    const Dictionary* props = value ? dict_of(graph, &*value) : nullptr;
    if (!props) continue;
    const Array* ocgs = array_entry(graph, props, "OCGs");
    append_unique(groups, seen_groups, ocgs);
    const Dictionary* d = dict_of(graph, props->get("D"));
    if (!d) continue;
    // What the source hid: its OFF list, or everything not ON when it starts from OFF.
    const std::string* base_state = d->get_name("BaseState");
    // With OCGs 1, 2, 3 and ON holding only 2, groups 1 and 3 are hidden; without an ON list all
    // three are. This turns both kinds of source into one kind of list that can be joined.
    if (base_state && *base_state == "OFF") {
      std::set<ObjectId> on;
      if (const Array* a = array_entry(graph, d, "ON"))
        for (const Object& o : *a)
          if (o.is_ref()) on.insert(o.as_ref());
      if (ocgs) {
        for (const Object& g : *ocgs) {
          if (g.is_ref() && !on.contains(g.as_ref()) && seen_hidden.insert(g.as_ref()).second)
            hidden.push_back(g);
        }
      }
    } else {
      append_unique(hidden, seen_hidden, array_entry(graph, d, "OFF"));
    }
    if (const Array* a = array_entry(graph, d, "Order")) {
      any_order = true;
      // Order can hold nested arrays and labels besides groups, so its entries are joined as they
      // stand, without a search for duplicates.
      order.insert(order.end(), a->begin(), a->end());
    }
    if (const Array* a = array_entry(graph, d, "RBGroups")) {
      any_radio = true;
      radio_groups.insert(radio_groups.end(), a->begin(), a->end());
    }
    append_unique(locked, seen_locked, array_entry(graph, d, "Locked"));
  }
  merged.set("OCGs", Object(std::move(groups)));
  // Hidden groups are now listed one by one in OFF, and a configuration without BaseState starts
  // from ON by the standard. Keeping a base's OFF state would hide the visible groups of the other
  // sources.
  config.remove("BaseState");
  config.remove("ON");
  config.set("OFF", Object(std::move(hidden)));
  if (any_order) config.set("Order", Object(std::move(order)));
  if (any_radio) config.set("RBGroups", Object(std::move(radio_groups)));
  if (!locked.empty()) config.set("Locked", Object(std::move(locked)));
  merged.set("D", Object(std::move(config)));
  store_entry(graph, catalog, "OCProperties", base_copy, std::move(merged));
}

void merge_page_labels(Graph& graph, Dictionary& catalog, const std::vector<SourceCatalog>& sources) {
  if (sources.size() < 2) return;
  bool any = false;
  for (const auto& s : sources) any = any || s.page_labels.has_value();
  if (!any) return;
  std::map<pdfobj::Integer, Object> labels;
  for (const auto& s : sources) {
    if (s.page_count == 0) continue;
    Dictionary plain;
    plain.set("S", pdfobj::name("D"));
    // Starts the source's pages with decimal numbers; a range of its own at key 0 overwrites this.
    // Without the entry, the previous source's last range would run on into these pages.
    labels[s.first_page] = Object(std::move(plain));
    if (!s.page_labels) continue;
    for (auto& [key, value] : number_tree_entries(graph, *s.page_labels)) {
      // With first_page 10 and page_count 5, keys 0 and 3 become 10 and 13. Key 7 is dropped,
      // since 17 would lie beyond this source's pages and could relabel those of the next.
      if (key < 0 || key >= static_cast<pdfobj::Integer>(s.page_count)) continue;
      labels[s.first_page + key] = std::move(value);
    }
  }
  // The map yields its keys in ascending order, as a number tree requires.
  std::vector<std::pair<pdfobj::Integer, Object>> entries(std::make_move_iterator(labels.begin()),
                                                          std::make_move_iterator(labels.end()));
  catalog.set("PageLabels", Object(flat_number_tree(std::move(entries))));
}

}  // namespace velmora_pages::detail
