/*
 * Finds which named resources a content stopped using when it was rewritten. The content before
 * and after is parsed into operations, the names used in each are collected as sets, and the
 * difference is reported; content that fails to parse is returned as an error. For Type 3 fonts
 * the comparison goes down to single glyphs, and replacement font objects are added to the
 * document. XObjects are tracked differently: DrawnNames gathers results over several passes and
 * is asked at the end.
 */
#include "resources.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include <pdfobj/content.hpp>

namespace velmora_redact::detail {

// Entries that don't resolve to a dictionary are passed over, and a single one of the marked text
// keys is enough to qualify. The result serves as `text_lists` in properties_no_longer_used.
std::set<std::string> text_properties(const velmora_doc::Document& doc, const pdfobj::Dictionary& resources) {
  std::set<std::string> names;
  const pdfobj::Object* p = resources.get("Properties");
  const pdfobj::Dictionary* properties = p ? doc.resolve(*p).if_dict() : nullptr;
  if (!properties) return names;
  for (const auto& [name, value] : *properties) {
    const pdfobj::Dictionary* list = doc.resolve(value).if_dict();
    if (list &&
        std::ranges::any_of(kMarkedTextKeys, [&](std::string_view key) { return list->contains(key); }))
      names.insert(name);
  }
  return names;
}

// An unknown name and an XObject that isn't a form both answer nullopt, so a caller can't tell
// them apart.
XObjectKindLookup form_lookup(const page::XObjectMap& map) {
  return [&map](std::string_view name) -> std::optional<FormPlacement> {
    auto it = map.find(std::string(name));
    if (it == map.end() || it->second.kind != page::EntryKind::Form) return std::nullopt;
    return it->second.placement;
  };
}

namespace {

using pdfobj::Object;
using pdfobj::Operation;

RedactResult<std::vector<Operation>> parsed(std::span<const std::uint8_t> content) {
  auto ops = pdfobj::decode_content(content);
  if (!ops) return std::unexpected(RedactError::decode(ops.error().message()));
  return std::move(*ops);
}

// Patterns that something is painted with: the fill and stroke patterns
// set when a path is painted or text is shown (both are taken alike).
std::set<std::string> patterns_painted(const std::vector<Operation>& ops) {
  std::set<std::string> names;
  // An empty string means that no pattern is set.
  std::string fill, stroke;
  std::vector<std::pair<std::string, std::string>> saved;
  for (const Operation& op : ops) {
    const std::string& o = op.op;
    const bool named = !op.operands.empty() && op.operands.back().is_name();
    if (o == "q") saved.emplace_back(fill, stroke);
    // A Q without a matching q is ignored and leaves the current patterns in place.
    if (o == "Q" && !saved.empty()) {
      std::tie(fill, stroke) = saved.back();
      saved.pop_back();
    }
    // The name comes last, since colour components may precede it for an uncoloured pattern. With
    // numbers alone the operand is a plain colour, which ends the use of the pattern.
    if (o == "scn") fill = named ? op.operands.back().as_name() : "";
    if (o == "SCN") stroke = named ? op.operands.back().as_name() : "";
    const bool paints = o == "f" || o == "F" || o == "f*" || o == "S" || o == "s" || o == "B" || o == "B*" ||
                        o == "b" || o == "b*" || o == "Tj" || o == "TJ" || o == "'" || o == "\"";
    // Setting a pattern doesn't count as use; its name is recorded once something is painted while
    // it is current.
    if (!paints) continue;
    if (!fill.empty()) names.insert(fill);
    if (!stroke.empty()) names.insert(stroke);
  }
  return names;
}

// Property lists named by BDC and DP operations.
std::set<std::string> properties_named(const std::vector<Operation>& ops) {
  std::set<std::string> names;
  // The second operand may also be a dictionary written in place, which has no resource name and
  // is therefore skipped.
  for (const Operation& op : ops)
    if ((op.op == "BDC" || op.op == "DP") && op.operands.size() >= 2 && op.operands[1].is_name())
      names.insert(op.operands[1].as_name());
  return names;
}

// The bytes each font resource shows, by name; the font follows q and Q.
std::map<std::string, std::set<std::uint8_t>> shown_bytes(const std::vector<Operation>& ops) {
  std::map<std::string, std::set<std::uint8_t>> shown;
  std::string font;
  std::vector<std::string> saved;
  auto add = [&](const Object& o) {
    if (!o.is_string()) return;
    for (char c : o.as_string().bytes) shown[font].insert(static_cast<std::uint8_t>(c));
  };
  for (const Operation& op : ops) {
    const auto& a = op.operands;
    if (op.op == "q") saved.push_back(font);
    if (op.op == "Q" && !saved.empty()) {
      font = saved.back();
      saved.pop_back();
    }
    if (op.op == "Tf" && !a.empty() && a[0].is_name()) font = a[0].as_name();
    if ((op.op == "Tj" || op.op == "'") && !a.empty()) add(a[0]);
    // This operator takes word spacing and character spacing before its string, hence the third
    // operand.
    if (op.op == "\"" && a.size() == 3) add(a[2]);
    // The numbers between the strings of a TJ array are spacing adjustments, which `add` ignores.
    if (op.op == "TJ" && !a.empty() && a[0].is_array())
      for (const Object& e : a[0].as_array()) add(e);
  }
  return shown;
}

// Glyph names of a Type 3 font's codes, from its Encoding's Differences.
std::map<std::uint8_t, std::string> glyph_names(const velmora_doc::Document& doc,
                                                const pdfobj::Dictionary& font) {
  std::map<std::uint8_t, std::string> names;
  const Object* e = font.get("Encoding");
  const pdfobj::Dictionary* encoding = e ? doc.resolve(*e).if_dict() : nullptr;
  const Object* d = encoding ? encoding->get("Differences") : nullptr;
  const pdfobj::Array* differences = d ? doc.resolve(*d).if_array() : nullptr;
  if (!differences) return names;
  // A number sets the code for the next name, and following names count up from it: [65 /a /b 70
  // /c] maps 65 to a, 66 to b and 70 to c.
  long code = 0;
  for (const Object& item : *differences) {
    const Object& v = doc.resolve(item);
    if (v.is_number()) {
      code = static_cast<long>(number(v));
    } else if (v.is_name()) {
      // Names outside the one-byte range are left out but still advance the code.
      if (code >= 0 && code <= 255) names[static_cast<std::uint8_t>(code)] = v.as_name();
      ++code;
    }
  }
  return names;
}

}  // namespace

// If `before` paints with P0 and P1 and `after` with P1, the result is P0. A pattern that `after`
// merely selects without painting counts as no longer used.
RedactResult<std::vector<std::string>> patterns_no_longer_used(std::span<const std::uint8_t> before,
                                                               std::span<const std::uint8_t> after) {
  auto was = parsed(before);
  if (!was) return std::unexpected(std::move(was.error()));
  auto now = parsed(after);
  if (!now) return std::unexpected(std::move(now.error()));
  const std::set<std::string> painted = patterns_painted(*now);
  std::vector<std::string> out;
  for (const std::string& name : patterns_painted(*was))
    if (!painted.contains(name)) out.push_back(name);
  return out;
}

RedactResult<std::vector<std::string>> properties_no_longer_used(const std::set<std::string>& text_lists,
                                                                 std::span<const std::uint8_t> before,
                                                                 std::span<const std::uint8_t> after) {
  std::vector<std::string> out;
  // Returning before the parse saves work, and it also means that unreadable content is no error
  // when there is nothing to look for.
  if (text_lists.empty()) return out;
  auto was = parsed(before);
  if (!was) return std::unexpected(std::move(was.error()));
  auto now = parsed(after);
  if (!now) return std::unexpected(std::move(now.error()));
  const std::set<std::string> named = properties_named(*now);
  for (const std::string& name : properties_named(*was))
    if (text_lists.contains(name) && !named.contains(name)) out.push_back(name);
  return out;
}

RedactResult<std::vector<std::pair<std::string, pdfobj::ObjectId>>> emptied_type3_glyphs(
    velmora_doc::Document& doc, const pdfobj::Dictionary& resources, std::span<const std::uint8_t> before,
    std::span<const std::uint8_t> after) {
  std::vector<std::pair<std::string, pdfobj::ObjectId>> out;
  const Object* f = resources.get("Font");
  const pdfobj::Dictionary* fonts = f ? doc.resolve(*f).if_dict() : nullptr;
  if (!fonts) return out;
  // Parsing both contents is worthwhile just when a Type 3 font exists, so this is settled first.
  const bool any_type3 = std::any_of(fonts->begin(), fonts->end(), [&](const auto& entry) {
    const pdfobj::Dictionary* font = doc.resolve(entry.second).if_dict();
    const std::string* subtype = font ? font->get_name("Subtype") : nullptr;
    return subtype && *subtype == "Type3";
  });
  if (!any_type3) return out;
  auto was = parsed(before);
  if (!was) return std::unexpected(std::move(was.error()));
  auto now = parsed(after);
  if (!now) return std::unexpected(std::move(now.error()));
  const auto shown_before = shown_bytes(*was);
  const auto shown_after = shown_bytes(*now);
  for (const auto& [name, value] : *fonts) {
    const pdfobj::Dictionary* font = doc.resolve(value).if_dict();
    const std::string* subtype = font ? font->get_name("Subtype") : nullptr;
    if (!subtype || *subtype != "Type3") continue;
    auto shown = shown_before.find(name);
    // A font that showed nothing before can't have lost a glyph.
    if (shown == shown_before.end()) continue;
    // This may be the end iterator, when the font shows nothing any more; `kept` then stays empty
    // and no glyph is spared.
    const auto still = shown_after.find(name);
    const Object* p = font->get("CharProcs");
    const pdfobj::Dictionary* procs = p ? doc.resolve(*p).if_dict() : nullptr;
    if (!procs) continue;
    const auto names = glyph_names(doc, *font);
    // Glyph names still shown keep their procedures, whatever code shows them.
    std::set<std::string> kept;
    // Kept by name and not by code, because codes can share a procedure: if 65 and 66 both map to
    // a and 66 is still shown, losing 65 must not blank a.
    if (still != shown_after.end())
      for (std::uint8_t code : still->second)
        if (auto n = names.find(code); n != names.end()) kept.insert(n->second);
    pdfobj::Dictionary new_procs = *procs;
    bool changed = false;
    for (std::uint8_t code : shown->second) {
      auto glyph = names.find(code);
      // Skips codes without a glyph name, glyphs still shown, and names that have no procedure to
      // replace.
      if (glyph == names.end() || kept.contains(glyph->second) || !procs->contains(glyph->second)) continue;
      // A glyph procedure has to state its metrics, so the blank one declares a zero advance with
      // d0 and then paints nothing.
      const std::string blank = "0 0 d0";
      pdfobj::Stream empty{pdfobj::Dictionary{},
                           pdfobj::SharedBytes(std::vector<std::uint8_t>(blank.begin(), blank.end()))};
      new_procs.set(glyph->second, Object(doc.add_object(Object(std::move(empty)))));
      changed = true;
    }
    if (!changed) continue;
    // The change goes into a copy, leaving the original font object untouched for other resources
    // that refer to it. The new font takes effect once the caller points the resource name at the
    // returned id.
    pdfobj::Dictionary copy = *font;
    copy.set("CharProcs", Object(std::move(new_procs)));
    out.emplace_back(name, doc.add_object(Object(std::move(copy))));
  }
  return out;
}

// Losses accumulate while the drawn set is replaced, so passes must be handed over in the order
// they ran; the last one decides what counts as drawn.
void DrawnNames::take(const RedactedContent& pass) {
  lost_.insert(pass.removed_xobjects.begin(), pass.removed_xobjects.end());
  drawn_ = pass.drawn_xobjects;
}

// Belongs after the `take` of the pass concerned, as a later `take` overwrites the drawn set and
// could bring the name back.
void DrawnNames::dropped(const std::string& name) {
  lost_.insert(name);
  drawn_.erase(name);
}

// Losing one draw isn't enough: a name that was removed in one place but is still drawn in another
// is left out. Names absent from `map` are left out too.
std::vector<std::string> DrawnNames::no_longer_drawn(const page::XObjectMap& map) const {
  std::vector<std::string> out;
  for (const std::string& name : lost_)
    if (!drawn_.contains(name) && map.contains(name)) out.push_back(name);
  return out;
}

}  // namespace velmora_redact::detail
