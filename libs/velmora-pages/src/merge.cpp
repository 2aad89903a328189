// Merging: every source is renumbered above the ones before it (its pages
// first, in page order), its page tree nodes are folded into one root, its
// catalog gives way to the next source's, and the whole result is written anew.

#include "velmora_pages/merge.hpp"

#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include <pdfobj/pages.hpp>
#include <pdfobj/reader.hpp>
#include <pdfobj/writer.hpp>
#include <velmora_metadata/date.hpp>

#include "merge_catalog.hpp"
#include "merge_prepare.hpp"
#include "page_list.hpp"

namespace velmora_pages {
namespace {

using detail::Dictionary;
using detail::Graph;
using detail::Object;
using detail::ObjectId;

// The Info entries taken over from the first source. ModDate is not among them because info_at
// sets it.
constexpr std::string_view kDescribedKeys[] = {"Title",    "Author",  "Subject",
                                               "Keywords", "Creator", "CreationDate"};

// Packs both parts of an id into one key: object 5 of generation 1 gives 5 * 65536 + 1 = 327681.
// Ids stay distinct as long as the generation fits in 16 bits.
std::uint64_t key_of(ObjectId id) { return (std::uint64_t{id.num} << 16) | id.gen; }

// Old object ids of one source to numbers of the merged document; 0 stands
// for an object that is not carried over, whose references become null.
class Renumbering {
 public:
  explicit Renumbering(std::size_t objects) { numbers_.reserve(objects); }

  void set(ObjectId old, std::uint32_t number) { numbers_[key_of(old)] = number; }
  std::uint32_t get(ObjectId old) const {
    auto it = numbers_.find(key_of(old));
    return it == numbers_.end() ? 0 : it->second;
  }

  // Rewrites references in place at any depth, for streams in their dictionary. Run it once per
  // object: a second pass would take the new numbers for old ones.
  void apply(Object& o) const {
    switch (o.kind()) {
      case pdfobj::Kind::Reference: {
        const std::uint32_t n = get(o.as_ref());
        o = n == 0 ? Object(pdfobj::Null{}) : Object(ObjectId{n, 0});
        break;
      }
      case pdfobj::Kind::Array:
        for (Object& e : o.as_array()) apply(e);
        break;
      case pdfobj::Kind::Dictionary:
        for (auto& [k, v] : o.as_dict()) apply(v);
        break;
      case pdfobj::Kind::Stream:
        for (auto& [k, v] : o.as_stream().dict) apply(v);
        break;
      default:
        break;
    }
  }

 private:
  std::unordered_map<std::uint64_t, std::uint32_t> numbers_;
};

enum class Role { Dropped, Catalog, PageTree, Other };

// Judges by Type alone, so an object without one is carried over as Other. Listed pages never get
// here; a Page object that does is outside the page list and is dropped.
Role role_of(const Object& o) {
  const Dictionary* d = o.if_dict();
  const std::string* type = d ? d->get_name("Type") : nullptr;
  if (!type) return Role::Other;
  if (*type == "Page" || *type == "Outlines" || *type == "Outline") return Role::Dropped;
  if (*type == "Catalog") return Role::Catalog;
  if (*type == "Pages") return Role::PageTree;
  return Role::Other;
}

// Resolves a referenced value by one step, so the entry holds the value itself. References nested
// inside it, and the Metadata id, still carry the source's numbers until add renumbers them.
Description describe(const Graph& graph) {
  Description description;
  if (const Dictionary* info = detail::dict_of(graph, graph.trailer().get("Info"))) {
    for (std::string_view key : kDescribedKeys) {
      const Object* value = info->get(key);
      if (!value) continue;
      if (value->is_ref()) {
        auto target = graph.lookup(value->as_ref());
        if (!target) continue;
        description.entries.set(key, **target);
      } else {
        description.entries.set(key, *value);
      }
    }
  }
  if (const Dictionary* cat = detail::catalog(graph)) description.metadata = cat->get_ref("Metadata");
  return description;
}

// Returns a copy, because add later moves the catalog out of the graph.
std::optional<Object> catalog_entry(const Graph& graph, std::string_view key) {
  const Dictionary* cat = detail::catalog(graph);
  const Object* value = cat ? cat->get(key) : nullptr;
  if (!value) return std::nullopt;
  return *value;
}

// Collects the sources through add, called in their order, and writes them with a single finish,
// which moves the collected state out. Numbering runs on across sources and starts at 1, since 0
// means not carried over.
class Merger {
 public:
  Merger() { out_.set_version("1.5"); }

  PagesResult<void> add(std::span<const std::uint8_t> bytes, bool first, bool last) {
    auto loaded = pdfobj::load(bytes);
    if (!loaded) return std::unexpected(PagesError::load(loaded.error()));
    Graph& graph = *loaded;
    pdfobj::mend_page_tree(graph);  // the pages PDFium reads in a damaged tree
    const detail::PageList list = detail::page_list(graph);
    // Under the merged root a page would take the first source's size and
    // resources; named links would look in the last source's names.
    detail::push_down_inherited(graph, list);
    detail::resolve_named_links(graph, list);
    // A later catalog replaces the earlier ones, so only the last source keeps its structure keys.
    if (!last) detail::drop_structure_keys(graph, list);

    detail::SourceCatalog source;
    source.acroform = catalog_entry(graph, "AcroForm");
    source.oc_properties = catalog_entry(graph, "OCProperties");
    source.page_labels = catalog_entry(graph, "PageLabels");
    if (first) description_ = describe(graph);

    Renumbering numbers(graph.size());
    std::vector<ObjectId> pages, others, catalogs, page_tree;
    std::unordered_set<std::uint64_t> page_keys;
    for (ObjectId page : list.pages) {
      // A page listed twice gets one number and appears once in the result.
      if (!page_keys.insert(key_of(page)).second) continue;
      numbers.set(page, next_++);
      pages.push_back(page);
    }
    // Every number must be given out before the first object is taken, as objects may refer to
    // ones that come later. If the first source has two pages, a catalog, one tree node and a
    // font, it uses 1 to 5 and the next source's pages start at 6.
    for (auto [id, object] : graph) {
      if (page_keys.contains(key_of(id))) continue;
      switch (role_of(object)) {
        case Role::Dropped:
          break;
        case Role::Catalog:
          // All catalogs share one number, as do all page tree nodes below, so references to any
          // of them lead to the merged one.
          if (!catalog_number_) catalog_number_ = next_++;
          numbers.set(id, *catalog_number_);
          catalogs.push_back(id);
          break;
        case Role::PageTree:
          if (!root_number_) root_number_ = next_++;
          numbers.set(id, *root_number_);
          page_tree.push_back(id);
          break;
        case Role::Other:
          numbers.set(id, next_++);
          others.push_back(id);
          break;
      }
    }

    // Moves the object out of the source graph, so each id may be taken only once.
    auto take = [&](ObjectId id) {
      Object o = std::move(*graph.find_mut(id));
      numbers.apply(o);
      return o;
    };
    for (ObjectId id : pages) {
      const std::uint32_t n = numbers.get(id);
      out_.insert(ObjectId{n, 0}, take(id));
      kept_pages_.push_back(ObjectId{n, 0});
    }
    for (ObjectId id : others) out_.insert(ObjectId{numbers.get(id), 0}, take(id));
    // The last catalog wins as a whole, whereas for the page tree nodes below the first holder of
    // each key wins.
    for (ObjectId id : catalogs) catalog_ = std::move(take(id).as_dict());
    for (ObjectId id : page_tree) {
      Object node = take(id);
      for (auto& [key, value] : node.as_dict())
        if (!root_.contains(key)) root_.append_new(key, std::move(value));
    }

    // These were copied before renumbering, so they need the same pass as the objects they point
    // to.
    for (auto* entry : {&source.acroform, &source.oc_properties, &source.page_labels})
      if (*entry) numbers.apply(**entry);
    // Sources of 3 and 2 pages get first_page 0 and 3, and the total becomes 5.
    source.first_page = page_total_;
    source.page_count = static_cast<std::uint32_t>(pages.size());
    page_total_ += source.page_count;
    sources_.push_back(std::move(source));
    if (first) {
      // Must happen here, as the number map lasts only for this call.
      for (auto& [key, value] : description_.entries) numbers.apply(value);
      if (description_.metadata) {
        const std::uint32_t n = numbers.get(*description_.metadata);
        description_.metadata = n == 0 ? std::nullopt : std::optional<ObjectId>(ObjectId{n, 0});
      }
    }
    return {};
  }

  PagesResult<Bytes> finish() {
    if (!root_number_) return std::unexpected(PagesError::missing_pages());
    if (!catalog_number_) return std::unexpected(PagesError::missing_catalog());
    const ObjectId root_id{*root_number_, 0};
    const ObjectId catalog_id{*catalog_number_, 0};

    pdfobj::Array kids;
    kids.reserve(kept_pages_.size());
    for (ObjectId page : kept_pages_) {
      if (Object* stored = out_.find_mut(page); stored && stored->is_dict())
        stored->as_dict().set("Parent", Object(root_id));
      kids.push_back(Object(page));
    }
    // Every page carries its own attributes now; what the folded nodes held
    // belongs to whichever source had it first, and a folded Parent would
    // point back into the tree.
    root_.remove("Parent");
    for (std::string_view key : detail::kInheritable) root_.remove(key);
    root_.set("Kids", Object(std::move(kids)));
    // The tree is flat, so Count equals the number of kids.
    root_.set("Count", Object(static_cast<pdfobj::Integer>(kept_pages_.size())));
    out_.insert(root_id, Object(std::move(root_)));

    catalog_.set("Pages", Object(root_id));
    catalog_.remove("Outlines");
    // The catalog came from a later source when there are several, so its Metadata gives way to
    // the first source's, or is removed if that had none.
    if (description_.metadata) {
      catalog_.set("Metadata", Object(*description_.metadata));
    } else {
      catalog_.remove("Metadata");
    }
    // These merges edit catalog_, so they must run before it is moved into the output.
    detail::merge_forms(out_, catalog_, sources_);
    detail::merge_optional_content(out_, catalog_, sources_);
    detail::merge_page_labels(out_, catalog_, sources_);
    out_.insert(catalog_id, Object(std::move(catalog_)));

    const ObjectId info_id{next_++, 0};
    out_.insert(info_id, Object(description_.info()));
    out_.trailer().clear();
    out_.trailer().set("Root", Object(catalog_id));
    out_.trailer().set("Info", Object(info_id));

    auto written = pdfobj::save_full(out_);
    if (!written) return std::unexpected(PagesError::write(written.error()));
    return std::move(*written);
  }

 private:
  Graph out_;
  std::uint32_t next_ = 1;
  std::optional<std::uint32_t> catalog_number_;
  std::optional<std::uint32_t> root_number_;
  Dictionary catalog_;
  Dictionary root_;
  std::vector<ObjectId> kept_pages_;
  std::vector<detail::SourceCatalog> sources_;
  std::uint32_t page_total_ = 0;
  Description description_;
};

}  // namespace

// Takes the time as an argument, so the same entries and seconds give the same dictionary; info
// supplies the current time.
Dictionary Description::info_at(std::int64_t unix_seconds) const {
  Dictionary info = entries;
  info.set("ModDate", pdfobj::literal(velmora_metadata::date::pdf_date(unix_seconds)));
  return info;
}

Dictionary Description::info() const {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return info_at(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

// A single source is both first and last. The first source that fails ends the merge with its
// error, and nothing is written.
PagesResult<Bytes> merge(std::span<const Bytes> sources) {
  if (sources.empty()) return std::unexpected(PagesError::no_sources());
  Merger merger;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (auto added = merger.add(sources[i], i == 0, i + 1 == sources.size()); !added)
      return std::unexpected(added.error());
  }
  return merger.finish();
}

}  // namespace velmora_pages
