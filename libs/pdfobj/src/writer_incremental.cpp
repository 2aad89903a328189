// Appending one update section to the previous bytes of a file.
#include <algorithm>

#include <fmt/format.h>

#include "loader.hpp"
#include "pdfobj/writer.hpp"
#include "serialize.hpp"

namespace pdfobj {

// The delegated constructor does not read the bytes, so it can be given an empty span. The vector
// has to be moved into owned_ before previous_ is pointed at it, or the view would refer to the
// parameter.
IncrementalWriter::IncrementalWriter(std::vector<std::uint8_t> previous_bytes, const Graph& previous)
    : IncrementalWriter(std::span<const std::uint8_t>(), previous) {
  owned_ = std::move(previous_bytes);
  previous_ = owned_;
}

// Only a view of the bytes is kept here, so the caller has to keep them alive and unchanged until
// the update is written.
IncrementalWriter::IncrementalWriter(std::span<const std::uint8_t> previous_bytes, const Graph& previous)
    : previous_(previous_bytes),
      highest_(previous.highest_number()),
      header_offset_(previous.header_offset()),
      encrypted_(previous.encryption().has_value()) {
  // Keys that describe the old cross-reference section do not carry over, and Size is worked out
  // anew in write_update.
  for (const auto& [key, value] : previous.trailer()) {
    if (detail::is_xref_only_key(key) || key == "Size") continue;
    trailer_.append_new(key, value);
  }
  if (auto size = previous.trailer().get_int("Size")) old_size_ = *size;
  if (previous.repaired()) {
    // Chaining onto unusable cross-reference data would leave every reader to
    // repair the file again: the update restates the whole previous graph.
    for (auto [id, object] : previous) set_object(id, object);
  } else if (previous.last_xref_offset() != 0) {
    trailer_.set("Prev", Object(static_cast<Integer>(previous.last_xref_offset())));
  }
}

// A later call for the same id replaces the earlier object. Raising highest_ here keeps Size above
// every number written.
void IncrementalWriter::set_object(ObjectId id, Object object) {
  highest_ = std::max(highest_, id.num);
  objects_.insert_or_assign(id, std::move(object));
}

void IncrementalWriter::set_trailer(std::string_view key, Object value) {
  trailer_.set(key, std::move(value));
}

// Success uses up the writer: owned bytes are moved into the result and the view is cleared. After
// a failure the previous bytes are still in place.
Result<std::vector<std::uint8_t>> IncrementalWriter::write() {
  // The update is written on its own, then joined to the previous bytes with
  // a single copy of them (none when they were handed over).
  auto update = write_update();
  if (!update) return update;
  std::vector<std::uint8_t> out;
  if (!owned_.empty() && previous_.data() == owned_.data()) {
    out = std::move(owned_);
  } else {
    out.reserve(previous_.size() + update->size());
    out.assign(previous_.begin(), previous_.end());
  }
  previous_ = {};
  out.insert(out.end(), update->begin(), update->end());
  return out;
}

// The offsets inside assume that the update directly follows the previous bytes, so it must be
// appended to exactly those.
Result<std::vector<std::uint8_t>> IncrementalWriter::write_update() {
  if (encrypted_)
    return std::unexpected(
        Error::encrypted("cannot append an update to an encrypted file; write the whole file instead"));
  std::size_t estimate = 256 + 20 * objects_.size();
  for (const auto& [id, object] : objects_) estimate += detail::estimate_size(object) + 32;
  std::vector<std::uint8_t> update;
  update.reserve(estimate);
  // The first object has to start on a line of its own. The added newline belongs to the update
  // and is counted: after 1000 bytes without a final newline, the first object is at 1001.
  if (previous_.empty() || previous_.back() != '\n') detail::put_text(update, "\n");
  const std::uint64_t base = previous_.size();

  std::vector<std::pair<ObjectId, std::uint64_t>> offsets;
  offsets.reserve(objects_.size());
  for (const auto& [id, object] : objects_) {
    if (id.num == 0) return std::unexpected(Error::write("object number 0 cannot be written"));
    // Comparing with the last entry is enough because objects_ is walked in order of number, which
    // put_xref_table needs as well.
    if (!offsets.empty() && offsets.back().first.num == id.num)
      return std::unexpected(
          Error::write(fmt::format("object number {} is given under two generations", id.num)));
    offsets.emplace_back(id, base + update.size());
    if (auto r = detail::put_indirect(update, id, object); !r) return std::unexpected(r.error());
  }
  std::uint64_t xref_at = base + update.size();
  // The first test keeps the unsigned subtraction from wrapping. The table comes after all the
  // objects, so if its offset fits ten digits, theirs do too.
  if (xref_at < header_offset_ || xref_at - header_offset_ > 9'999'999'999ULL)
    return std::unexpected(Error::write("the file is too large for a cross-reference table"));
  detail::put_xref_table(update, offsets, header_offset_, false);

  Dictionary trailer = trailer_;
  // Size may grow but not shrink: with an old size of 50 and a highest number of 60 it becomes 61,
  // and a Size set by the caller counts only if it is larger.
  std::int64_t size = std::max<std::int64_t>(old_size_, static_cast<std::int64_t>(highest_) + 1);
  if (auto given = trailer.get_int("Size")) size = std::max(size, *given);
  trailer.set("Size", Object(size));
  detail::put_text(update, "trailer\n");
  if (auto r = detail::put_dictionary(update, trailer, nullptr); !r) return std::unexpected(r.error());
  detail::put_text(update, "\nstartxref\n");
  // Readers count offsets from the file header, so bytes in front of it are taken off. The value
  // is kept for save_changes to record in the graph.
  xref_offset_ = xref_at - header_offset_;
  detail::put_integer(update, static_cast<std::int64_t>(xref_offset_));
  detail::put_text(update, "\n%%EOF\n");
  return update;
}

namespace {

// Writes the update of `edited` over `saved`, whole file or update alone.
Result<std::vector<std::uint8_t>> save_changes(std::span<const std::uint8_t> previous_bytes,
                                               const Graph& saved, Graph& edited, bool update_only) {
  IncrementalWriter writer(previous_bytes, saved);
  // For a repaired file the constructor has already queued every object of `saved`; the edited
  // versions replace those with the same id.
  for (ObjectId id : changed_objects(edited, saved)) writer.set_object(id, *edited.find(id));
  if (const Object* info = edited.trailer().get("Info")) writer.set_trailer("Info", *info);
  // A catalog found or made in place of the one the trailer named.
  if (const Object* root = edited.trailer().get("Root");
      root && !(saved.trailer().get("Root") && *saved.trailer().get("Root") == *root))
    writer.set_trailer("Root", *root);
  auto out = update_only ? writer.write_update() : writer.write();
  if (!out) return out;
  // Reached only after a successful write. `edited` now describes the file with this update in it,
  // so the next update can name this section as its Prev.
  edited.set_last_xref_offset(writer.xref_offset());
  edited.set_header_offset(saved.header_offset());
  edited.set_repaired(false);
  // A repaired previous graph is restated whole, without Prev.
  edited.set_declared_xref_entries((saved.repaired() ? 0 : saved.declared_xref_entries()) +
                                   writer.objects().size() + 1);
  edited.set_highest_number(std::max(edited.highest_number(), writer.highest_number()));
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> save_incremental(std::span<const std::uint8_t> previous_bytes,
                                                   const Graph& saved, Graph& edited) {
  return save_changes(previous_bytes, saved, edited, false);
}

// Gives only the bytes to append, while `edited` is updated as if they had already been added to
// the file.
Result<std::vector<std::uint8_t>> save_incremental_update(std::span<const std::uint8_t> previous_bytes,
                                                          const Graph& saved, Graph& edited) {
  return save_changes(previous_bytes, saved, edited, true);
}

}  // namespace pdfobj
