// Object access on the edited graph.

#include <pdfobj/filters.hpp>

#include "internal.hpp"
#include "velmora_doc/document.hpp"

namespace velmora_doc {

using pdfobj::Object;

// The result points at the object held by the graph, not at a copy. Code that wants to change it
// copies first and stores the copy back, as dict_copy and its callers do.
DocResult<const Object*> Document::object(ObjectId id) const {
  auto found = edited_graph_.lookup(id);
  if (!found) return std::unexpected(DocError::load(std::move(found.error())));
  return *found;
}

DocResult<const pdfobj::Dictionary*> Document::dictionary(ObjectId id) const {
  auto o = object(id);
  if (!o) return std::unexpected(std::move(o.error()));
  if (const auto* d = (*o)->if_dict()) return d;
  return std::unexpected(DocError::not_a_dictionary(id));
}

DocResult<const pdfobj::Dictionary*> Document::dict_at(ObjectId id) const { return dictionary(id); }

// Unlike dictionary, this also accepts a stream and then gives the stream's own dictionary, for
// callers that need the entries whichever form the object takes.
DocResult<const pdfobj::Dictionary*> Document::dictionary_or_stream_dict(ObjectId id) const {
  auto o = object(id);
  if (!o) return std::unexpected(std::move(o.error()));
  if (const auto* d = (*o)->dict_or_stream_dict()) return d;
  return std::unexpected(DocError::not_a_dictionary(id));
}

DocResult<const pdfobj::Array*> Document::array_at(ObjectId id) const {
  auto o = object(id);
  if (!o) return std::unexpected(std::move(o.error()));
  if (const auto* a = (*o)->if_array()) return a;
  return std::unexpected(DocError::not_a_dictionary(id));
}

const Object& Document::resolve(const Object& o) const { return edited_graph_.resolve(o); }

ObjectId Document::add_object(Object o) { return edited_graph_.add(std::move(o)); }

// The graph's insert raises its highest number when `id` is above it, so a
// later add_object never lands on (and overwrites) this object.
void Document::replace_object(ObjectId id, Object o) { edited_graph_.insert(id, std::move(o)); }

// Returns the decoded bytes, with max_output handed to the decoder as its bound. A failed decode
// has two outcomes: a limit error goes back to the caller, while other decode errors fall back to
// the stored bytes. A successful result is therefore no proof that the filters were applied.
DocResult<std::vector<std::uint8_t>> Document::decoded_stream(ObjectId id, std::size_t max_output) const {
  auto o = object(id);
  if (!o) return std::unexpected(std::move(o.error()));
  const auto* stream = (*o)->if_stream();
  if (!stream) return std::unexpected(DocError::not_a_dictionary(id));
  auto decoded = pdfobj::decode_stream(stream->dict, stream->data.span(), max_output);
  if (decoded) return std::move(*decoded);
  // Limit errors must be told apart here, or output that grew too large would come back as the
  // still encoded bytes, looking like a success.
  if (decoded.error().kind == pdfobj::ErrorKind::Limit)
    return std::unexpected(DocError::load(decoded.error()));
  return std::vector<std::uint8_t>(stream->data.span().begin(), stream->data.span().end());
}

}  // namespace velmora_doc
