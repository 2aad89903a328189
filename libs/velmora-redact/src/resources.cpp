#include "resources.hpp"

namespace velmora_redact::detail {

std::set<std::string> text_properties(const velmora_doc::Document& doc, const pdfobj::Dictionary& resources) {
  std::set<std::string> names;
  const pdfobj::Object* p = resources.get("Properties");
  const pdfobj::Dictionary* properties = p ? doc.resolve(*p).if_dict() : nullptr;
  if (!properties) return names;
  for (const auto& [name, value] : *properties) {
    const pdfobj::Dictionary* list = doc.resolve(value).if_dict();
    if (list && (list->contains("ActualText") || list->contains("Alt") || list->contains("E")))
      names.insert(name);
  }
  return names;
}

XObjectKindLookup form_lookup(const page::XObjectMap& map) {
  return [&map](std::string_view name) -> std::optional<FormPlacement> {
    auto it = map.find(std::string(name));
    if (it == map.end() || it->second.kind != page::EntryKind::Form) return std::nullopt;
    return it->second.placement;
  };
}

void DrawnNames::take(const RedactedContent& pass) {
  lost_.insert(pass.removed_xobjects.begin(), pass.removed_xobjects.end());
  drawn_ = pass.drawn_xobjects;
}

void DrawnNames::dropped(const std::string& name) {
  lost_.insert(name);
  drawn_.erase(name);
}

std::vector<std::string> DrawnNames::no_longer_drawn(const page::XObjectMap& map) const {
  std::vector<std::string> out;
  for (const std::string& name : lost_)
    if (!drawn_.contains(name) && map.contains(name)) out.push_back(name);
  return out;
}

}  // namespace velmora_redact::detail
