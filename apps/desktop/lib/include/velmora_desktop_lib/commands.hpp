#pragma once
// Registration of the commands, one function per feature module. Each row
// takes its name, argument keys and mode from the command manifest
// (apps/desktop/commands.json, see command_manifest.hpp).

#include "velmora_desktop_lib/dispatcher.hpp"

namespace velmora_desktop_lib {

/// open_document, save_document, save_document_as, close_document, undo_cmd,
/// redo_cmd, list_open_documents_cmd and close_window.
void register_document_commands(Dispatcher& dispatcher);

/// search_document_cmd.
void register_search_commands(Dispatcher& dispatcher);

/// document_properties_cmd, set_document_properties_cmd and document_outline_cmd.
void register_properties_commands(Dispatcher& dispatcher);

/// The page commands: move, insert and reorder pages, rotate, delete, crop and duplicate a selection of
/// pages, extract, merge and split.
void register_page_commands(Dispatcher& dispatcher);

/// list_text_runs_cmd, list_paragraphs_cmd, list_image_placements_cmd, edit_text_run_cmd,
/// edit_paragraph_cmd, move_text_run_cmd and move_image_cmd.
void register_textedit_commands(Dispatcher& dispatcher);

/// list_page_annotations, add_annotation_cmd, delete_annotation_cmd,
/// text_selection_quads_cmd, select_text_cmd and remove_markup_cmd.
void register_annotation_commands(Dispatcher& dispatcher);
/// number_pages_cmd and apply_watermark_cmd.
void register_stamp_commands(Dispatcher& dispatcher);
/// The exports (DOCX, XLSX, Markdown, text, page images), PDF from pictures,
/// document_table_count_cmd and document_has_text_cmd.
void register_convert_commands(Dispatcher& dispatcher);
/// scan_for_redaction_cmd, redact_areas_cmd and redact_page_cmd.
void register_redact_commands(Dispatcher& dispatcher);

/// list_form_fields_cmd, fill_form_fields_cmd, create_form_field_cmd,
/// update_form_field_cmd, form_field_style_cmd and flatten_document_cmd.
void register_form_commands(Dispatcher& dispatcher);

/// add_image_signature_cmd, add_vector_signature_cmd, outline_typed_signature_cmd,
/// list_signatures_cmd, export_xfdf_cmd and import_xfdf_cmd.
void register_signature_commands(Dispatcher& dispatcher);

/// ocr_page_sizes_cmd, ocr_add_text_layer_cmd and ocr_document_cmd.
void register_ocr_commands(Dispatcher& dispatcher);

/// compare_documents_cmd.
void register_compare_commands(Dispatcher& dispatcher);
/// image_survey_cmd and compress_document_cmd.
void register_compress_commands(Dispatcher& dispatcher);
/// encrypt_document_cmd.
void register_encrypt_commands(Dispatcher& dispatcher);

/// Every command the program serves.
/// load_flows_cmd, save_flows_cmd, run_flow_cmd and cancel_flow_cmd.
void register_flow_commands(Dispatcher& dispatcher);

void register_all_commands(Dispatcher& dispatcher);

}  // namespace velmora_desktop_lib
