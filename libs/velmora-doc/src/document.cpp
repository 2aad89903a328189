// Loading and the two saves. The saved graph and the saved bytes move forward
// together; the next incremental update is computed against them.

#include <pdfobj/pages.hpp>
#include <pdfobj/reader.hpp>
#include <pdfobj/writer.hpp>

#include "velmora_doc/document.hpp"

namespace velmora_doc {

DocResult<Document> Document::from_bytes(std::span<const std::uint8_t> bytes) {
  return from_shared(pdfobj::SharedBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
}

DocResult<Document> Document::from_shared(pdfobj::SharedBytes bytes) {
  // Stream data of the loaded graph refers into `bytes`, which are also the
  // base of the next update: the file is held once.
  auto graph = pdfobj::load_shared(bytes);
  if (!graph) return std::unexpected(DocError::load(std::move(graph.error())));
  Document doc;
  doc.saved_graph_ = std::move(*graph);
  doc.edited_graph_ = doc.saved_graph_;
  // Pages that viewers find in a damaged page tree are pages here too; the
  // mended tree goes out with the next save.
  pdfobj::mend_page_tree(doc.edited_graph_);
  doc.saved_bytes_ = std::move(bytes);
  return doc;
}

Document Document::from_graph(pdfobj::Graph graph) {
  Document doc;
  doc.saved_graph_ = graph;
  doc.edited_graph_ = std::move(graph);
  return doc;
}

DocResult<Document> Document::from_bytes(std::string_view bytes) {
  return from_bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

DocResult<pdfobj::SharedBytes> Document::save_incremental() {
  return save_incremental([](const pdfobj::SharedBytes& previous, std::span<const std::uint8_t> update) {
    std::vector<std::uint8_t> joined;
    joined.reserve(previous.size() + update.size());
    joined.assign(previous.span().begin(), previous.span().end());
    joined.insert(joined.end(), update.begin(), update.end());
    return pdfobj::SharedBytes(std::move(joined));
  });
}

DocResult<pdfobj::SharedBytes> Document::save_incremental(const JoinUpdate& join) {
  // On success the writer records the new file's facts (where its last
  // cross-reference section is) in the edited graph, so its copy is the right
  // base for the next update.
  auto update = pdfobj::save_incremental_update(saved_bytes_.span(), saved_graph_, edited_graph_);
  if (!update) return std::unexpected(DocError::write(std::move(update.error())));
  saved_bytes_ = join(saved_bytes_, *update);
  saved_graph_ = edited_graph_;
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
