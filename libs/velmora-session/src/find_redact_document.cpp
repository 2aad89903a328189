// What the document model holds beyond the engine's page text: the values of
// filled form fields, which the page shows and a redaction of their widgets
// removes, and copies of a match that lie outside every page's content.

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <pdfobj/limits.hpp>
#include <velmora_engine/search.hpp>
#include <velmora_metadata/text.hpp>
#include <velmora_redact/page.hpp>
#include <velmora_session/find_redact.hpp>
#include <velmora_utf/utf.hpp>

#include "find_redact_detail.hpp"

namespace velmora_session::find_redact {
namespace {

using pdfobj::Dictionary;
using pdfobj::Object;
using pdfobj::ObjectId;

constexpr std::size_t kOutsideLimit = 200;  // entries answered at most
constexpr auto kTreeDepthLimit = static_cast<std::size_t>(pdfobj::kMaxTreeDepth);
// Metadata packets, scripts and attachments are searched up to this size decoded.
constexpr std::size_t kOutsideStreamLimit = std::size_t{64} << 20;

// Runs the request's finders over texts and collects one entry per text with a match.
class OutsideFinder {
 public:
  explicit OutsideFinder(const ScanForRedactionRequest& request) : finders_(detail::finders_of(request)) {}

  bool idle() const { return finders_.patterns.empty() && finders_.terms.empty(); }

  void look(std::string_view place, std::string_view text) {
    if (text.empty() || found_.size() >= kOutsideLimit) return;
    const std::u32string chars = velmora_utf::decode_utf8(text);
    // The earliest match; of those starting together, the first found.
    std::optional<velmora_engine::Match> first;
    for (const velmora_engine::ScanMatch& found : velmora_engine::scan_matches(chars, finders_)) {
      if (!first || found.first < first->first) first = velmora_engine::Match(found.first, found.last);
    }
    if (!first) return;
    velmora_engine::SearchContext context =
        velmora_engine::search_context(chars, first->first, first->second);
    OutsideContentDto entry{std::string(place), context.before + context.match + context.after};
    if (std::ranges::find(found_, entry) == found_.end()) found_.push_back(std::move(entry));
  }

  std::vector<OutsideContentDto> take() { return std::move(found_); }

 private:
  velmora_engine::ScanFinders finders_;
  std::vector<OutsideContentDto> found_;
};

// Bytes that are not UTF-8 are read as Latin-1, so a match in plain text of
// any single-byte encoding still shows.
std::string as_text(std::string_view bytes) {
  if (velmora_metadata::text::is_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (unsigned char b : bytes) velmora_utf::append_utf8(out, b);
  return out;
}

const Dictionary* dict_of(const velmora_doc::Document& doc, const Object* o) {
  if (!o) return nullptr;
  const Object& r = doc.resolve(*o);
  if (const auto* d = r.if_dict()) return d;
  if (const auto* st = r.if_stream()) return &st->dict;
  return nullptr;
}

// The decoded bytes of a stream reached through `o`, as text; "" for anything else.
std::string stream_text(const velmora_doc::Document& doc, const Object* o) {
  if (!o || !o->is_ref() || !doc.resolve(*o).is_stream()) return {};
  auto bytes = doc.decoded_stream(o->as_ref(), kOutsideStreamLimit);
  if (!bytes) return {};
  return as_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// A text string, or the text of a stream (scripts may be either).
std::string text_or_stream(const velmora_doc::Document& doc, const Object* o) {
  if (!o) return {};
  std::string text = doc.decode_pdf_text(*o);
  return text.empty() ? stream_text(doc, o) : text;
}

void look_outline(OutsideFinder& finder, const std::vector<velmora_doc::OutlineItem>& items) {
  for (const auto& item : items) {
    finder.look("outline", item.title);
    look_outline(finder, item.children);
  }
}

// Visits each dictionary of a tree whose nodes hold their children under
// `children` (one node or an array of them), each once and no deeper than
// the limit.
void walk_nodes(const velmora_doc::Document& doc, const Object& node, std::string_view children,
                std::size_t depth, std::set<ObjectId>& seen,
                const std::function<void(const Dictionary&)>& visit) {
  if (depth > kTreeDepthLimit) return;
  if (node.is_ref() && !seen.insert(node.as_ref()).second) return;
  const Object& r = doc.resolve(node);
  if (const auto* kids = r.if_array()) {
    for (const auto& kid : *kids) walk_nodes(doc, kid, children, depth + 1, seen, visit);
    return;
  }
  const auto* d = r.if_dict();
  if (!d) return;
  visit(*d);
  if (const auto* k = d->get(children)) walk_nodes(doc, *k, children, depth + 1, seen, visit);
}

// The values of a name or number tree, with its keys where they are names.
void walk_tree(const velmora_doc::Document& doc, const Object& node, std::string_view entries,
               std::size_t depth, std::set<ObjectId>& seen,
               const std::function<void(const Object* key, const Object& value)>& visit) {
  if (depth > kTreeDepthLimit) return;
  if (node.is_ref() && !seen.insert(node.as_ref()).second) return;
  const auto* d = doc.resolve(node).if_dict();
  if (!d) return;
  if (const auto* list = d->get(entries)) {
    if (const auto* a = doc.resolve(*list).if_array()) {
      for (std::size_t i = 0; i + 1 < a->size(); i += 2) visit(&(*a)[i], (*a)[i + 1]);
    }
  }
  if (const auto* kids = d->get("Kids")) {
    if (const auto* a = doc.resolve(*kids).if_array()) {
      for (const auto& kid : *a) walk_tree(doc, kid, entries, depth + 1, seen, visit);
    }
  }
}

// Everything below the document's catalog and pages that holds text a
// redaction of areas leaves: each part is looked at once, no deeper than the
// limit.
class OutsideWalk {
 public:
  OutsideWalk(const velmora_doc::Document& doc, OutsideFinder& finder) : doc_(doc), finder_(finder) {}

  // A file specification: its names under `name_place`, the embedded file's content as "attachment".
  void file_spec(const Object* spec, std::string_view name_place) {
    if (!spec || !once(*spec)) return;
    const Object& r = doc_.resolve(*spec);
    if (r.is_string()) {
      finder_.look(name_place, doc_.decode_pdf_text(r));
      return;
    }
    const auto* d = r.if_dict();
    if (!d) return;
    for (std::string_view entry : {"UF", "F", "DOS", "Mac", "Unix", "Desc"}) {
      if (const auto* v = d->get(entry)) finder_.look(name_place, doc_.decode_pdf_text(*v));
    }
    const auto* ef = dict_of(doc_, d->get("EF"));
    for (std::string_view entry : {"UF", "F"}) {
      std::string content = stream_text(doc_, ef ? ef->get(entry) : nullptr);
      if (content.empty()) continue;
      finder_.look("attachment", content);
      break;
    }
  }

  // An action (or a list of them) and the actions that follow it: a link's
  // address, a script, a launched or remote file and the place named in it.
  void action(const Object* a, std::size_t depth = 0) {
    if (!a || depth > kTreeDepthLimit || !once(*a)) return;
    const Object& r = doc_.resolve(*a);
    if (const auto* list = r.if_array()) {
      for (const auto& item : *list) action(&item, depth + 1);
      return;
    }
    const auto* d = r.if_dict();
    if (!d) return;
    if (const auto* uri = d->get("URI")) finder_.look("link", doc_.decode_pdf_text(*uri));
    finder_.look("javascript", text_or_stream(doc_, d->get("JS")));
    file_spec(d->get("F"), "action");
    if (const auto* target = d->get("D")) finder_.look("action", doc_.decode_pdf_text(*target));
    if (const auto* win = dict_of(doc_, d->get("Win"))) {
      for (std::string_view entry : {"F", "D", "P"}) {
        if (const auto* v = win->get(entry)) finder_.look("action", doc_.decode_pdf_text(*v));
      }
    }
    action(d->get("Next"), depth + 1);
  }

  // The actions of an additional-actions dictionary (/AA).
  void additional_actions(const Dictionary& holder) {
    const auto* aa = dict_of(doc_, holder.get("AA"));
    if (!aa) return;
    for (const auto& [key, value] : *aa) action(&value);
  }

  // Every string and stream below `o` (an application's private page data).
  void strings(const Object& o, std::string_view place, std::size_t depth = 0) {
    if (depth > kTreeDepthLimit || !once(o)) return;
    const Object& r = doc_.resolve(o);
    if (r.is_string()) {
      finder_.look(place, doc_.decode_pdf_text(r));
    } else if (r.is_stream()) {
      finder_.look(place, stream_text(doc_, &o));
      for (const auto& [key, value] : r.as_stream().dict) strings(value, place, depth + 1);
    } else if (const auto* list = r.if_array()) {
      for (const auto& item : *list) strings(item, place, depth + 1);
    } else if (const auto* d = r.if_dict()) {
      for (const auto& [key, value] : *d) strings(value, place, depth + 1);
    }
  }

  // The XMP packets of the images and forms a page's resources name, and of
  // the resources of those forms in turn.
  void xobject_metadata(const Object* resources, std::size_t depth = 0) {
    const auto* res = dict_of(doc_, resources);
    const auto* xobjects = res ? dict_of(doc_, res->get("XObject")) : nullptr;
    if (!xobjects || depth > kTreeDepthLimit) return;
    for (const auto& [name, ref] : *xobjects) {
      if (!once(ref)) continue;
      const auto* stream = doc_.resolve(ref).if_stream();
      if (!stream) continue;
      finder_.look("xmp", stream_text(doc_, stream->dict.get("Metadata")));
      if (stream->dict.get_name("Subtype") && *stream->dict.get_name("Subtype") == "Form")
        xobject_metadata(stream->dict.get("Resources"), depth + 1);
    }
  }

 private:
  // False for an indirect object met before (each is looked at once).
  bool once(const Object& o) { return !o.is_ref() || seen_.insert(o.as_ref()).second; }

  const velmora_doc::Document& doc_;
  OutsideFinder& finder_;
  std::set<ObjectId> seen_;
};

bool flag_set(const Dictionary& d, std::string_view key, std::int64_t bit) {
  auto flags = d.get_int(key);
  return flags && (*flags & bit) != 0;
}

// The dictionary of a widget's field that holds `key`, the widget itself or
// one of its parents; none past the depth limit.
const Dictionary* field_holding(const velmora_doc::Document& doc, const Dictionary& widget,
                                std::string_view key) {
  const Dictionary* node = &widget;
  for (std::size_t depth = 0; node && depth <= kTreeDepthLimit; ++depth) {
    if (node->get(key)) return node;
    node = dict_of(doc, node->get("Parent"));
  }
  return nullptr;
}

// A filled text or choice field shown by a widget on a page: its value and
// the widget's rectangle.
struct ShownValue {
  const Dictionary* field;  // the dictionary that holds the value
  std::vector<std::string> texts;
  std::array<float, 4> rect;
};

// The values the visible widgets of a page show (a hidden widget, or one
// without area, shows nothing).
std::vector<ShownValue> shown_values(const velmora_doc::Document& doc, const Dictionary& page) {
  std::vector<ShownValue> shown;
  const auto* annots = page.get("Annots");
  const auto* list = annots ? doc.resolve(*annots).if_array() : nullptr;
  if (!list) return shown;
  for (const auto& item : *list) {
    const auto* widget = doc.resolve(item).if_dict();
    if (!widget || !widget->get_name("Subtype") || *widget->get_name("Subtype") != "Widget") continue;
    if (flag_set(*widget, "F", 2 | 32)) continue;  // Hidden, NoView
    const Object* r = widget->get("Rect");
    auto box = r ? doc.number_array(*r) : std::nullopt;
    if (!box || box->x0 == box->x1 || box->y0 == box->y1) continue;
    const Dictionary* typed = field_holding(doc, *widget, "FT");
    const std::string* type = typed ? typed->get_name("FT") : nullptr;
    if (!type || (*type != "Tx" && *type != "Ch")) continue;
    const Dictionary* field = field_holding(doc, *widget, "V");
    if (!field) continue;
    ShownValue value{field,
                     {},
                     {std::min(box->x0, box->x1), std::min(box->y0, box->y1), std::max(box->x0, box->x1),
                      std::max(box->y0, box->y1)}};
    const Object& v = doc.resolve(*field->get("V"));
    if (const auto* items = v.if_array()) {
      for (const auto& one : *items) value.texts.push_back(doc.decode_pdf_text(one));
    } else {
      value.texts.push_back(doc.decode_pdf_text(v));
    }
    shown.push_back(std::move(value));
  }
  return shown;
}

// The fields whose values some page shows: those are scanned as page text.
std::set<const Dictionary*> fields_shown(const velmora_doc::Document& doc) {
  std::set<const Dictionary*> fields;
  doc.visit_pages([&](ObjectId, const Dictionary& page, const velmora_doc::Document::InheritedEntries&) {
    for (const ShownValue& value : shown_values(doc, page)) fields.insert(value.field);
  });
  return fields;
}

}  // namespace

std::vector<OutsideContentDto> outside_content(const velmora_doc::Document& doc,
                                               const ScanForRedactionRequest& request) {
  OutsideFinder finder(request);
  if (finder.idle()) return {};
  OutsideWalk walk(doc, finder);
  if (auto outline = doc.outline()) look_outline(finder, *outline);

  for (const auto& [key, value] : doc.info()) {
    const std::string text = doc.decode_pdf_text(value);
    if (!text.empty()) finder.look("info", key + ": " + text);
  }
  if (auto id = doc.metadata_stream_id()) {
    if (auto packet = doc.decoded_stream(*id, kOutsideStreamLimit)) {
      finder.look("xmp",
                  as_text(std::string_view(reinterpret_cast<const char*>(packet->data()), packet->size())));
    }
  }

  // What annotations say: their text, rich text, subject and author (or, for
  // a widget, its field's name), where their actions lead and the files they
  // hold; and what a page keeps beside its content. The page shows some of
  // it; its text has none.
  doc.visit_pages(
      [&](ObjectId, const Dictionary& page, const velmora_doc::Document::InheritedEntries& inherited) {
        walk.additional_actions(page);
        if (const auto* piece = page.get("PieceInfo")) walk.strings(*piece, "pageData");
        finder.look("xmp", stream_text(doc, page.get("Metadata")));
        const Object* resources = page.get("Resources");
        walk.xobject_metadata(resources ? resources : inherited("Resources"));
        if (const auto* files = page.get("AF")) {
          if (const auto* list = doc.resolve(*files).if_array()) {
            for (const auto& spec : *list) walk.file_spec(&spec, "attachmentName");
          }
        }
        const auto* annots = page.get("Annots");
        const auto* list = annots ? doc.resolve(*annots).if_array() : nullptr;
        if (!list) return;
        for (const auto& item : *list) {
          const auto* annot = doc.resolve(item).if_dict();
          if (!annot) continue;
          for (std::string_view key : {"Contents", "RC", "Subj", "T"}) {
            if (const auto* v = annot->get(key)) finder.look("annotation", doc.decode_pdf_text(*v));
          }
          walk.action(annot->get("A"));
          walk.additional_actions(*annot);
          walk.file_spec(annot->get("FS"), "attachmentName");
        }
      });

  const Dictionary* catalog = dict_of(doc, doc.edited_graph().trailer().get("Root"));
  if (!catalog) return finder.take();
  walk.action(catalog->get("OpenAction"));
  walk.additional_actions(*catalog);
  if (const auto* form = dict_of(doc, catalog->get("AcroForm"))) {
    if (const auto* fields = form->get("Fields")) {
      // Each field's value (text, or the strings of a list) and default
      // value, unless a page shows that value (it is then page text), the
      // options a choice field shows (strings, or pairs of export value and
      // text), its tooltip and its actions.
      const std::set<const Dictionary*> shown = fields_shown(doc);
      std::set<ObjectId> seen;
      walk_nodes(doc, *fields, "Kids", 0, seen, [&](const Dictionary& field) {
        const bool value_shown = shown.contains(&field);
        for (std::string_view key : {"V", "DV", "Opt", "TU"}) {
          const auto* v = field.get(key);
          if (!v) continue;
          if (value_shown && (key == "V" || (key == "DV" && doc.resolve(*v) == doc.resolve(*field.get("V")))))
            continue;
          const auto* list = doc.resolve(*v).if_array();
          if (!list) {
            finder.look("formField", doc.decode_pdf_text(*v));
            continue;
          }
          for (const auto& item : *list) {
            if (const auto* pair = doc.resolve(item).if_array()) {
              for (const auto& part : *pair) finder.look("formField", doc.decode_pdf_text(part));
            } else {
              finder.look("formField", doc.decode_pdf_text(item));
            }
          }
        }
        walk.additional_actions(field);
      });
    }
  }
  if (const auto* tree = catalog->get("StructTreeRoot")) {
    std::set<ObjectId> seen;
    walk_nodes(doc, *tree, "K", 0, seen, [&](const Dictionary& element) {
      for (std::string_view key : {"Alt", "ActualText", "E"}) {
        if (const auto* v = element.get(key)) finder.look("structure", doc.decode_pdf_text(*v));
      }
    });
  }
  if (const auto* labels = catalog->get("PageLabels")) {
    std::set<ObjectId> seen;
    walk_tree(doc, *labels, "Nums", 0, seen, [&](const Object*, const Object& value) {
      if (const auto* label = dict_of(doc, &value)) {
        if (const auto* prefix = label->get("P")) finder.look("pageLabel", doc.decode_pdf_text(*prefix));
      }
    });
  }
  // Named destinations, old style (a dictionary) and in the name tree.
  if (const auto* dests = dict_of(doc, catalog->get("Dests"))) {
    for (const auto& [name, value] : *dests) finder.look("destination", as_text(name));
  }
  const Dictionary* names = dict_of(doc, catalog->get("Names"));
  if (const auto* tree = names ? names->get("Dests") : nullptr) {
    std::set<ObjectId> seen;
    walk_tree(doc, *tree, "Names", 0, seen, [&](const Object* key, const Object&) {
      if (key) finder.look("destination", doc.decode_pdf_text(*key));
    });
  }
  if (const auto* tree = names ? names->get("JavaScript") : nullptr) {
    std::set<ObjectId> seen;
    walk_tree(doc, *tree, "Names", 0, seen, [&](const Object* key, const Object& value) {
      if (key) finder.look("javascript", doc.decode_pdf_text(*key));
      walk.action(&value);
    });
  }
  if (const auto* files = names ? names->get("EmbeddedFiles") : nullptr) {
    std::set<ObjectId> seen;
    walk_tree(doc, *files, "Names", 0, seen, [&](const Object* key, const Object& value) {
      if (key) finder.look("attachmentName", doc.decode_pdf_text(*key));
      walk.file_spec(&value, "attachmentName");
    });
  }
  return finder.take();
}

namespace {

// The matches in the values of filled fields that pages show, each boxed by
// its widget's rectangle (a redaction of that area removes the widget and its
// value), with its characters counted in the value's text.
std::vector<RedactionCandidateDto> field_value_candidates(const velmora_doc::Document& doc,
                                                          const ScanForRedactionRequest& request) {
  const velmora_engine::ScanFinders finders = detail::finders_of(request);
  std::vector<RedactionCandidateDto> found;
  if (finders.patterns.empty() && finders.terms.empty()) return found;
  std::uint32_t index = 0;
  doc.visit_pages([&](ObjectId, const Dictionary& page, const velmora_doc::Document::InheritedEntries&) {
    const std::uint32_t page_index = index++;
    for (const ShownValue& value : shown_values(doc, page)) {
      for (const std::string& text : value.texts) {
        const std::u32string chars = velmora_utf::decode_utf8(text);
        for (const detail::Candidate& c :
             detail::candidates_of(velmora_engine::scan_matches(chars, finders))) {
          velmora_engine::SearchContext context = velmora_engine::search_context(chars, c.first, c.last);
          found.push_back({c.category,
                           page_index,
                           c.first,
                           c.last,
                           {value.rect},
                           std::move(context.before),
                           std::move(context.match),
                           std::move(context.after)});
        }
      }
    }
  });
  return found;
}

}  // namespace

SessionResult<RedactionScanDto> scan_document_for_redaction(SessionState& state,
                                                            const ScanForRedactionRequest& request) {
  // A page too large to redact is refused before the text engine reads it
  // (which would take as long as the content is large), with the limit named.
  // The check reads a copy (which shares every object), so that other
  // documents' commands need not wait for it.
  std::optional<velmora_doc::Document> checked;
  {
    auto docs = state.docs.lock();
    if (auto open = resolve_doc(*docs, request.handle)) checked = (*open)->doc;
  }
  if (checked) {
    // Each page found in one list, not by walking the page tree again.
    const velmora_doc::Document::PageIndexScope index(*checked);
    const std::uint32_t pages = checked->page_count().value_or(0);
    for (std::uint32_t page = 0; page < pages; ++page) {
      if (auto within = velmora_redact::page::content_within_limits(*checked, page); !within)
        return std::unexpected(doc_error(within.error()));
    }
  }
  auto scan = scan_for_redaction_impl(state.engine(), request);
  if (!scan) return scan;
  auto docs = state.docs.lock();
  auto open = resolve_doc(*docs, request.handle);
  if (!open) return scan;
  // Field values come after the page's text matches, within the limit.
  for (RedactionCandidateDto& candidate : field_value_candidates((*open)->doc, request)) {
    if (scan->candidates.size() >= kCandidateLimit) scan->truncated = true;
    if (scan->truncated) {
      ++scan->remaining;
      continue;
    }
    scan->candidates.push_back(std::move(candidate));
  }
  std::ranges::stable_sort(scan->candidates, {}, &RedactionCandidateDto::page_index);
  scan->outside_content = outside_content((*open)->doc, request);
  return scan;
}

}  // namespace velmora_session::find_redact
