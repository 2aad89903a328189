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
  auto content = velmora_xfdf::read_xfdf(text);
  if (!content) return std::unexpected(doc_error(content.error()));
  velmora_xfdf::ImportCounts counts;
  // A file that adds nothing (form data, kinds not re-created, pages the
  // document lacks) leaves the document as it was: no undo step, not changed.
  bool nothing_imported = false;
  auto committed =
      commit_mutation_saving(state, handle, false, [&](velmora_doc::Document& doc) -> SessionResult<void> {
        auto imported = velmora_xfdf::import(doc, content->annotations);
        if (!imported) return std::unexpected(doc_error(imported.error()));
        counts = *imported;
        if (counts.imported == 0) {
          nothing_imported = true;  // undoes the edit's stamp before anything is written
          return std::unexpected(SessionError::doc("nothing imported"));
        }
        return {};
      });
  // The field values of the file are not imported: they count as skipped.
  counts.skipped += content->field_values;
  if (!committed && nothing_imported) {
    std::filesystem::path working_path;
    {
      auto docs = state.docs.lock();
      auto doc = resolve_doc(*docs, handle);
      if (!doc) return std::unexpected(doc.error());
      working_path = (*doc)->working_path;
    }
    committed = opened_document(state, working_path, handle);
  }
  if (!committed) return std::unexpected(committed.error());
  return ImportXfdfDto{std::move(*committed), counts.imported, counts.skipped, counts.out_of_range};
}

}  // namespace velmora_session::xfdf
