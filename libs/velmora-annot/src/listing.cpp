// The annotations of a page: listing them, deleting one, and giving those
// written inline in Annots objects of their own.

#include <algorithm>
#include <utility>

#include <pdfobj/reader.hpp>
#include <velmora_doc/page_tree.hpp>
#include <velmora_utf/utf.hpp>

#include "velmora_annot/annot.hpp"

namespace velmora_annot {

using pdfobj::Array;
using pdfobj::Dictionary;
using pdfobj::Object;
using velmora_doc::DocError;
using velmora_doc::Document;

namespace {

AnnotError doc_failure(DocError e) { return AnnotError::from(std::move(e)); }

// The page's Annots as stored: the array, and the id of the array object when
// Annots refers to one.
struct PageAnnots {
  ObjectId page;
  Array entries;
  std::optional<ObjectId> array_id;
};

// Page numbers count from zero, so a page equal to the page count is already out of range.
AnnotResult<ObjectId> page_object(const Document& doc, std::uint32_t page) {
  const std::vector<ObjectId> pages = doc.page_ids();
  if (page >= pages.size())
    return std::unexpected(
        doc_failure(DocError::page_out_of_range(page, static_cast<std::uint32_t>(pages.size()))));
  return pages[page];
}

// Returns a copy of the entries; changes to it reach the document only through store_annots. A
// page without Annots, or with one that is neither an array nor a reference, gives an empty list,
// while a reference that cannot be read as an array is an error.
AnnotResult<PageAnnots> page_annots(const Document& doc, ObjectId page) {
  PageAnnots out{page, {}, {}};
  auto dict = doc.dictionary(out.page);
  if (!dict) return std::unexpected(doc_failure(std::move(dict.error())));
  const Object* annots = (*dict)->get("Annots");
  if (!annots) return out;
  if (const Array* direct = annots->if_array()) {
    out.entries = *direct;
  } else if (annots->is_ref()) {
    auto stored = doc.array_at(annots->as_ref());
    if (!stored) return std::unexpected(doc_failure(std::move(stored.error())));
    out.entries = **stored;
    // Remembered so that store_annots writes to the shared array object and leaves the page
    // dictionary alone.
    out.array_id = annots->as_ref();
  }
  return out;
}

// Keeps bytes that are already valid UTF-8 and hands the rest to the PDF text decoder. Valid UTF-8
// is recognised by the lossy conversion changing nothing: a lone 0xE9 would be replaced, so it
// goes to the decoder.
std::string contents_text(const std::string& bytes) {
  // FE FF is the byte order mark of big-endian UTF-16.
  const bool utf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
                     static_cast<unsigned char>(bytes[1]) == 0xFF;
  if (!utf16 && velmora_utf::utf8_lossy(bytes) == bytes) return bytes;
  return pdfobj::decode_text_string(bytes);
}

// Entries that are not numbers are skipped, and unless exactly four numbers remain the result is
// all zeros. The corners keep their stored order, so the first need not be the lower left.
std::array<float, 4> rect_of(const Dictionary& annot) {
  const Array* rect = annot.get_array("Rect");
  if (!rect) return {};
  std::vector<float> numbers;
  for (const Object& e : *rect)
    if (auto n = e.number()) numbers.push_back(static_cast<float>(*n));
  if (numbers.size() != 4) return {};
  return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

AnnotationSummary summary(const Document& doc, ObjectId id, const Dictionary& annot, bool inline_entry) {
  AnnotationSummary s;
  s.id = id;
  if (const std::string* subtype = annot.get_name("Subtype")) s.subtype = velmora_utf::utf8_lossy(*subtype);
  s.rect = rect_of(annot);
  if (const Object* contents = annot.get("Contents"); contents && contents->is_string())
    s.contents = contents_text(contents->as_string().bytes);
  // The id of an inline entry names a position and not a stored object, so its link is resolved
  // from the dictionary itself.
  if (s.subtype == "Link") s.link = inline_entry ? doc.link_target(annot) : doc.link_target(id);
  return s;
}

// Generations carry the position of an inline entry, so positions past them cannot be named.
constexpr std::size_t kMaxInlinePosition = 0xFFFF;

}  // namespace

AnnotResult<std::vector<AnnotationSummary>> list_annotations(const Document& doc, std::uint32_t page) {
  auto id = page_object(doc, page);
  if (!id) return std::unexpected(std::move(id.error()));
  return list_annotations_of_page(doc, *id);
}

// Lists without changing the document. An entry written inline has no object number, so it gets a
// made-up id: the reserved number, with its index in Annots as the generation. The fourth entry,
// at index 3, gets generation 3. Such an id holds only while the array keeps its order and the
// entry stays inline.
AnnotResult<std::vector<AnnotationSummary>> list_annotations_of_page(const Document& doc, ObjectId page) {
  auto annots = page_annots(doc, page);
  if (!annots) return std::unexpected(std::move(annots.error()));
  std::vector<AnnotationSummary> out;
  out.reserve(annots->entries.size());
  // The position counts all entries, including those left out of the result, because
  // delete_annotation uses it to index the same array.
  for (std::size_t position = 0; position < annots->entries.size(); ++position) {
    const Object& entry = annots->entries[position];
    if (entry.is_ref()) {
      // One unreadable entry costs only itself.
      auto dict = doc.dictionary(entry.as_ref());
      if (dict) out.push_back(summary(doc, entry.as_ref(), **dict, false));
    } else if (const Dictionary* inline_dict = entry.if_dict();
               inline_dict && position <= kMaxInlinePosition) {
      const ObjectId id{kInlineAnnotationNumber, static_cast<std::uint16_t>(position)};
      out.push_back(summary(doc, id, *inline_dict, true));
    }
  }
  return out;
}

namespace {

// Stores the page's Annots back where they came from: in the array object
// Annots refers to, else on the page itself.
AnnotResult<void> store_annots(Document& doc, PageAnnots annots) {
  if (annots.array_id) {
    doc.replace_object(*annots.array_id, Object(std::move(annots.entries)));
    return {};
  }
  // The page dictionary is read again and copied, so that its other keys survive when the whole
  // object is replaced.
  auto dict = doc.dictionary(annots.page);
  if (!dict) return std::unexpected(doc_failure(std::move(dict.error())));
  Dictionary changed = **dict;
  changed.set("Annots", Object(std::move(annots.entries)));
  doc.replace_object(annots.page, Object(std::move(changed)));
  return {};
}

}  // namespace

AnnotResult<std::vector<std::pair<std::size_t, ObjectId>>> own_page_annotations(Document& doc,
                                                                                std::uint32_t page) {
  auto id = page_object(doc, page);
  if (!id) return std::unexpected(std::move(id.error()));
  return own_page_annotations(doc, *id);
}

// Moves each inline dictionary into an object of its own and puts a reference in its place, so no
// position shifts. The returned pairs map an old position to its new id, which lets a caller
// translate the made-up ids from list_annotations_of_page.
AnnotResult<std::vector<std::pair<std::size_t, ObjectId>>> own_page_annotations(Document& doc,
                                                                                ObjectId page) {
  auto annots = page_annots(doc, page);
  if (!annots) return std::unexpected(std::move(annots.error()));
  std::vector<std::pair<std::size_t, ObjectId>> owned;
  for (std::size_t position = 0; position < annots->entries.size(); ++position) {
    Object& entry = annots->entries[position];
    if (!entry.is_dict()) continue;
    // The entry is moved from here and must be overwritten by the reference on the next line
    // before the array is stored.
    const ObjectId id = doc.add_object(std::move(entry));
    entry = Object(id);
    owned.emplace_back(position, id);
  }
  // With nothing inline the document is not touched, so calling this again is harmless.
  if (owned.empty()) return owned;
  if (auto stored = store_annots(doc, std::move(*annots)); !stored) return std::unexpected(stored.error());
  return owned;
}

// Inline entries already in the list stay inline; only the new reference is added at the end.
AnnotResult<void> append_annotation_ref(Document& doc, ObjectId page, ObjectId annotation) {
  auto annots = page_annots(doc, page);
  if (!annots) return std::unexpected(std::move(annots.error()));
  annots->entries.push_back(Object(annotation));
  return store_annots(doc, std::move(*annots));
}

// Accepts both real object ids and the made-up ids of inline entries. The id is checked against
// the page, inline entries become objects, a made-up id is swapped for the real one, and only then
// is the annotation removed.
AnnotResult<void> delete_annotation(Document& doc, std::uint32_t page, ObjectId id) {
  // Checked before anything changes, so a refused deletion leaves the page as it was.
  auto page_id = page_object(doc, page);
  if (!page_id) return std::unexpected(std::move(page_id.error()));
  auto annots = page_annots(doc, *page_id);
  if (!annots) return std::unexpected(std::move(annots.error()));
  const auto& entries = annots->entries;
  // A made-up id must point at an entry that is still an inline dictionary; after conversion the
  // same position holds a reference and the old id is refused. The bounds test has to come before
  // the indexing.
  const bool listed =
      id.num == kInlineAnnotationNumber
          ? id.gen < entries.size() && entries[id.gen].is_dict()
          : std::ranges::any_of(entries, [id](const Object& e) { return e.is_ref() && e.as_ref() == id; });
  if (!listed) return std::unexpected(doc_failure(DocError::annotation_not_on_page(id)));

  auto owned = own_page_annotations(doc, page);
  if (!owned) return std::unexpected(std::move(owned.error()));
  // The made-up id no longer matches anything on the page, and both removals below need the object
  // id that replaced it.
  if (id.num == kInlineAnnotationNumber)
    for (const auto& [position, new_id] : *owned)
      if (position == id.gen) id = new_id;
  if (auto removed = doc.remove_annotation_ref(page, id); !removed)
    return std::unexpected(doc_failure(std::move(removed.error())));
  // Runs after the page has let go of the annotation; an error here is reported with that first
  // removal already made.
  if (auto fields = doc.remove_acroform_field(id); !fields)
    return std::unexpected(doc_failure(std::move(fields.error())));
  return {};
}

}  // namespace velmora_annot
