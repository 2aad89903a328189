#pragma once
// The program's own object-level model of one PDF file: every structural edit
// is made on its edited graph, and it writes those edits back either as one
// incremental update appended to the bytes it last wrote, or as a full rewrite.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pdfobj/filters.hpp>
#include <pdfobj/graph.hpp>
#include <pdfobj/object.hpp>
#include <velmora_doc/error.hpp>
#include <velmora_doc/outline.hpp>

namespace velmora_doc {

using pdfobj::ObjectId;

namespace detail {
struct HeldDictionary;
struct PageResources;
}  // namespace detail

// Four numbers x0, y0, x1, y1 in default user space (points); as stored, the
// corners may come in any order.
struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

// A page as the reader sees it: its visible box turned by its rotation. Points
// of the shown page are measured from its lower-left corner, x to the right
// and y up as shown.
struct PageView {
  Box visible;       // normalised
  int rotation = 0;  // 0, 90, 180 or 270, clockwise as shown
  // The shown page's width and height.
  float width() const;
  float height() const;
  // The point (x, y) of the shown page in the page's own user space.
  std::pair<float, float> to_page(float x, float y) const;
  // The same mapping as a matrix a b c d e f (x' = a x + c y + e, y' = b x + d y + f).
  std::array<float, 6> to_page_matrix() const;
};

// (resource name, font dictionary id) for append_content_stream_with_fonts.
using FontRegistration = std::pair<std::string, ObjectId>;

class Document {
 public:
  // ---- loading, saving, objects ----

  // Parses a copy of `bytes`; a parse failure is DocError::Load.
  static DocResult<Document> from_bytes(std::span<const std::uint8_t> bytes);
  static DocResult<Document> from_bytes(std::string_view bytes);
  // Parses `bytes` in place: they must not change while the document or any
  // stream data taken from it lives.
  static DocResult<Document> from_shared(pdfobj::SharedBytes bytes);
  // A document not yet written: its first save is a full one.
  static Document from_graph(pdfobj::Graph graph);

  // The last written bytes followed by one update holding every object that is
  // new or differs from the last saved graph; becomes the new saved state. The
  // bytes are shared with the document (immutable), so a save copies the file
  // once, not twice.
  DocResult<pdfobj::SharedBytes> save_incremental();
  // Makes the new file from the last written bytes and the update: answers
  // bytes that begin with `previous` and end with `update`.
  using JoinUpdate = std::function<pdfobj::SharedBytes(const pdfobj::SharedBytes& previous,
                                                       std::span<const std::uint8_t> update)>;
  // As save_incremental, with the caller deciding where the new file's bytes live.
  DocResult<pdfobj::SharedBytes> save_incremental(const JoinUpdate& join);
  // Prunes unreachable objects and writes the whole graph anew; becomes the new saved state.
  DocResult<pdfobj::SharedBytes> save_full();

  // Lookups in the edited graph; a stored chain of bare references is followed
  // (a bounded number of hops). Pointers stay valid until the next change.
  DocResult<const pdfobj::Object*> object(ObjectId id) const;
  // The dictionary under `id`; any other kind (a stream too) is NotADictionary.
  DocResult<const pdfobj::Dictionary*> dictionary(ObjectId id) const;
  DocResult<const pdfobj::Dictionary*> dict_at(ObjectId id) const;
  // The dictionary under `id`, or the dictionary of the stream stored there.
  DocResult<const pdfobj::Dictionary*> dictionary_or_stream_dict(ObjectId id) const;
  // The array under `id`; any other kind is NotADictionary.
  DocResult<const pdfobj::Array*> array_at(ObjectId id) const;
  // A reference is replaced by the object it names when that can be read;
  // anything else (and an unreadable reference) comes back as given.
  const pdfobj::Object& resolve(const pdfobj::Object& o) const;
  const pdfobj::Object& resolve(pdfobj::Object&&) const = delete;
  // Stores `o` under the next free number, generation 0.
  ObjectId add_object(pdfobj::Object o);
  // Stores `o` under `id`, replacing what was there; raises the highest object
  // number when `id` is above it, so add_object never reuses it.
  void replace_object(ObjectId id, pdfobj::Object o);
  // The stream's content decoded through its filters; its raw bytes when they
  // cannot be decoded. Content beyond `max_output` is an error.
  DocResult<std::vector<std::uint8_t>> decoded_stream(
      ObjectId id, std::size_t max_output = pdfobj::kDefaultDecodeLimit) const;

  // The edited graph itself, for components that work on a bare object graph;
  // every change made through it is part of the next save.
  const pdfobj::Graph& edited_graph() const { return edited_graph_; }
  pdfobj::Graph& edited_graph() { return edited_graph_; }

  // ---- page tree and geometry ----

  // While one is alive, a page named by its index is found in the page list
  // read when it was made instead of by walking the tree again: a loop over
  // many pages then walks the tree once, not once per page. Deleting,
  // inserting, duplicating and reordering pages through this class read the
  // list again; a change to the tree made directly in the graph does not, so
  // such code must not run while one is alive. One made while another is
  // alive leaves the first in charge.
  class PageIndexScope {
   public:
    explicit PageIndexScope(const Document& doc);
    ~PageIndexScope();
    PageIndexScope(const PageIndexScope&) = delete;
    PageIndexScope& operator=(const PageIndexScope&) = delete;

   private:
    const Document& doc_;
    bool owner_;
  };

  // Number of pages; an empty page list is DocError::NoPages.
  DocResult<std::uint32_t> page_count() const;
  // The object id of each page, in document order (empty when the tree is unusable).
  std::vector<ObjectId> page_ids() const;
  // `pages` less the indices whose page object an earlier, other index names
  // (a tree that lists one page twice), in their order; a repeated index and
  // an index without a page stay.
  std::vector<std::uint32_t> distinct_pages(std::span<const std::uint32_t> pages) const;
  // The page's media box as stored (inherited up to 64 nodes), or [0 0 612 792].
  DocResult<Box> page_media_box(std::uint32_t page) const;
  // The media box intersected with the crop box, normalised.
  DocResult<Box> page_visible_box(std::uint32_t page) const;
  // The effective rotation: 0, 90, 180 or 270.
  DocResult<int> page_rotation(std::uint32_t page) const;
  // The visible box and the rotation together.
  DocResult<PageView> page_view(std::uint32_t page) const;
  // The value of `key` on the page or its nearest ancestor (followed once), if any.
  std::optional<pdfobj::Object> inherited_page_entry(ObjectId page, std::string_view key) const;
  // Finds the entries a page inherits, as inherited_page_entry does: the
  // value in this document, or null.
  using InheritedEntries = std::function<const pdfobj::Object*(std::string_view key)>;
  // Visits every page in document order with its dictionary and a finder of
  // what it inherits, in one walk of the page tree that the finders do not
  // look up again.
  void visit_pages(const std::function<void(ObjectId page, const pdfobj::Dictionary& dict,
                                            const InheritedEntries& inherited)>& visit) const;
  // Four numbers of an array of exactly four (elements followed once), or none.
  std::optional<Box> number_array(const pdfobj::Object& o) const;

  // ---- page edits ----

  // Unlinks the page (never the only one), updates the Counts, and drops its
  // widgets from the form's fields.
  DocResult<void> delete_page(std::uint32_t page);
  // Adds `degrees` to the page's effective rotation and stores it on the page.
  DocResult<void> rotate_page(std::uint32_t page, std::int32_t degrees);
  // Writes the CropBox as given, in the page's own user space.
  DocResult<void> set_crop_box(std::uint32_t page, Box rect);
  // Crops to a rectangle given in the rotated view of the visible box.
  DocResult<void> crop_page_to_view_rect(std::uint32_t page, Box rect);
  // Makes every page a direct child of the root node, in `order`
  // (position k gets the page that had index order[k]).
  DocResult<void> reorder_pages(std::span<const std::uint32_t> order);
  // Adds an empty page of the reference page's size next to it; returns its index.
  DocResult<std::uint32_t> insert_blank_page(std::uint32_t reference, bool after);
  // Links `new_page` into the reference page's parent, before or after it.
  DocResult<void> link_page_beside(ObjectId reference, ObjectId new_page, bool after);

  // ---- page duplication ----

  // Copies the page right after itself, with its own streams, annotations and
  // uniquely renamed fields; returns page + 1.
  DocResult<std::uint32_t> duplicate_page(std::uint32_t page);
  // A Contents value whose every stream is copied into a new object.
  DocResult<pdfobj::Object> copy_contents(const pdfobj::Object& contents);
  // Gives the annotation its own copies of its appearance streams.
  void copy_appearance(pdfobj::Dictionary& annotation);
  // The field's fully qualified name ("" when no T on its chain).
  std::string field_full_name(ObjectId field) const;

  // ---- document information ----

  // A copy of the information dictionary, or an empty one.
  pdfobj::Dictionary info() const;
  // Replaces the information dictionary (in place when the trailer refers to one).
  void set_info(pdfobj::Dictionary info);
  // The later of the header's version and the catalog's Version.
  std::string pdf_version() const;
  // The catalog's Metadata stream, if it names one.
  std::optional<ObjectId> metadata_stream_id() const;
  // Unlinks the Metadata stream from the catalog.
  void remove_metadata_stream();

  // ---- resources and fonts ----

  // A copy of the page's effective (possibly inherited) resources.
  DocResult<pdfobj::Dictionary> page_resources(std::uint32_t page) const;
  // Sets category/name to `id` in the page's own copy of its resources.
  DocResult<void> set_page_resource(std::uint32_t page, std::string_view category, std::string_view name,
                                    ObjectId id);
  // Removes category/name from the page's own copy of its resources (other
  // pages sharing them keep the entry); false when there was no such entry.
  DocResult<bool> remove_page_resource(std::uint32_t page, std::string_view category, std::string_view name);
  // Registers `id` under `prefix` or prefix1, prefix2, ...; returns the name used.
  DocResult<std::string> merge_page_resource(std::uint32_t page, std::string_view category,
                                             std::string_view prefix, ObjectId id);
  // A font resource name of the page that draws `base_font` from WinAnsi bytes,
  // adding a Type1 font under VLMHelv, VLMHelv1, ... when none fits.
  DocResult<std::string> ensure_page_font(std::uint32_t page, std::string_view base_font);
  // The page's fonts in dictionary order.
  DocResult<std::vector<std::pair<std::string, pdfobj::Dictionary>>> page_font_resources(
      std::uint32_t page) const;
  // Ensures the form's DR Font dictionary has `name`; returns the form's id.
  DocResult<ObjectId> ensure_acroform_font(std::string_view name, std::string_view base_font);

  // ---- content streams ----

  // The page's content streams decoded and joined by one space; content
  // larger than `max_output` decoded is refused with an error that names the
  // limit.
  DocResult<std::vector<std::uint8_t>> page_content_bytes(
      std::uint32_t page, std::size_t max_output = pdfobj::kDefaultDecodeLimit) const;
  // The references page_content_bytes reads the streams of, in its order.
  DocResult<std::vector<ObjectId>> page_content_stream_ids(std::uint32_t page) const;
  // Replaces the page's content by one new stream holding `content`.
  DocResult<void> set_page_contents(std::uint32_t page, std::vector<std::uint8_t> content);
  // Wraps the old content in q/Q and appends `content` after it.
  DocResult<void> wrap_and_append_page_content(std::uint32_t page, std::span<const std::uint8_t> content);
  // Appends the stream `stream` to the page's contents and registers the fonts.
  DocResult<void> append_content_stream_with_fonts(std::uint32_t page, ObjectId stream,
                                                   std::span<const FontRegistration> fonts);

  // ---- annotations and the interactive form ----

  // The annotation references of the page, in Annots order.
  DocResult<std::vector<ObjectId>> page_annotation_refs(std::uint32_t page) const;
  // Every annotation dictionary of the page in Annots order: those the array
  // refers to and those written in it directly. Entries that are no
  // dictionary are left out.
  DocResult<std::vector<pdfobj::Dictionary>> page_annotation_dictionaries(std::uint32_t page) const;
  DocResult<void> append_annotation_ref(std::uint32_t page, ObjectId annotation);
  // Removes every reference to `annotation`; none is AnnotationNotOnPage.
  DocResult<void> remove_annotation_ref(std::uint32_t page, ObjectId annotation);
  // The form dictionary's id, made an indirect object (created when missing).
  DocResult<ObjectId> find_or_create_acroform();
  // Sets `entries` into the form dictionary; returns its id.
  DocResult<ObjectId> merge_acroform_entries(pdfobj::Dictionary entries);
  // Appends `field` to the form's Fields.
  DocResult<void> ensure_acroform_and_append_field(ObjectId field);
  // Removes `field` from the top-level Fields; true when something was removed.
  DocResult<bool> remove_acroform_field(ObjectId field);
  // Unlinks the form from the catalog.
  void remove_acroform();

  // ---- outline and destinations ----

  // The outline's top-level items; malformed structures only cut it short.
  DocResult<std::vector<OutlineItem>> outline() const;
  // Where a link annotation leads, if anywhere.
  std::optional<LinkTarget> link_target(ObjectId annotation) const;
  // The same for an annotation dictionary at hand (one written inline in Annots).
  std::optional<LinkTarget> link_target(const pdfobj::Dictionary& annotation) const;
  // A text string (followed once) as text; anything else is "".
  std::string decode_pdf_text(const pdfobj::Object& o) const;

 private:
  Document() = default;

  struct PageMap;
  PageMap page_map() const;
  // Walks the page tree (page_ids() answers from the held list when there is one).
  std::vector<ObjectId> walk_page_ids() const;
  // Reads the held page list again (when there is one) once a change to the
  // page tree ends, however it ends.
  class PageTreeChange {
   public:
    explicit PageTreeChange(Document& doc) : doc_(doc) {}
    ~PageTreeChange() {
      if (doc_.held_pages_) doc_.held_pages_ = doc_.walk_page_ids();
    }
    PageTreeChange(const PageTreeChange&) = delete;
    PageTreeChange& operator=(const PageTreeChange&) = delete;

   private:
    Document& doc_;
  };
  const pdfobj::Dictionary* catalog() const;
  DocResult<ObjectId> find_page(std::uint32_t page) const;
  DocResult<pdfobj::Dictionary> dict_copy(ObjectId id) const;
  DocResult<void> adjust_ancestor_counts(ObjectId node, void (*adjust)(pdfobj::Dictionary&));
  DocResult<ObjectId> root_pages_node() const;
  DocResult<Box> media_box_of(ObjectId page) const;
  DocResult<Box> visible_box_of(ObjectId page) const;
  int rotation_of(ObjectId page) const;
  // The value inherited_page_entry copies, in this document.
  const pdfobj::Object* inherited_entry(ObjectId page, std::string_view key) const;
  void copy_inherited_attributes(pdfobj::Dictionary& page, ObjectId root) const;
  void remove_page_widgets_from_form(const std::vector<ObjectId>& annotations);
  DocResult<pdfobj::Dictionary> resources_of(ObjectId page) const;
  DocResult<detail::PageResources> starting_resources(ObjectId page) const;
  void write_back(ObjectId page, detail::PageResources& start, std::string_view category,
                  detail::HeldDictionary held);
  pdfobj::Array content_elements(const pdfobj::Object* contents) const;
  DocResult<pdfobj::Object> copy_contents_at(const pdfobj::Object& contents, int depth);
  std::set<std::string> field_names() const;
  std::vector<OutlineItem> walk_outline(ObjectId item, int depth, std::set<ObjectId>& visited,
                                        std::uint32_t& budget, const PageMap& pages) const;
  std::optional<std::uint32_t> destination_page(const pdfobj::Dictionary& d, const PageMap& pages) const;
  std::optional<std::uint32_t> destination_array_page(const pdfobj::Object& dest, const PageMap& pages,
                                                      int depth) const;
  std::optional<pdfobj::Object> named_destination(std::string_view name) const;
  std::optional<pdfobj::Object> search_name_tree(const pdfobj::Object& node, std::string_view name,
                                                 int depth) const;
  pdfobj::Object unwrap_destination(const pdfobj::Object& value) const;

  // Declared in this order: the saved pair moves forward together on every save.
  pdfobj::Graph saved_graph_;
  pdfobj::SharedBytes saved_bytes_;
  pdfobj::Graph edited_graph_;
  // The page list held by a PageIndexScope. It belongs to this object's
  // graph as it is now: a copy, a move or an assignment starts without one.
  struct HeldPages : std::optional<std::vector<ObjectId>> {
    using List = std::optional<std::vector<ObjectId>>;
    using List::operator=;
    HeldPages() = default;
    HeldPages(const HeldPages&) : List() {}
    HeldPages(HeldPages&&) noexcept : List() {}
    HeldPages& operator=(const HeldPages&) {
      reset();
      return *this;
    }
    HeldPages& operator=(HeldPages&&) noexcept {
      reset();
      return *this;
    }
  };
  mutable HeldPages held_pages_;
};

// Count - 1, never below 0 (0 when absent or not an integer).
void decrement_count(pdfobj::Dictionary& node);

}  // namespace velmora_doc
