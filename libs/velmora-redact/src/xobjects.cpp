// The XObjects a content draws: which kind each is, where a form lands, and
// the rewrite of those that a redaction area covers in part.

#include <velmora_redact/page.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>

#include <pdfobj/content.hpp>
#include <velmora_images/images.hpp>
#include <velmora_metrics/widths.hpp>
#include <velmora_redact/pixels.hpp>

#include "resources.hpp"

namespace velmora_redact::page {
namespace {

using pdfobj::Dictionary;
using pdfobj::Object;
using pdfobj::ObjectId;

// In lesser and greater alike, a NaN on either side gives back the first argument. For the pair
// (5, NaN) both edges of a box become 5, and for (NaN, 5) both stay NaN.
double lesser(double a, double b) { return std::isnan(a) || std::isnan(b) ? a : std::min(a, b); }
double greater(double a, double b) { return std::isnan(a) || std::isnan(b) ? a : std::max(a, b); }

// Whether the document model undoes every filter of a mask's stream (it
// hands back the raw bytes of the image codecs).
bool stencil_filters_decoded(const Dictionary& mask) {
  // The entry is taken as it stands, with no reference followed. An indirect Filter is neither an
  // array nor a name, so it counts as not undone and redact_image gives the whole image up.
  const Object* filter = mask.get("Filter");
  if (!filter) return true;
  auto general = [](const Object& f) {
    if (!f.is_name()) return false;
    const std::string& n = f.as_name();
    return n == "FlateDecode" || n == "Fl" || n == "LZWDecode" || n == "LZW" || n == "ASCIIHexDecode" ||
           n == "AHx" || n == "ASCII85Decode" || n == "A85" || n == "RunLengthDecode" || n == "RL";
  };
  // One filter outside the list spoils the chain: [/FlateDecode /DCTDecode] gives false although
  // its first step is undone. An empty array gives true, like a missing Filter.
  if (filter->is_array()) return std::all_of(filter->as_array().begin(), filter->as_array().end(), general);
  return general(*filter);
}

// The areas are in the unit square an image is drawn in, and may reach past it: an area from 150
// to 300 over an image placed from 100 to 200 arrives as 0.5 to 2. The stored image is not
// touched; the cleared one, like each mask rewritten for it, is added as a new object, so another
// draw that shares the old one still shows it.
RedactResult<XObjectOutcome> redact_image(velmora_doc::Document& doc, ObjectId id,
                                          const std::vector<Rect>& rects, const std::array<float, 3>& fill) {
  const XObjectOutcome unredactable{OutcomeKind::Unredactable, {}, 0};
  auto stored = doc.dictionary_or_stream_dict(id);
  if (!stored) return unredactable;
  const Dictionary dict = **stored;
  const velmora_metrics::ResolveThrough<velmora_doc::Document> resolver(doc);
  const Object* space = dict.get("ColorSpace");
  // Each stream is decoded no further than its image can show: data that
  // inflates past it (a decompression bomb) makes the image go whole, as
  // data that cannot be read does, without decoding the rest.
  const auto components = space ? velmora_images::components_for(*space, resolver) : std::nullopt;
  auto data = doc.decoded_stream(id, velmora_images::declared_data_bytes(dict, components));
  if (!data) return unredactable;
  auto stream_bytes = [&doc](const Object& o) -> std::optional<std::vector<std::uint8_t>> {
    // A palette holds at most 256 entries of at most 32 components.
    if (!o.is_ref()) return std::nullopt;
    auto bytes = doc.decoded_stream(o.as_ref(), 256 * 32);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  };
  std::optional<pdfobj::Stream> cleared;
  // The samples of a palette image are indexes, not colours, so the fill cannot be written into
  // them directly. The area gets the index of the entry nearest to the fill instead.
  if (auto palette = space ? pixels::palette_of(*space, resolver, stream_bytes) : std::nullopt) {
    cleared = pixels::clear_indexed_regions(dict, *data, rects, pixels::nearest_entry(*palette, fill));
  } else {
    cleared = pixels::clear_regions(dict, *data, rects, components, false);
  }
  if (!cleared) return unredactable;
  if (auto mask_id = cleared->dict.get_ref("SMask")) {
    if (auto mask_dict = doc.dictionary_or_stream_dict(*mask_id)) {
      auto mask_data = doc.decoded_stream(*mask_id, velmora_images::declared_data_bytes(**mask_dict, 1));
      if (mask_data) {
        if (auto mask = pixels::clear_regions(**mask_dict, *mask_data, rects, 1, true))
          cleared->dict.set("SMask", Object(doc.add_object(Object(std::move(*mask)))));
      }
    }
  }
  // A stencil mask holds the shapes drawn under the area as much as the
  // samples do. One that cannot be read back makes the image go whole.
  if (auto mask_id = cleared->dict.get_ref("Mask")) {
    // A colour key mask is an array rather than a reference, so a direct one does not come through
    // here and stays in the dictionary as it is.
    auto mask_dict = doc.dictionary_or_stream_dict(*mask_id);
    if (!mask_dict) return unredactable;
    // This has to come before the decoding. For a codec such as CCITTFaxDecode the read would
    // succeed with bytes that are still encoded, and clearing those as if they were one-bit
    // samples would not blank the shapes.
    if (!stencil_filters_decoded(**mask_dict)) return unredactable;
    auto mask_data = doc.decoded_stream(*mask_id, velmora_images::declared_data_bytes(**mask_dict, 1));
    if (!mask_data) return unredactable;
    auto mask = pixels::clear_stencil_regions(**mask_dict, *mask_data, rects);
    if (!mask) return unredactable;
    cleared->dict.set("Mask", Object(doc.add_object(Object(std::move(*mask)))));
  }
  // Alternate versions of the image, its prepress original (OPI) and its own
  // metadata describe or hold the pixels as they were.
  for (std::string_view key : {"Alternates", "OPI", "Metadata"}) cleared->dict.remove(key);
  // The count is of operations taken out of a content. An image has none to lose, so it adds
  // nothing to the caller's total.
  return XObjectOutcome{OutcomeKind::Replaced, doc.add_object(Object(std::move(*cleared))), 0};
}

// A resource name not yet in the resources' XObject dictionary nor handed out.
std::string fresh_name(const std::string& base, const pdfobj::Dictionary* xobjects,
                       const std::set<std::string>& handed_out) {
  // With Im0_r1 in the resources and Im0_r2 handed out, the base Im0 gives Im0_r3. The name is not
  // recorded here: the caller has to add it to handed_out before it asks again, or it gets the
  // same one twice. A null xobjects counts as an empty dictionary.
  for (std::size_t n = 1;; ++n) {
    std::string name = base + "_r" + std::to_string(n);
    if ((!xobjects || !xobjects->contains(name)) && !handed_out.contains(name)) return name;
  }
}

// The areas are in the form's own space, before its Matrix: under a Matrix that doubles, a page
// area from 150 to 400 arrives as 75 to 200. The Matrix is therefore not applied again here and
// goes into the copy unchanged.
RedactResult<XObjectOutcome> redact_form(velmora_doc::Document& doc, ObjectId id,
                                         const std::vector<Rect>& rects, std::uint32_t depth,
                                         const std::array<float, 3>& fill) {
  auto stored = doc.dictionary_or_stream_dict(id);
  if (!stored) return XObjectOutcome{OutcomeKind::Unredactable, {}, 0};
  // A copy, which becomes the dictionary of the new object at the end. The stored form stays as it
  // was for draws that need no cut.
  Dictionary form = **stored;
  // A form that is no stream draws nothing where viewers meet it: its draws go.
  auto data = doc.decoded_stream(id);
  if (!data && data.error().kind == velmora_doc::DocErrorKind::NotADictionary)
    return XObjectOutcome{OutcomeKind::Unredactable, {}, 0};
  // Any other failure to read a form ends the redaction with an error, where an image that cannot
  // be read merely goes whole.
  if (!data) return std::unexpected(RedactError::from_doc(std::move(data.error())));

  // Without Resources of its own a form draws with its caller's; it is then
  // read with none, and whatever it draws by name is dropped below.
  Dictionary resources;
  if (const Object* r = form.get("Resources"))
    if (const Dictionary* d = doc.resolve(*r).if_dict()) resources = *d;
  const XObjectMap map = xobject_kinds(doc, resources);
  const auto fonts = velmora_metrics::font_widths(doc, resources);
  const detail::SoftMaskGroups masks = detail::soft_mask_groups(doc, resources);
  const ContentContext context{.text_properties = detail::text_properties(doc, resources),
                               .fill = fill,
                               .soft_mask_group = detail::soft_mask_lookup(masks)};
  const XObjectKindLookup lookup = detail::form_lookup(map);

  // The content as it was is kept to the end, because the cleanup of patterns, property lists and
  // glyphs compares what the form used before with what it uses now.
  const std::vector<std::uint8_t> original = std::move(*data);
  std::vector<std::uint8_t> current = original;
  std::size_t total = 0;
  std::map<std::string, std::vector<Rect>> partial;
  std::vector<PartialXObject> last_pass;
  std::vector<PartialXObject> soft_masks;
  detail::DrawnNames names;
  // Each pass reads what the pass before it wrote, so an operation removed for one area is neither
  // met nor counted again for the next.
  for (const Rect& rect : rects) {
    auto redacted = redact_content_with_fonts(current, rect, lookup, fonts, context);
    if (!redacted) return std::unexpected(std::move(redacted.error()));
    current = std::move(redacted->content);
    total += redacted->removed;
    // These are gathered by name over all passes. One draw that two areas cover in part adds two
    // rectangles to its name.
    for (auto& p : redacted->partial_xobjects) partial[p.name].push_back(p.rect);
    // Each pass overwrites this, as a report points at its draw by position and a later pass may
    // remove draws and shift the positions. It is used when there is one area, where it still fits
    // the current content.
    last_pass = std::move(redacted->partial_xobjects);
    std::ranges::move(redacted->partial_soft_masks, std::back_inserter(soft_masks));
    names.take(*redacted);
  }

  std::vector<std::pair<std::string, ObjectId>> remembered;
  if (rects.size() == 1) {
    // One placement: each inner draw gets the cut it needs.
    auto cut = detail::cut_partial_draws(doc, current, last_pass, map, resources, depth + 1, fill);
    if (!cut) return std::unexpected(std::move(cut.error()));
    current = std::move(cut->content);
    total += cut->removed;
    remembered = std::move(cut->set);
    // A name whose draws were all renamed or removed is reported here, so that no_longer_drawn
    // below can release its entry.
    for (const std::string& name : cut->gone) names.dropped(name);
  } else {
    // Several areas over one content: every draw of a name shows them all.
    for (const auto& [name, child_rects] : partial) {
      auto entry = map.find(name);
      // A name the map does not hold keeps this outcome, so its draws are dropped below just like
      // those of an XObject that cannot be rewritten. An Unchanged child matches neither branch
      // and keeps both its draws and its entry.
      XObjectOutcome outcome{OutcomeKind::Unredactable, {}, 0};
      if (entry != map.end()) {
        auto child = redact_xobject(doc, entry->second.id, child_rects, entry->second.kind, depth + 1, fill);
        if (!child) return std::unexpected(std::move(child.error()));
        outcome = *child;
      }
      if (outcome.kind == OutcomeKind::Replaced) {
        // The name stays and is bound to the new object, so draws of it that no area touched show
        // the cut as well.
        remembered.emplace_back(name, outcome.id);
        total += outcome.removed;
      } else if (outcome.kind == OutcomeKind::Unredactable) {
        auto dropped = drop_named_draws(current, {name});
        if (!dropped) return std::unexpected(std::move(dropped.error()));
        current = std::move(dropped->first);
        total += dropped->second;
        names.dropped(name);
      }
    }
  }
  auto states = detail::cut_soft_masks(doc, soft_masks, masks, resources, depth + 1, fill, total);
  if (!states) return std::unexpected(std::move(states.error()));
  const std::vector<std::string> unused = names.no_longer_drawn(map);
  // With nothing removed, rebound or released, no object is added and the caller keeps the id it
  // has.
  if (total == 0 && remembered.empty() && unused.empty() && states->empty())
    return XObjectOutcome{OutcomeKind::Unchanged, {}, 0};

  // A dictionary entry of the resources, resolved, as a copy to change.
  auto category = [&](std::string_view key) {
    // An indirect dictionary may serve other contents too, so changing it in place would change
    // them. The copy is later set directly in this form's resources. A missing entry, or one that
    // is no dictionary, gives an empty one.
    Dictionary out;
    if (const Object* x = resources.get(key))
      if (const Dictionary* d = doc.resolve(*x).if_dict()) out = *d;
    return out;
  };
  bool resources_changed = false;
  if (!remembered.empty() || !unused.empty()) {
    Dictionary xobjects = category("XObject");
    // This can add entries as well as replace them: cut_partial_draws also hands over fresh names
    // such as Fm0_r1, which the rewritten content already uses.
    for (auto& [name, new_id] : remembered) xobjects.set(name, Object(new_id));
    // An entry left behind would keep the uncut XObject within reach of the form although nothing
    // draws it any more.
    for (const std::string& name : unused) xobjects.remove(name);
    resources.set("XObject", Object(std::move(xobjects)));
    resources_changed = true;
  }
  if (!states->empty()) {
    Dictionary kept = category("ExtGState");
    for (auto& [name, new_id] : *states) kept.set(name, Object(new_id));
    resources.set("ExtGState", Object(std::move(kept)));
    resources_changed = true;
  }
  // Patterns and Type 3 glyphs that the form no longer paints leave its copy.
  auto patterns = resources.contains("Pattern") ? detail::patterns_no_longer_used(original, current)
                                                : RedactResult<std::vector<std::string>>{};
  // Without a Pattern dictionary this is an empty list rather than an error, and the two contents
  // are not compared at all.
  if (!patterns) return std::unexpected(std::move(patterns.error()));
  if (!patterns->empty()) {
    Dictionary kept = category("Pattern");
    for (const std::string& name : *patterns) kept.remove(name);
    resources.set("Pattern", Object(std::move(kept)));
    resources_changed = true;
  }
  // When the text of a sequence opened by /Span /P0 BDC is removed, the operator becomes /Span
  // BMC. The list P0 can hold that same text as its ActualText, so it has to leave the resources
  // as well.
  auto lists = detail::properties_no_longer_used(context.text_properties, original, current);
  if (!lists) return std::unexpected(std::move(lists.error()));
  if (!lists->empty()) {
    Dictionary kept = category("Properties");
    for (const std::string& name : *lists) kept.remove(name);
    resources.set("Properties", Object(std::move(kept)));
    resources_changed = true;
  }
  auto glyphs = detail::emptied_type3_glyphs(doc, resources, original, current);
  if (!glyphs) return std::unexpected(std::move(glyphs.error()));
  if (!glyphs->empty()) {
    // This is the Font dictionary being changed and hides the table of widths of the same name
    // above.
    Dictionary fonts = category("Font");
    for (const auto& [name, new_id] : *glyphs) fonts.set(name, Object(new_id));
    resources.set("Font", Object(std::move(fonts)));
    resources_changed = true;
  }
  // Set only after a change. An empty Resources given to a form that had none would cut it off
  // from its caller's, and the text it still draws would lose its fonts.
  if (resources_changed) form.set("Resources", Object(std::move(resources)));
  // The current bytes are already decoded. With the old filter entries left in place a reader
  // would try to decode them a second time, so both go before the stream is compressed anew.
  form.remove("Filter");
  form.remove("DecodeParms");
  pdfobj::Stream stream{std::move(form), pdfobj::SharedBytes(std::move(current))};
  velmora_images::compress_stream(stream);
  return XObjectOutcome{OutcomeKind::Replaced, doc.add_object(Object(std::move(stream))), total};
}

}  // namespace
}  // namespace velmora_redact::page

namespace velmora_redact::detail {

using page::OutcomeKind;
using pdfobj::Object;

// The content has to be the very output of the pass that reported the partial draws, since they
// are found by position among its Do operators. The caller must enter the returned set into the
// resources, or renamed draws point at nothing. Example: Fm0 is drawn twice and each draw needs
// another cut. The draws become Fm0_r1 and Fm0_r2, both names are in set, and Fm0 is in gone.
RedactResult<CutDraws> cut_partial_draws(velmora_doc::Document& doc, std::span<const std::uint8_t> content,
                                         const std::vector<PartialXObject>& partial,
                                         const page::XObjectMap& map, const pdfobj::Dictionary& resources,
                                         std::uint32_t depth, const std::array<float, 3>& fill) {
  CutDraws out;
  // Without partial draws the content comes back byte for byte, with no decoding or encoding.
  if (partial.empty()) {
    out.content.assign(content.begin(), content.end());
    return out;
  }
  auto ops = pdfobj::decode_content(content);
  if (!ops) return std::unexpected(RedactError::decode(ops.error().message()));
  auto name_of = [](const pdfobj::Operation& op) {
    return !op.operands.empty() && op.operands[0].is_name() ? op.operands[0].as_name() : std::string();
  };
  std::vector<std::size_t> draw_at;  // operation index of each Do
  std::map<std::string, std::size_t> draws_of;
  for (std::size_t i = 0; i < ops->size(); ++i) {
    if ((*ops)[i].op != "Do") continue;
    // A Do without a name operand is recorded too, under the empty name. Positions in draw_at thus
    // match the counter of the last loop, which steps at every Do.
    draw_at.push_back(i);
    ++draws_of[name_of((*ops)[i])];
  }
  // The partly covered draws of each name, grouped by the cut they need.
  struct Cut {
    Rect rect;
    std::vector<std::size_t> draws;
  };
  std::map<std::string, std::vector<Cut>> cuts_of;
  for (const PartialXObject& p : partial) {
    // Past this check each position held in a Cut lies within draw_at, and so within renamed and
    // removed, which have the same size.
    if (p.draw >= draw_at.size() || name_of((*ops)[draw_at[p.draw]]) != p.name) continue;
    auto& cuts = cuts_of[p.name];
    // Rectangles have to be equal, not merely close, to share a cut. If draws 0 and 2 need area A
    // and draw 1 needs B, the result is A with {0, 2} and B with {1}, hence two copies rather than
    // three.
    auto same = std::find_if(cuts.begin(), cuts.end(), [&](const Cut& c) { return c.rect == p.rect; });
    if (same == cuts.end()) same = cuts.insert(cuts.end(), Cut{p.rect, {}});
    same->draws.push_back(p.draw);
  }

  const pdfobj::Dictionary* xobjects = nullptr;
  if (const Object* x = resources.get("XObject")) xobjects = doc.resolve(*x).if_dict();
  std::set<std::string> handed_out;
  // Both are indexed by draw, not by operation. The content is left alone until every cut has been
  // settled, so the positions stay valid throughout the loop.
  std::vector<std::optional<std::string>> renamed(draw_at.size());
  std::vector<bool> removed(draw_at.size(), false);
  for (const auto& [name, cuts] : cuts_of) {
    auto entry = map.find(name);
    if (entry == map.end()) {
      // Nothing to rewrite: no draw of the name stays.
      for (std::size_t d = 0; d < draw_at.size(); ++d)
        if (name_of((*ops)[draw_at[d]]) == name) removed[d] = true;
      continue;
    }
    std::size_t partly_covered = 0;
    for (const Cut& cut : cuts) partly_covered += cut.draws.size();
    std::vector<Cut> merged;
    if (cuts.size() > page::kMaxCopies) {
      // So many different cuts of one XObject: one copy with all of them,
      // which every draw of the name shows.
      Cut all;
      for (const Cut& cut : cuts) all.draws.insert(all.draws.end(), cut.draws.begin(), cut.draws.end());
      merged.push_back(std::move(all));
    }
    // The old name can be rebound only if no draw needs the uncut XObject. With three draws of Fm0
    // and one cut shared by all three, Fm0 itself is rebound; if just two of them share it, they
    // get a copy and the third still draws Fm0. A merged cut is in place by definition.
    const bool in_place = !merged.empty() || (cuts.size() == 1 && partly_covered == draws_of[name]);
    for (const Cut& cut : merged.empty() ? cuts : merged) {
      std::vector<Rect> rects{cut.rect};
      if (!merged.empty()) {
        rects.clear();
        // Several areas at once send a form down the path of redact_form that cuts its inner draws
        // by name, not one by one.
        for (const Cut& c : cuts) rects.push_back(c.rect);
      }
      auto outcome = page::redact_xobject(doc, entry->second.id, rects, entry->second.kind, depth, fill);
      if (!outcome) return std::unexpected(std::move(outcome.error()));
      if (outcome->kind == OutcomeKind::Unredactable) {
        for (std::size_t d : cut.draws) removed[d] = true;
        // The merged copy was to serve every draw of the name, including those outside the area,
        // so when it cannot be made they all go.
        if (!merged.empty())
          for (std::size_t d = 0; d < draw_at.size(); ++d)
            if (name_of((*ops)[draw_at[d]]) == name) removed[d] = true;
      } else if (outcome->kind == OutcomeKind::Replaced) {
        out.removed += outcome->removed;
        if (in_place) {
          // No draw is touched here: the same name now leads to the new object.
          out.set.emplace_back(name, outcome->id);
        } else {
          std::string copy = page::fresh_name(name, xobjects, handed_out);
          handed_out.insert(copy);
          out.set.emplace_back(copy, outcome->id);
          for (std::size_t d : cut.draws) renamed[d] = copy;
        }
      }
    }
  }

  std::map<std::string, std::size_t> still_drawn;
  std::vector<pdfobj::Operation> kept;
  kept.reserve(ops->size());
  std::size_t d = 0;
  for (std::size_t i = 0; i < ops->size(); ++i) {
    pdfobj::Operation& op = (*ops)[i];
    if (op.op == "Do") {
      // The counter has to advance before the check below, as a removed draw still takes up a
      // position.
      const std::size_t draw = d++;
      if (removed[draw]) {
        ++out.removed;
        continue;
      }
      if (renamed[draw]) {
        op.operands[0] = pdfobj::name(*renamed[draw]);
      } else {
        // Counts the draws that kept their name, whether they show the old object or one bound in
        // its place.
        ++still_drawn[name_of(op)];
      }
    }
    kept.push_back(std::move(op));
  }
  // A name missing from the map is left out, as there is no known entry for the caller to release.
  for (const auto& [name, cuts] : cuts_of)
    if (!still_drawn.contains(name) && map.contains(name)) out.gone.push_back(name);
  auto encoded = pdfobj::encode_content(kept);
  if (!encoded) return std::unexpected(RedactError::encode(encoded.error().message()));
  out.content = std::move(*encoded);
  return out;
}

}  // namespace velmora_redact::detail

namespace velmora_redact::page {

// The map holds just what can be rewritten or placed by id. A value that is no reference, or one
// whose dictionary cannot be read, is left out, and the cutting code then drops the partly covered
// draws of that name.
XObjectMap xobject_kinds(const velmora_doc::Document& doc, const pdfobj::Dictionary& resources) {
  XObjectMap map;
  const Object* x = resources.get("XObject");
  if (!x) return map;
  const Dictionary* xobjects = doc.resolve(*x).if_dict();
  if (!xobjects) return map;
  for (const auto& [name, value] : *xobjects) {
    if (!value.is_ref()) continue;
    auto dict = doc.dictionary_or_stream_dict(value.as_ref());
    if (!dict) continue;
    Entry entry;
    entry.id = value.as_ref();
    const std::string* subtype = (*dict)->get_name("Subtype");
    if (subtype && *subtype == "Image") {
      entry.kind = EntryKind::Image;
    } else if (subtype && *subtype == "Form") {
      // A form without a usable BBox cannot be placed. It stays in the map with the kind an Entry
      // starts with.
      if (auto placement = form_placement(doc, **dict)) {
        entry.kind = EntryKind::Form;
        entry.placement = *placement;
      }
    }
    map.emplace(name, entry);
  }
  return map;
}

std::optional<FormPlacement> form_placement(const velmora_doc::Document& doc,
                                            const pdfobj::Dictionary& form) {
  const Object* bbox = form.get("BBox");
  if (!bbox) return std::nullopt;
  const pdfobj::Array* b = doc.resolve(*bbox).if_array();
  if (!b || b->size() != 4) return std::nullopt;
  double v[4];
  // Each number is resolved by itself, since an array may hold references to its elements.
  for (std::size_t i = 0; i < 4; ++i) v[i] = number(doc.resolve((*b)[i]));
  FormPlacement placement;
  // The corners may come in either order: a BBox of [100 0 0 50] becomes 0, 0, 100, 50.
  placement.bbox = {lesser(v[0], v[2]), lesser(v[1], v[3]), greater(v[0], v[2]), greater(v[1], v[3])};
  if (const Object* m = form.get("Matrix")) {
    // A Matrix that is not an array of six is passed over and leaves the placement with the matrix
    // it starts with, while a bad BBox above gives no placement.
    if (const pdfobj::Array* a = doc.resolve(*m).if_array(); a && a->size() == 6)
      for (std::size_t i = 0; i < 6; ++i) placement.matrix[i] = number(doc.resolve((*a)[i]));
  }
  return placement;
}

// The names come out sorted, and the areas of each in the order they were reported. Equal areas
// are not merged, so a name covered twice alike has two entries.
Groups group_by_name(const std::vector<PartialXObject>& partial) {
  std::map<std::string, std::vector<Rect>> grouped;
  for (const auto& p : partial) grouped[p.name].push_back(p.rect);
  return {grouped.begin(), grouped.end()};
}

// Replaced comes with the id to bind in place of the old one, and Unchanged means the old one may
// stay. After Unredactable the caller has to remove the draws itself, since nothing has been
// rewritten. An error is meant to end the whole redaction.
RedactResult<XObjectOutcome> redact_xobject(velmora_doc::Document& doc, pdfobj::ObjectId id,
                                            const std::vector<Rect>& rects, EntryKind kind,
                                            std::uint32_t depth, std::array<float, 3> fill) {
  if (kind == EntryKind::Image) return redact_image(doc, id, rects, fill);
  // Forms inside forms come back here with a depth one higher, so a form that draws itself ends at
  // the limit instead of recursing forever. At that point it is reported as Unredactable and its
  // draw is removed.
  if (kind == EntryKind::Form && depth < kMaxFormDepth) return redact_form(doc, id, rects, depth, fill);
  return XObjectOutcome{OutcomeKind::Unredactable, {}, 0};
}

// Every draw of the names goes, wherever it lands, and the second value says how many went. The
// content is encoded anew even if that is none.
RedactResult<std::pair<std::vector<std::uint8_t>, std::size_t>> drop_named_draws(
    std::span<const std::uint8_t> content, const std::vector<std::string>& names) {
  auto ops = pdfobj::decode_content(content);
  if (!ops) return std::unexpected(RedactError::decode(ops.error().message()));
  const std::size_t removed = std::erase_if(*ops, [&](const pdfobj::Operation& op) {
    // A Do without a name operand matches no name and stays, as does every other operator.
    if (op.op != "Do" || op.operands.empty() || !op.operands[0].is_name()) return false;
    return std::find(names.begin(), names.end(), op.operands[0].as_name()) != names.end();
  });
  auto encoded = pdfobj::encode_content(*ops);
  if (!encoded) return std::unexpected(RedactError::encode(encoded.error().message()));
  return std::pair{std::move(*encoded), removed};
}

}  // namespace velmora_redact::page
