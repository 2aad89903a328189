#pragma once
// Writing PDF: single objects, whole graphs, and incremental updates.
//
// Numbers: integers in decimal; reals in the shortest single-precision
// decimal form that reads back as the same real, never with an exponent ("0.5",
// "12." for a whole-valued real, so it stays a real). A non-finite real fails
// the write. Literal strings escape parentheses, backslash, CR and the other
// control bytes; names escape delimiters, '#' and bytes outside 0x21..0x7E.
// A stream's Length is written direct and equal to its data.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pdfobj/error.hpp>
#include <pdfobj/graph.hpp>
#include <pdfobj/object.hpp>

namespace pdfobj {

// Appends the PDF text of `o` to `out`.
Result<void> write_object(std::vector<std::uint8_t>& out, const Object& o);
// The PDF text of `o` (handy in tests and for small objects).
Result<std::string> to_pdf_text(const Object& o);

// The whole graph as a new file, its page tree first mended as
// mend_page_tree does (pages.hpp): header with the graph's version, every
// object in id order, one classic cross-reference table, the trailer (without
// cross-reference-stream keys and Prev) with Size set. On success `graph`
// records the facts of the new file (its cross-reference offset, its Size and
// highest object number; no longer repaired; a decrypted graph no longer
// counts as encrypted), so that the next incremental update chains onto it.
Result<std::vector<std::uint8_t>> save_full(Graph& graph);

// Appends one update section to the bytes a graph was read from or last
// written as. The previous bytes stay unchanged; the update holds the objects
// given, a cross-reference table listing them (and object 0), a trailer that
// starts from the previous graph's trailer with Prev pointing at the previous
// cross-reference section and Size = max(old Size, highest number + 1), then
// startxref and %%EOF. A line feed is written first when the previous bytes
// do not end with one.
//
// When the previous graph was repaired (its cross-reference data was
// unusable) the update instead carries every object of the previous graph
// and a complete table without Prev, so the result is a sound file.
class IncrementalWriter {
 public:
  // Takes over the previous bytes and appends to them.
  IncrementalWriter(std::vector<std::uint8_t> previous_bytes, const Graph& previous);
  // Reads the previous bytes at write(); they must stay alive until then.
  IncrementalWriter(std::span<const std::uint8_t> previous_bytes, const Graph& previous);

  // Adds or replaces an object of the update.
  void set_object(ObjectId id, Object object);
  // Sets a trailer entry of the update.
  void set_trailer(std::string_view key, Object value);
  // Highest object number the update's trailer accounts for.
  std::uint32_t highest_number() const { return highest_; }
  const std::map<ObjectId, Object>& objects() const { return objects_; }

  // The previous bytes followed by the update (the writer is spent after).
  // Refuses a previous revision that is encrypted (ErrorKind::Encrypted);
  // fails on an unwritable value.
  Result<std::vector<std::uint8_t>> write();
  // The update alone, the bytes to append to the previous ones (the writer is
  // spent after); fails as write() does.
  Result<std::vector<std::uint8_t>> write_update();
  // After write(): where the update's cross-reference section starts, as
  // startxref gives it.
  std::uint64_t xref_offset() const { return xref_offset_; }

 private:
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> previous_;
  Dictionary trailer_;
  std::map<ObjectId, Object> objects_;
  std::uint32_t highest_ = 0;
  std::int64_t old_size_ = 0;
  std::uint64_t header_offset_ = 0;
  std::uint64_t xref_offset_ = 0;
  bool encrypted_ = false;
};

// The usual incremental save: every object of `edited` that `saved` lacks or
// holds not deep-equal is written (the previous bytes are copied once, into
// the result); the Info entry of `edited`'s trailer is
// carried into the update. `previous_bytes` are the bytes `saved` was read
// from or written as. On success `edited` records the facts of the new file
// (as save_full does), so a copy of it is the right base for the next update.
Result<std::vector<std::uint8_t>> save_incremental(std::span<const std::uint8_t> previous_bytes,
                                                   const Graph& saved, Graph& edited);
// As save_incremental, answering only the update: the bytes that, appended to
// `previous_bytes`, make the new file.
Result<std::vector<std::uint8_t>> save_incremental_update(std::span<const std::uint8_t> previous_bytes,
                                                          const Graph& saved, Graph& edited);

}  // namespace pdfobj
