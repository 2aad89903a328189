// Soft masks drawn under a redaction area: a mask's group form is drawn like
// a form (poppler reads its text), so it is cut like one, and the graphics
// state that sets the mask is copied to point at the cut group.

#include <pdfobj/object.hpp>

#include "resources.hpp"

namespace velmora_redact::detail {

using pdfobj::Dictionary;
using pdfobj::Object;
using pdfobj::ObjectId;

namespace {

const Dictionary* entry_dict(const velmora_doc::Document& doc, const Dictionary& holder,
                             std::string_view key) {
  const Object* entry = holder.get(key);
  return entry ? doc.resolve(*entry).if_dict() : nullptr;
}

// The group's replacement when it cannot be rewritten: a form of the same
// size that draws nothing.
ObjectId empty_group(velmora_doc::Document& doc, ObjectId group) {
  Dictionary form;
  if (auto stored = doc.dictionary_or_stream_dict(group)) form = **stored;
  for (std::string_view key : {"Filter", "DecodeParms", "Length", "Resources"}) form.remove(key);
  return doc.add_object(
      Object(pdfobj::Stream{std::move(form), pdfobj::SharedBytes(std::vector<std::uint8_t>{})}));
}

}  // namespace

SoftMaskGroups soft_mask_groups(const velmora_doc::Document& doc, const Dictionary& resources) {
  SoftMaskGroups groups;
  const Dictionary* states = entry_dict(doc, resources, "ExtGState");
  if (!states) return groups;
  for (const auto& [name, value] : *states) {
    const Dictionary* state = doc.resolve(value).if_dict();
    const Dictionary* mask = state ? entry_dict(doc, *state, "SMask") : nullptr;
    const auto group = mask ? mask->get_ref("G") : std::nullopt;
    if (!group) continue;
    auto form = doc.dictionary_or_stream_dict(*group);
    if (!form) continue;
    // A group without a usable box is judged over all of its space.
    FormPlacement placement{Rect{-1e9, -1e9, 1e9, 1e9}, kIdentity};
    if (auto read = page::form_placement(doc, **form)) placement = *read;
    groups.emplace(name, SoftMaskGroup{*group, placement});
  }
  return groups;
}

XObjectKindLookup soft_mask_lookup(const SoftMaskGroups& groups) {
  return [&groups](std::string_view name) -> std::optional<FormPlacement> {
    auto it = groups.find(std::string(name));
    if (it == groups.end()) return std::nullopt;
    return it->second.placement;
  };
}

RedactResult<std::vector<std::pair<std::string, ObjectId>>> cut_soft_masks(
    velmora_doc::Document& doc, const std::vector<PartialXObject>& partial, const SoftMaskGroups& groups,
    const Dictionary& resources, std::uint32_t depth, const std::array<float, 3>& fill,
    std::size_t& removed) {
  std::vector<std::pair<std::string, ObjectId>> out;
  const Dictionary* states = entry_dict(doc, resources, "ExtGState");
  for (const auto& [name, rects] : page::group_by_name(partial)) {
    auto group = groups.find(name);
    const Dictionary* state = states ? entry_dict(doc, *states, name) : nullptr;
    const Dictionary* mask = state ? entry_dict(doc, *state, "SMask") : nullptr;
    if (group == groups.end() || !mask) continue;
    auto outcome = page::redact_xobject(doc, group->second.group, rects, page::EntryKind::Form, depth, fill);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (outcome->kind == page::OutcomeKind::Unchanged) continue;
    ObjectId cut = outcome->id;
    if (outcome->kind == page::OutcomeKind::Unredactable) {
      cut = empty_group(doc, group->second.group);
      ++removed;
    }
    removed += outcome->removed;
    Dictionary new_mask = *mask;
    new_mask.set("G", Object(cut));
    Dictionary new_state = *state;
    new_state.set("SMask", Object(std::move(new_mask)));
    out.emplace_back(name, doc.add_object(Object(std::move(new_state))));
  }
  return out;
}

}  // namespace velmora_redact::detail
