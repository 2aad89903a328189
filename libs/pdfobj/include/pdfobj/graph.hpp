#pragma once
// The objects of one file keyed by id, with its trailer and file-level facts.
// Objects are held copy-on-write: copying a Graph shares every object until
// one side changes it, so keeping a saved and an edited graph side by side is
// cheap, and an unchanged object is the very same object in both.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <pdfobj/error.hpp>
#include <pdfobj/object.hpp>

namespace pdfobj {

// How many stored bare references a lookup follows before it gives up.
inline constexpr int kMaxReferenceHops = 32;

class Graph {
  using Map = std::map<ObjectId, std::shared_ptr<Object>>;

 public:
  class const_iterator {
   public:
    using value_type = std::pair<ObjectId, const Object&>;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    explicit const_iterator(Map::const_iterator it) : it_(it) {}
    value_type operator*() const { return {it_->first, *it_->second}; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    const_iterator operator++(int) {
      auto old = *this;
      ++it_;
      return old;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    Map::const_iterator it_;
  };

  Graph() = default;

  // --- objects ---
  std::size_t size() const { return objects_.size(); }
  bool empty() const { return objects_.empty(); }
  // Ascending id order.
  const_iterator begin() const { return const_iterator(objects_.begin()); }
  const_iterator end() const { return const_iterator(objects_.end()); }
  bool contains(ObjectId id) const { return objects_.contains(id); }

  // The object stored under `id` as it is (a stored reference is not followed).
  const Object* find(ObjectId id) const;
  // The same for change; unshares the object from graph copies first.
  Object* find_mut(ObjectId id);
  // The stored object, following a stored chain of bare references to its
  // end; a missing object or a chain longer than kMaxReferenceHops (a cycle)
  // is ErrorKind::Missing.
  Result<const Object*> lookup(ObjectId id) const;
  // A reference is looked up (falling back to the reference itself when that
  // fails); anything else is returned unchanged. Never fails.
  const Object& resolve(const Object& o) const;

  // Stores `o` under the next free number (above every number in use or
  // reserved) with generation 0.
  ObjectId add(Object o);
  // Stores `o` under `id`, replacing what was there; raises the highest
  // object number when `id` is above it.
  void insert(ObjectId id, Object o);
  // Takes the next free number without storing anything; add() will not hand it out.
  ObjectId reserve();
  bool remove(ObjectId id);
  // Removes every object that cannot be reached from the trailer by
  // following references; returns the removed ids in ascending order.
  std::vector<ObjectId> prune();
  // A graph with this one's trailer and file-level facts holding the objects
  // reachable from the trailer, each shared with this graph, where the
  // objects `left_out` answers true for are neither kept nor followed.
  Graph reachable_without(const std::function<bool(ObjectId)>& left_out) const;
  // The ids of the objects stored in this graph that can be reached from
  // `start` by following references, where the objects `left_out` (when
  // given) answers true for are neither taken nor followed.
  std::set<ObjectId> reachable_from(const Object& start,
                                    const std::function<bool(ObjectId)>& left_out = {}) const;

  // Whether the two graphs hold the very same (shared) object under `id`:
  // a cheap sufficient test for deep equality.
  bool shares_with(const Graph& other, ObjectId id) const;

  // --- file-level facts ---
  Dictionary& trailer() { return trailer_; }
  const Dictionary& trailer() const { return trailer_; }
  // Header version such as "1.7".
  const std::string& version() const { return version_; }
  void set_version(std::string v) { version_ = std::move(v); }
  // Highest object number in use (or raised by insert/reserve).
  std::uint32_t highest_number() const { return highest_; }
  void set_highest_number(std::uint32_t n) { highest_ = n; }
  // Byte offset of the file's last cross-reference section (0 for a graph not read from a file).
  std::uint64_t last_xref_offset() const { return last_xref_offset_; }
  void set_last_xref_offset(std::uint64_t o) { last_xref_offset_ = o; }

  // Where the file's header began; cross-reference offsets count from there.
  std::uint64_t header_offset() const { return header_offset_; }
  void set_header_offset(std::uint64_t o) { header_offset_ = o; }
  // True when the cross-reference data was unusable and the objects were
  // found by scanning the file.
  bool repaired() const { return repaired_; }
  void set_repaired(bool r) { repaired_ = r; }
  // Cross-reference entries the file's sections declare, free ones included,
  // summed over every section that names them (a stream named by several
  // sections counts once for each): what a reader that does not share
  // sections has to go through.
  std::uint64_t declared_xref_entries() const { return declared_xref_entries_; }
  void set_declared_xref_entries(std::uint64_t n) { declared_xref_entries_ = n; }

  // The file's Encrypt dictionary when it was encrypted. `decrypted()`
  // tells whether the objects were decrypted on load (the trailer then no
  // longer names Encrypt) or are still as stored.
  const std::optional<Dictionary>& encryption() const { return encryption_; }
  bool decrypted() const { return decrypted_; }
  void set_encryption(std::optional<Dictionary> e, bool decrypted) {
    encryption_ = std::move(e);
    decrypted_ = decrypted;
  }

 private:
  // The ids of the objects reachable from the trailer, where the objects
  // `left_out` (when given) answers true for are neither taken nor followed.
  std::set<ObjectId> reached(const std::function<bool(ObjectId)>& left_out) const;
  void note_number(std::uint32_t n) {
    if (n > highest_) highest_ = n;
  }

  Map objects_;
  Dictionary trailer_;
  std::string version_ = "1.7";
  std::uint32_t highest_ = 0;
  std::uint64_t last_xref_offset_ = 0;
  std::uint64_t header_offset_ = 0;
  bool repaired_ = false;
  std::uint64_t declared_xref_entries_ = 0;
  std::optional<Dictionary> encryption_;
  bool decrypted_ = false;
};

// Ids of `edited` whose object `base` lacks or holds not deep-equal, ascending.
std::vector<ObjectId> changed_objects(const Graph& edited, const Graph& base);

}  // namespace pdfobj
