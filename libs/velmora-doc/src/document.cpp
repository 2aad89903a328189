// Loading and the two saves. The saved graph and the saved bytes move forward
// together; the next incremental update is computed against them.

#include <pdfobj/reader.hpp>
#include <pdfobj/writer.hpp>

#include "velmora_doc/document.hpp"

namespace velmora_doc {

DocResult<Document> Document::from_bytes(std::span<const std::uint8_t> bytes) {
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  // Stream data of the loaded graph refers into `owner`, which is also the base
  // of the next update: the file is held once.
  auto graph = pdfobj::load(owner);
  if (!graph) return std::unexpected(DocError::load(std::move(graph.error())));
  Document doc;
  doc.edited_graph_ = std::move(*graph);
  doc.saved_graph_ = doc.edited_graph_;
  doc.saved_bytes_ = pdfobj::SharedBytes(owner, owner->data(), owner->size());
  return doc;
}

DocResult<Document> Document::from_bytes(std::string_view bytes) {
  return from_bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

DocResult<pdfobj::SharedBytes> Document::save_incremental() {
  // On success the writer records the new file's facts (where its last
  // cross-reference section is) in the edited graph, so its copy is the right
  // base for the next update.
  auto out = pdfobj::save_incremental(saved_bytes_.span(), saved_graph_, edited_graph_);
  if (!out) return std::unexpected(DocError::write(std::move(out.error())));
  saved_graph_ = edited_graph_;
  saved_bytes_ = pdfobj::SharedBytes(std::move(*out));
  return saved_bytes_;
}

DocResult<pdfobj::SharedBytes> Document::save_full() {
  edited_graph_.prune();
  auto out = pdfobj::save_full(edited_graph_);
  if (!out) return std::unexpected(DocError::write(std::move(out.error())));
  // The file just written ends at its highest remaining object; an update on
  // top of it must not claim the size the file had before pruning.
  std::uint32_t last = 0;
  for (auto [id, object] : edited_graph_) last = id.num;
  edited_graph_.set_highest_number(last);
  edited_graph_.trailer().set("Size", pdfobj::Object(static_cast<std::int64_t>(last) + 1));
  saved_graph_ = edited_graph_;
  saved_bytes_ = pdfobj::SharedBytes(std::move(*out));
  return saved_bytes_;
}

}  // namespace velmora_doc
