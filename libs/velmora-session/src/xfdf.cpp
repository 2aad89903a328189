#include "velmora_session/xfdf.hpp"

#include <velmora_utf/utf.hpp>
#include <velmora_xfdf/xfdf.hpp>

namespace velmora_session::xfdf {

SessionResult<ExportXfdf> export_xfdf_impl(SessionState& state, Handle handle) {
  std::optional<std::string> file_name;
  std::vector<velmora_xfdf::XfdfAnnotation> records;
  {
    auto docs = state.docs.lock();
    auto doc = resolve_doc(*docs, handle);
    if (!doc) return std::unexpected(doc.error());
    const auto name = (*doc)->user_path.filename();
    if (!name.empty()) file_name = velmora_utf::utf8_lossy(name.native());
    auto extracted = velmora_xfdf::extract((*doc)->doc);
    if (!extracted) return std::unexpected(doc_error(extracted.error()));
    records = std::move(*extracted);
  }
  auto text = velmora_xfdf::to_xfdf(records, file_name);
  if (!text) return std::unexpected(doc_error(text.error()));
  return ExportXfdf{std::move(*text), records.size()};
}

SessionResult<ImportXfdfDto> import_xfdf_impl(SessionState& state, Handle handle, std::string_view text) {
  auto records = velmora_xfdf::from_xfdf(text);
  if (!records) return std::unexpected(doc_error(records.error()));
  velmora_xfdf::ImportCounts counts;
  auto committed =
      commit_mutation_saving(state, handle, false, [&](velmora_doc::Document& doc) -> SessionResult<void> {
        auto imported = velmora_xfdf::import(doc, *records);
        if (!imported) return std::unexpected(doc_error(imported.error()));
        counts = *imported;
        return {};
      });
  if (!committed) return std::unexpected(committed.error());
  return ImportXfdfDto{std::move(*committed), counts.imported, counts.skipped, counts.out_of_range};
}

}  // namespace velmora_session::xfdf
