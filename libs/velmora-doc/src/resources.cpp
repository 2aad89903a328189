// Page resources and fonts: reading a page's effective resources and
// registering objects under fresh names.

#include <fmt/format.h>

#include "internal.hpp"
#include "resource_rules.hpp"
#include "utf8.hpp"
#include "velmora_doc/document.hpp"

namespace velmora_doc {

using pdfobj::Dictionary;
using pdfobj::Object;

namespace detail {

// The id in the result settles where a change goes later: set for a dictionary reached through a
// reference, empty for one that belongs inside the holder. A missing key thus looks like an empty
// direct dictionary, and setting it in the holder creates the entry.
DocResult<HeldDictionary> held_dictionary(const Document& doc, const Dictionary& holder,
                                          std::string_view key) {
  const Object* entry = holder.get(key);
  if (!entry) return HeldDictionary{};
  if (const Dictionary* direct = entry->if_dict()) return HeldDictionary{*direct, std::nullopt};
  if (!entry->is_ref()) return HeldDictionary{};
  auto named = doc.dictionary(entry->as_ref());
  if (!named) return std::unexpected(std::move(named.error()));
  return HeldDictionary{**named, entry->as_ref()};
}

}  // namespace detail

namespace {

// Whether text written as WinAnsi bytes in this font shows the glyphs meant:
// a simple font whose encoding is WinAnsiEncoding without Differences.
bool draws_winansi(const Document& doc, const Dictionary& font) {
  const std::string* subtype = font.get_name("Subtype");
  // Type0 fonts read their codes through a CMap and Type3 fonts draw glyph procedures of their
  // own, so WinAnsi bytes cannot be assumed to fit them.
  if (!subtype || (*subtype != "Type1" && *subtype != "TrueType" && *subtype != "MMType1")) return false;
  const Object* encoding = font.get("Encoding");
  if (!encoding) return false;
  const Object& value = doc.resolve(*encoding);
  if (value.is_name("WinAnsiEncoding")) return true;
  const Dictionary* d = value.if_dict();
  // Differences replaces the glyphs of single codes, so it rules the font out without a look at
  // which codes it changes.
  if (!d || d->contains("Differences")) return false;
  const std::string* base = d->get_name("BaseEncoding");
  return base && *base == "WinAnsiEncoding";
}

// Tries the bare prefix, then prefix1, prefix2 and so on: with VLMHelv and VLMHelv1 taken it gives
// VLMHelv2.
std::string first_free_name(const Dictionary& category, std::string_view prefix) {
  if (!category.contains(prefix)) return std::string(prefix);
  for (std::size_t n = 1;; ++n) {
    std::string candidate = fmt::format("{}{}", prefix, n);
    if (!category.contains(candidate)) return candidate;
  }
}

}  // namespace

DocResult<Dictionary> Document::page_resources(std::uint32_t page) const {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  return resources_of(*id);
}

// Walks up through Parent and copies the first Resources found. Nothing is merged from further up,
// so a page's own entry hides those of its ancestors whole. A value that is neither dictionary nor
// reference is passed over as if absent, while a reference that does not give a dictionary is an
// error.
DocResult<Dictionary> Document::resources_of(ObjectId page) const {
  ObjectId current = page;
  for (int examined = 1;; ++examined) {
    auto node = dict_at(current);
    if (!node) return std::unexpected(std::move(node.error()));
    if (const Object* res = (*node)->get("Resources")) {
      if (const Dictionary* direct = res->if_dict()) return *direct;
      if (res->is_ref()) {
        auto named = dictionary(res->as_ref());
        if (!named) return std::unexpected(std::move(named.error()));
        return **named;
      }
    }
    auto parent = (*node)->get_ref("Parent");
    // The count ends a Parent chain that loops. Reaching the top or the limit gives empty
    // resources, not an error.
    if (!parent || examined >= detail::kMaxParentChain) return Dictionary{};
    current = *parent;
  }
}

// Unlike resources_of, this remembers where the resources live so that write_back can store them
// there: the id is set when the page names them by reference and stays empty when they are direct
// or inherited.
DocResult<detail::PageResources> Document::starting_resources(ObjectId page) const {
  auto dict = dict_copy(page);
  if (!dict) return std::unexpected(std::move(dict.error()));
  detail::PageResources start{.page = std::move(*dict)};
  const Object* own = start.page.get("Resources");
  if (own && own->is_dict()) {
    start.resources.dict = own->as_dict();
  } else if (own && own->is_ref()) {
    auto named = dictionary(own->as_ref());
    if (!named) return std::unexpected(std::move(named.error()));
    start.resources = {**named, own->as_ref()};
  } else {
    // The page inherits: it gets its own copy so that no ancestor changes.
    auto inherited = resources_of(page);
    if (!inherited) return std::unexpected(std::move(inherited.error()));
    start.resources.dict = std::move(*inherited);
  }
  return start;
}

// Stores from the inside out, because a dictionary must be complete before it is moved into its
// holder. With a direct Font inside Resources 5 0 R, the new Font goes into the copy of object 5,
// object 5 is replaced and the page is not written. The dictionaries in start are moved from, so
// it must not be used again.
void Document::write_back(ObjectId page, detail::PageResources& start, std::string_view category,
                          detail::HeldDictionary held) {
  if (held.id) {
    edited_graph_.insert(*held.id, Object(std::move(held.dict)));
  } else {
    start.resources.dict.set(category, Object(std::move(held.dict)));
  }
  if (start.resources.id) {
    edited_graph_.insert(*start.resources.id, Object(std::move(start.resources.dict)));
  } else {
    start.page.set("Resources", Object(std::move(start.resources.dict)));
    edited_graph_.insert(page, Object(std::move(start.page)));
  }
}

// Resources and category end up as direct dictionaries in the page, even if they were inherited or
// referenced, so objects shared with other pages stay as they are. An entry of the same name is
// replaced. The insert comes after the last check that can fail, so an error leaves the document
// unchanged.
DocResult<void> Document::set_page_resource(std::uint32_t page, std::string_view category,
                                            std::string_view name, ObjectId id) {
  auto page_id = find_page(page);
  if (!page_id) return std::unexpected(std::move(page_id.error()));
  auto resources = resources_of(*page_id);
  if (!resources) return std::unexpected(std::move(resources.error()));
  auto held = detail::held_dictionary(*this, *resources, category);
  if (!held) return std::unexpected(std::move(held.error()));
  held->dict.set(name, detail::ref(id));
  resources->set(category, Object(std::move(held->dict)));
  auto dict = dict_copy(*page_id);
  if (!dict) return std::unexpected(std::move(dict.error()));
  dict->set("Resources", Object(std::move(*resources)));
  edited_graph_.insert(*page_id, Object(std::move(*dict)));
  return {};
}

DocResult<bool> Document::remove_page_resource(std::uint32_t page, std::string_view category,
                                               std::string_view name) {
  auto page_id = find_page(page);
  if (!page_id) return std::unexpected(std::move(page_id.error()));
  auto resources = resources_of(*page_id);
  if (!resources) return std::unexpected(std::move(resources.error()));
  auto held = detail::held_dictionary(*this, *resources, category);
  if (!held) return std::unexpected(std::move(held.error()));
  // Tested before the page is written: an absent name returns false and does not leave the page
  // with a copy of inherited resources. Removing the last name leaves an empty category
  // dictionary.
  if (!held->dict.remove(name)) return false;
  resources->set(category, Object(std::move(held->dict)));
  auto dict = dict_copy(*page_id);
  if (!dict) return std::unexpected(std::move(dict.error()));
  dict->set("Resources", Object(std::move(*resources)));
  edited_graph_.insert(*page_id, Object(std::move(*dict)));
  return true;
}

DocResult<std::string> Document::merge_page_resource(std::uint32_t page, std::string_view category,
                                                     std::string_view prefix, ObjectId id) {
  auto page_id = find_page(page);
  if (!page_id) return std::unexpected(std::move(page_id.error()));
  auto start = starting_resources(*page_id);
  if (!start) return std::unexpected(std::move(start.error()));
  auto held = detail::held_dictionary(*this, start->resources.dict, category);
  if (!held) return std::unexpected(std::move(held.error()));
  std::string candidate(prefix);
  for (std::size_t n = 1;; ++n) {
    const Object* entry = held->dict.get(candidate);
    if (!entry) break;
    // Makes the call repeatable. With Im naming 4 0 R and Im1 naming 7 0 R, prefix Im and object 7
    // 0 return Im1 without a write, while object 9 0 gets Im2. The same object under a name
    // outside this series is not noticed.
    if (entry->is_ref() && entry->as_ref() == id) return candidate;
    candidate = fmt::format("{}{}", prefix, n);
  }
  held->dict.set(candidate, detail::ref(id));
  write_back(*page_id, *start, category, std::move(*held));
  return candidate;
}

DocResult<std::string> Document::ensure_page_font(std::uint32_t page, std::string_view base_font) {
  auto page_id = find_page(page);
  if (!page_id) return std::unexpected(std::move(page_id.error()));
  auto start = starting_resources(*page_id);
  if (!start) return std::unexpected(std::move(start.error()));
  auto fonts = detail::held_dictionary(*this, start->resources.dict, "Font");
  if (!fonts) return std::unexpected(std::move(fonts.error()));
  for (const auto& [name, value] : fonts->dict) {
    const Dictionary* font = resolve(value).if_dict();
    if (!font) continue;
    const std::string* base = font->get_name("BaseFont");
    // Callers write WinAnsi bytes: a font of the same name that encodes
    // otherwise would show other glyphs.
    if (base && *base == base_font && draws_winansi(*this, *font)) return detail::utf8_lossy(name);
  }
  // The prefix does not depend on base_font, so a second base font on the same page becomes
  // VLMHelv1.
  std::string name = first_free_name(fonts->dict, "VLMHelv");
  Dictionary font;
  font.set("Type", pdfobj::name("Font"));
  font.set("Subtype", pdfobj::name("Type1"));
  font.set("BaseFont", pdfobj::name(base_font));
  font.set("Encoding", pdfobj::name("WinAnsiEncoding"));
  // The object is added this late so that reusing a font, or failing earlier, leaves no stray font
  // behind.
  fonts->dict.set(name, detail::ref(add_object(Object(std::move(font)))));
  write_back(*page_id, *start, "Font", std::move(*fonts));
  return name;
}

DocResult<std::vector<std::pair<std::string, Dictionary>>> Document::page_font_resources(
    std::uint32_t page) const {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  auto dict = dict_at(*id);
  if (!dict) return std::unexpected(std::move(dict.error()));
  std::vector<std::pair<std::string, Dictionary>> result;
  Dictionary inherited;
  const Dictionary* resources = nullptr;
  // A page with its own entry is read from that alone: if it does not resolve to a dictionary the
  // list is empty, with no look at the ancestors. A failed walk upwards also ends in an empty
  // list.
  if (const Object* own = (*dict)->get("Resources")) {
    resources = resolve(*own).if_dict();
  } else if (auto found = resources_of(*id)) {
    inherited = std::move(*found);
    resources = &inherited;
  }
  if (!resources) return result;
  const Object* font_entry = resources->get("Font");
  if (!font_entry) return result;
  const Dictionary* fonts = resolve(*font_entry).if_dict();
  if (!fonts) return result;
  for (const auto& [name, value] : *fonts) {
    if (const Dictionary* font = resolve(value).if_dict())
      result.emplace_back(detail::utf8_lossy(name), *font);
  }
  return result;
}

// Returns the id of the form, not of the font. A name already present is kept whatever font it
// stands for, so base_font matters for a new entry alone.
DocResult<ObjectId> Document::ensure_acroform_font(std::string_view name, std::string_view base_font) {
  auto form_id = find_or_create_acroform();
  if (!form_id) return form_id;
  auto form = dict_copy(*form_id);
  if (!form) return std::unexpected(std::move(form.error()));
  auto dr = detail::held_dictionary(*this, *form, "DR");
  if (!dr) return std::unexpected(std::move(dr.error()));
  auto fonts = detail::held_dictionary(*this, dr->dict, "Font");
  if (!fonts) return std::unexpected(std::move(fonts.error()));
  if (fonts->dict.contains(name)) return *form_id;

  Dictionary font;
  font.set("Type", pdfobj::name("Font"));
  font.set("Subtype", pdfobj::name("Type1"));
  font.set("BaseFont", pdfobj::name(base_font));
  fonts->dict.set(name, detail::ref(add_object(Object(std::move(font)))));
  // Font must be inside dr before dr is stored, and dr inside the form before the form is. When DR
  // has an id of its own the form needs no write, as its reference still holds.
  if (fonts->id) {
    edited_graph_.insert(*fonts->id, Object(std::move(fonts->dict)));
  } else {
    dr->dict.set("Font", Object(std::move(fonts->dict)));
  }
  if (dr->id) {
    edited_graph_.insert(*dr->id, Object(std::move(dr->dict)));
  } else {
    form->set("DR", Object(std::move(dr->dict)));
    edited_graph_.insert(*form_id, Object(std::move(*form)));
  }
  return *form_id;
}

}  // namespace velmora_doc
