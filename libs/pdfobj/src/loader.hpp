// The state of one load: the file's bytes, its cross-reference entries, and
// the objects parsed so far. Split over loader.cpp (objects, object streams,
// the whole load), xref.cpp (cross-reference sections) and repair.cpp
// (rebuilding by scanning).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lexer.hpp"
#include "pdfobj/error.hpp"
#include "pdfobj/graph.hpp"
#include "pdfobj/object.hpp"
#include "pdfobj/reader.hpp"

namespace pdfobj::detail {

class Decryptor;

struct XrefEntry {
  enum Type : std::uint8_t { Free, Direct, Compressed };
  Type type = Free;
  std::uint64_t offset = 0;  // Direct: file offset (from the header); Compressed: object stream number
  std::uint32_t index = 0;   // Compressed: index inside the object stream
  std::uint16_t gen = 0;
};

using XrefTable = std::map<std::uint32_t, XrefEntry>;

// An indirect object read from the file.
struct Indirect {
  ObjectId id;
  Object object;
  std::size_t end = 0;  // file position after the object
};

// A decoded object stream: where each object it holds begins.
struct ObjectStreamData {
  std::vector<std::uint8_t> data;
  std::vector<std::pair<std::uint32_t, std::size_t>> entries;  // (number, offset into data)
  // Built when an index does not match its entry; the last entry of a number wins.
  std::unordered_map<std::uint32_t, std::size_t> by_number;
};

class Loader {
 public:
  Loader(const SharedBytes& bytes, const LoadOptions& options);
  ~Loader();

  Result<Graph> run();

  // --- xref.cpp ---
  // Reads the cross-reference chain from startxref. Fails when anything in it is unusable.
  Result<void> read_xref_chain();

  // --- repair.cpp ---
  // Finds every object by scanning and recovers the trailer.
  Result<void> rebuild();

 private:
  friend struct XrefReader;

  // Reads "num gen obj ... endobj" at file position `pos` (absolute).
  // With `scan_length` set a stream's Length is never looked up (during repair).
  // The object's syntax must end before `limit`; a stream's data may go past it.
  Result<Indirect> read_indirect(std::size_t pos, bool scan_length = false,
                                 std::size_t limit = std::string_view::npos);

  // What the syntax of the object at `pos` holds, read from the bytes alone
  // (any thread may ask): the object without its stream data, or why there is
  // none, and the parsing work that costs.
  struct Syntax {
    Result<Indirect> ind;
    std::uint64_t units = 0;
    bool charged = false;   // the body was parsed: the work counts
    std::size_t after = 0;  // past the syntax and the whitespace after it
  };
  Syntax parse_syntax(std::size_t pos, std::size_t limit) const;
  // Adds what follows the syntax (stream data read by `read_data`, "endobj").
  template <class ReadData>
  Result<Indirect> finish_indirect(Indirect ind, std::size_t after, const ReadData& read_data) const;

  // An object stored directly in the file, read ahead by preparse_objects.
  struct Preparsed {
    std::uint32_t num = 0;
    std::size_t pos = 0;
    std::uint64_t units = 0;
    bool charged = false;
    std::optional<Indirect> ind;  // none when it is left to be read in turn
  };
  // Reads the objects stored directly in a large file on several threads at
  // once, before they are asked for in turn. Each object read ahead is exactly
  // what reading it in turn gives, and its work is counted when it is taken;
  // whatever needs more than its own bytes (an indirect stream Length, a
  // search for the end of a stream) or fails is left to be read in turn.
  void preparse_objects();
  // The object read ahead for `num` at `pos`, when there is one.
  std::optional<Result<Indirect>> take_preparsed(std::uint32_t num, std::size_t pos);
  std::optional<std::int64_t> stream_length(const Object& length);
  // Reads the stream that follows a dictionary; `pos` is right after "stream".
  Result<SharedBytes> read_stream_data(std::size_t pos, std::optional<std::int64_t> length, std::size_t* end);
  // Where the data of a stream begins, `pos` being right after "stream".
  std::size_t stream_data_start(std::size_t pos) const;
  // The data from `p` when `length` bytes from there are followed by "endstream".
  std::optional<SharedBytes> stream_data_by_length(std::size_t p, std::int64_t length,
                                                   std::size_t* end) const;

  // The object with number `num` per the cross-reference entries (memoised).
  const Object* object(std::uint32_t num);
  Result<Object> read_entry(std::uint32_t num, const XrefEntry& e, ObjectId* id);
  ObjectStreamData* object_stream(std::uint32_t num);
  Result<Object> object_from_stream(ObjectStreamData& stm, std::uint32_t num, std::uint32_t index);
  // Decodes within the load's size limits and at most `cap` bytes.
  Result<std::vector<std::uint8_t>> decode_limited(const Stream& s,
                                                   std::size_t cap = std::numeric_limits<std::size_t>::max());

  // Counts parsing work; false once the work allowed for this file is spent.
  bool charge(std::uint64_t units);
  std::uint64_t work_left() const;
  Error work_exceeded() const;

  Result<void> check_xref_offsets();
  Result<void> load_all(Graph& g);
  Result<void> setup_security();
  // A reference to a free or missing object is null from the load on.
  void null_dangling_references(Graph& g);
  // Replaces every reference inside `o` (at any depth) by a copy of its object.
  void inline_references(Object& o, int depth);
  bool should_decrypt(ObjectId id, const Object& o) const;
  Dictionary clean_trailer() const;

  std::shared_ptr<const void> owner_;
  std::string_view buf_;
  LoadOptions options_;
  std::size_t header_ = 0;  // offset of "%PDF-"
  std::string version_;

  XrefTable xref_;
  Dictionary trailer_;
  std::uint64_t startxref_ = 0;
  bool repaired_ = false;
  std::uint64_t declared_entries_ = 0;  // over every section of the chain, see Graph
  std::set<std::uint32_t> xref_stream_numbers_;

  // Parsed objects and the ids they were found under.
  std::unordered_map<std::uint32_t, std::pair<ObjectId, Object>> parsed_;
  std::set<std::uint32_t> failed_;
  std::vector<std::uint32_t> in_progress_;  // the lookups under way, innermost last
  std::unordered_map<std::uint32_t, std::unique_ptr<ObjectStreamData>> object_streams_;
  std::size_t decoded_total_ = 0;
  std::size_t object_stream_bytes_ = 0;  // decoded object streams, whose parsing is work too
  std::uint64_t work_ = 0;
  // Found by repair: objects the scan read directly, kept until load_all.
  std::map<std::uint32_t, std::pair<ObjectId, Object>> scanned_;
  std::optional<Error> fatal_;        // a limit hit deep inside a lookup
  std::vector<Preparsed> preparsed_;  // ascending by number

  NextFinder endstream_finder_{buf_, "endstream"};
  NextFinder endobj_finder_{buf_, "endobj"};

  std::unique_ptr<Decryptor> security_;
  std::optional<ObjectId> encrypt_id_;
  std::optional<Dictionary> encrypt_dict_;
};

// Keys that describe a cross-reference section rather than the document.
bool is_xref_only_key(std::string_view key);

}  // namespace pdfobj::detail
