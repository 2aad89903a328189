// Conversions of the open document into other files (DOCX, XLSX, Markdown,
// plain text, page images), a new PDF made from pictures, and the two
// questions the page asks before a text export. Every file is written to a
// temporary sibling first and renamed over the target, so a failed export
// never leaves a half-written file.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <velmora_convert/markdown.hpp>
#include <velmora_session/atomic_file.hpp>
#include <velmora_session/conversion.hpp>
#include <velmora_session/markdown.hpp>
#include <velmora_session/session.hpp>
#include <velmora_utf/utf.hpp>

#include <velmora_session/convert.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib {
namespace {

using velmora_session::convert::ImagePageSize;
using velmora_session::convert::PageImageFormat;
using velmora_session::convert::SheetsBy;

// Serves both the DOCX and the XLSX export. The DOCX export does not look at sheets_by; the XLSX
// export takes an absent value as one by tables.
struct ExportDocumentRequest {
  std::uint64_t handle = 0;
  std::string output_path;
  std::optional<SheetsBy> sheets_by;
};
// The defaults apply to values built in code. The shared record rules let only optional fields be
// absent, so a JSON request has to name both the format and the dpi.
struct PageImageOptions {
  PageImageFormat format = PageImageFormat::Png;
  std::uint32_t dpi = 150;
};
struct ExportPageImagesRequest {
  std::uint64_t handle = 0;
  std::string folder;
  std::string stem;
  PageImageOptions options;
};
// The pictures are read and handed to the converter in the order of image_paths. Of these fields
// only the margin may be left out of the JSON; the page size must be given despite its default
// here.
struct CreatePdfFromImagesRequest {
  std::vector<std::string> image_paths;
  std::string output_path;
  ImagePageSize page_size = ImagePageSize::A4;
  std::optional<float> margin;
};
// Shared by the plain text and the Markdown export, which differ only in where their text comes
// from.
struct ExportMarkdownRequest {
  std::uint64_t handle = 0;
  std::string output_path;
  // Into the remembered notes folder: an existing note of the same name is
  // kept and the export takes the next free name.
  std::optional<bool> keep_existing;
};
// An empty path is a successful answer meaning that no file was written; the XLSX export gives it
// when the converter has nothing to put in a workbook.
struct ExportDocumentResult {
  std::optional<std::string> path;
};
// The folder is the one requested, and files equals the document's page count, since each page
// yields one image.
struct ExportPageImagesResult {
  std::string folder;
  std::uint64_t files = 0;
};
// The path can differ from the requested one when existing files are kept. A count of 0 means that
// no file was written, and the path is then just the requested one.
struct ExportMarkdownResult {
  std::string path;
  std::uint64_t characters = 0;
};

}  // namespace
}  // namespace velmora_desktop_lib

namespace vd = velmora_desktop_lib;

// These names are the JSON spelling of each value, shared with whoever sends the request, so
// renaming one here changes which requests are understood.
template <>
struct velmora_json::EnumNames<vd::SheetsBy> {
  static constexpr std::string_view type = "enum SheetsBy";
  // The array length is written out by hand and must grow with the list: too small a number does
  // not compile, and too large a one leaves extra entries with an empty name.
  static constexpr std::array<std::pair<std::string_view, vd::SheetsBy>, 2> values{
      {{"tables", vd::SheetsBy::Tables}, {"pages", vd::SheetsBy::Pages}}};
};
template <>
struct velmora_json::EnumNames<vd::PageImageFormat> {
  static constexpr std::string_view type = "enum PageImageFormat";
  static constexpr std::array<std::pair<std::string_view, vd::PageImageFormat>, 2> values{
      {{"png", vd::PageImageFormat::Png}, {"jpeg", vd::PageImageFormat::Jpeg}}};
};
template <>
struct velmora_json::EnumNames<vd::ImagePageSize> {
  static constexpr std::string_view type = "enum ImagePageSize";
  static constexpr std::array<std::pair<std::string_view, vd::ImagePageSize>, 3> values{
      {{"image", vd::ImagePageSize::Image},
       {"a4", vd::ImagePageSize::A4},
       {"letter", vd::ImagePageSize::Letter}}};
};

// The record macros tie each JSON key to a member. Keys are camelCase while members are not, and
// the member's type decides whether a key may be missing: sheetsBy may, handle and outputPath may
// not.
VELMORA_JSON_RECORD(vd::ExportDocumentRequest, "ExportDocumentRequest",
                    velmora_json::field("handle", &vd::ExportDocumentRequest::handle),
                    velmora_json::field("outputPath", &vd::ExportDocumentRequest::output_path),
                    velmora_json::field("sheetsBy", &vd::ExportDocumentRequest::sheets_by))
VELMORA_JSON_RECORD(vd::PageImageOptions, "PageImageOptions",
                    velmora_json::field("format", &vd::PageImageOptions::format),
                    velmora_json::field("dpi", &vd::PageImageOptions::dpi))
VELMORA_JSON_RECORD(vd::ExportPageImagesRequest, "ExportPageImagesRequest",
                    velmora_json::field("handle", &vd::ExportPageImagesRequest::handle),
                    velmora_json::field("folder", &vd::ExportPageImagesRequest::folder),
                    velmora_json::field("stem", &vd::ExportPageImagesRequest::stem),
                    velmora_json::field("options", &vd::ExportPageImagesRequest::options))
VELMORA_JSON_RECORD(vd::CreatePdfFromImagesRequest, "CreatePdfFromImagesRequest",
                    velmora_json::field("imagePaths", &vd::CreatePdfFromImagesRequest::image_paths),
                    velmora_json::field("outputPath", &vd::CreatePdfFromImagesRequest::output_path),
                    velmora_json::field("pageSize", &vd::CreatePdfFromImagesRequest::page_size),
                    velmora_json::field("margin", &vd::CreatePdfFromImagesRequest::margin))
VELMORA_JSON_RECORD(vd::ExportMarkdownRequest, "ExportMarkdownRequest",
                    velmora_json::field("handle", &vd::ExportMarkdownRequest::handle),
                    velmora_json::field("outputPath", &vd::ExportMarkdownRequest::output_path),
                    velmora_json::field("keepExisting", &vd::ExportMarkdownRequest::keep_existing))
VELMORA_JSON_RECORD(vd::ExportDocumentResult, "ExportDocumentResult",
                    velmora_json::field("path", &vd::ExportDocumentResult::path))
VELMORA_JSON_RECORD(vd::ExportPageImagesResult, "ExportPageImagesResult",
                    velmora_json::field("folder", &vd::ExportPageImagesResult::folder),
                    velmora_json::field("files", &vd::ExportPageImagesResult::files))
VELMORA_JSON_RECORD(vd::ExportMarkdownResult, "ExportMarkdownResult",
                    velmora_json::field("path", &vd::ExportMarkdownResult::path),
                    velmora_json::field("characters", &vd::ExportMarkdownResult::characters))

namespace velmora_desktop_lib {
namespace {

using velmora_session::SessionError;
using velmora_session::SessionResult;
using velmora_session::SessionState;

// The user's chosen file, replaced whole through a temporary sibling.
SessionResult<void> write_output(const std::string& path, std::span<const std::uint8_t> bytes) {
  using velmora_session::FileMode;
  // Uses the same options as the replacing branch of export_text_impl, so an existing target is
  // treated alike by every export that overwrites. Keep the two in step.
  auto done = velmora_session::replace_file(
      path, velmora_session::short_temp_name(), bytes,
      velmora_session::ReplaceOptions{
          .mode = FileMode::KeepTarget, .sync = true, .follow_target_link = true});
  if (!done) return std::unexpected(SessionError::io(done.error()));
  return {};
}

// The number of characters decoding `text` gives, counted without holding
// them: a long document's text would otherwise take four times its size again.
std::uint64_t character_count(std::string_view text) {
  std::uint64_t count = 0;
  // Steps by the decoded length, not by one byte: "aé" in UTF-8 takes 3 bytes, the steps are 1 and
  // 2, and the count is 2. The loop relies on each decoded length being at least 1, or it would
  // not end.
  for (std::size_t i = 0; i < text.size(); ++count) i += velmora_utf::decode_next(text.substr(i)).length;
  return count;
}

// One plain file name from the page's stem: its last component, never "." or
// "..", so every image stays inside the chosen folder.
std::string plain_stem(std::string_view stem) {
  // Both separators count on every platform, so "C:\out\report" and "out/report" both give
  // "report".
  const std::size_t slash = stem.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? stem : stem.substr(slash + 1));
  // A stem ending in a separator, such as "notes/", leaves an empty name, and "a/.." leaves "..";
  // both become "document".
  if (name.empty() || name == "." || name == "..") name = "document";
  return name;
}

// The answer's path is always set on success, unlike that of the XLSX export.
SessionResult<ExportDocumentResult> export_docx_impl(SessionState& state,
                                                     const ExportDocumentRequest& request) {
  // The whole file is built in memory before the target is touched, so a failed conversion leaves
  // an existing file as it was.
  auto bytes = velmora_session::convert::export_docx(state.engine(), request.handle);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto written = write_output(request.output_path, *bytes); !written)
    return std::unexpected(written.error());
  return ExportDocumentResult{request.output_path};
}

SessionResult<ExportDocumentResult> export_xlsx_impl(SessionState& state,
                                                     const ExportDocumentRequest& request) {
  auto bytes = velmora_session::convert::export_xlsx(state.engine(), request.handle,
                                                     request.sheets_by.value_or(SheetsBy::Tables));
  if (!bytes) return std::unexpected(bytes.error());
  // Two layers are unwrapped here: the outer result says whether the conversion failed, the inner
  // optional whether there is anything to write. An empty inner value ends in success with no path
  // and leaves the target alone.
  if (!*bytes) return ExportDocumentResult{};
  if (auto written = write_output(request.output_path, **bytes); !written)
    return std::unexpected(written.error());
  return ExportDocumentResult{request.output_path};
}

// The bytes the engine's document of `handle` was opened from; none for a
// handle that is not open, whose reading then fails in the engine.
std::optional<velmora_session::Snapshot> engine_bytes(SessionState& state, std::uint64_t handle) {
  // The lock is held until this function returns, so the document's entry cannot change while its
  // snapshot is taken.
  auto docs = state.docs.lock();
  auto doc = velmora_session::resolve_doc(*docs, handle);
  if (!doc) return std::nullopt;
  return (*doc)->held.current();
}

// Hands the text to be exported to its sink, whole or in pieces.
using TextSource = std::function<SessionResult<void>(const velmora_session::markdown::TextSink&)>;

// Writes the text as it comes into a temporary file beside the target, which
// takes the target's place only when the whole text is in: a failure midway
// leaves no file and the old one as it was. The file is started at the first
// piece that is not blank, so a text of white space only writes nothing; the
// pieces before it, white space alone, wait in memory.
SessionResult<ExportMarkdownResult> export_text_impl(const ExportMarkdownRequest& request,
                                                     const TextSource& source) {
  using velmora_session::StreamedFile;
  // Absent means false: the export replaces the target.
  const bool keep_existing = request.keep_existing.value_or(false);
  // Doubles as the record of whether any visible text has arrived; it stays empty as long as all
  // pieces are blank.
  std::optional<StreamedFile> file;
  std::string blank_start;
  std::uint64_t characters = 0;
  // The sink borrows the locals above by reference, so a source may call it only while this
  // function runs and must not keep it.
  auto write = [&](std::string_view piece) -> SessionResult<void> {
    if (!file) {
      // For the pieces "\n", "  " and "Hi", the first two wait here; the third starts the file,
      // which receives "\n  " and then "Hi", with 5 characters counted.
      if (velmora_convert::markdown::is_blank(piece)) {
        blank_start += piece;
        characters += character_count(piece);
        return {};
      }
      using velmora_session::FileMode;
      // The choice made here has to match the one at the end: begin_new is paired with
      // create_under_free_name, and begin with replace_target.
      auto begun =
          keep_existing
              ? StreamedFile::begin_new(request.output_path, velmora_session::short_temp_name(), true)
              : StreamedFile::begin(
                    request.output_path, velmora_session::short_temp_name(),
                    velmora_session::ReplaceOptions{
                        .mode = FileMode::KeepTarget, .sync = true, .follow_target_link = true});
      if (!begun) return std::unexpected(SessionError::io(begun.error()));
      file.emplace(std::move(*begun));
      // The waiting white space goes in before the current piece to keep the text's order. The
      // exchange empties the buffer as it is handed over.
      if (auto written = file->write(std::exchange(blank_start, {})); !written)
        return std::unexpected(SessionError::io(written.error()));
    }
    if (auto written = file->write(piece); !written)
      return std::unexpected(SessionError::io(written.error()));
    // Counting piece by piece gives the same total as counting the whole text, provided that no
    // piece ends in the middle of a character.
    characters += character_count(piece);
    return {};
  };
  // An error from the sink comes back through the source as well, so this one check covers both
  // reading and writing. Placing the file must stay behind it.
  if (auto read = source(write); !read) return std::unexpected(read.error());
  ExportMarkdownResult result{request.output_path, 0};
  // For a blank text such as "  \n" the answer holds the requested path and 0 characters, not 3,
  // because the running count is copied into the result only after a file is placed.
  if (!file) return result;
  if (keep_existing) {
    auto placed = file->create_under_free_name();
    if (!placed) return std::unexpected(SessionError::io(placed.error()));
    // The name actually taken is known only now, so the requested path is replaced in the answer.
    result.path = placed->string();
  } else if (auto replaced = file->replace_target(); !replaced) {
    return std::unexpected(SessionError::io(replaced.error()));
  }
  result.characters = characters;
  return result;
}

// Renders and writes one page at a time, so only one page's image is held in memory however long
// the document is.
SessionResult<ExportPageImagesResult> export_page_images_impl(SessionState& state,
                                                              const ExportPageImagesRequest& request) {
  // The count is needed before the first page, since page_image_name takes the total as well as
  // the page index.
  const auto count = state.engine().page_count(request.handle);
  if (!count) return std::unexpected(velmora_session::to_session_error(count.error()));
  const std::string stem = plain_stem(request.stem);
  // Page indexes start at 0. The first failure ends the export, and the images of earlier pages
  // stay in the folder: if page 3 fails, those of pages 0 to 2 are already written.
  for (std::uint32_t page = 0; page < *count; ++page) {
    auto image = velmora_session::convert::page_image(state.engine(), request.handle, page,
                                                      request.options.dpi, request.options.format);
    if (!image) return std::unexpected(image.error());
    const std::string name =
        velmora_session::convert::page_image_name(stem, page, *count, request.options.format);
    // An image of the same name that is already there is kept and the new one takes a free name,
    // so exporting twice into one folder adds files.
    auto written = velmora_session::create_under_free_name(request.folder, name, *image, false);
    // The failure names the file it could not write ("…/report-1.png: No such file or directory").
    if (!written)
      return std::unexpected(
          SessionError::file_io(std::filesystem::path(request.folder) / name, written.error()));
  }
  return ExportPageImagesResult{request.folder, *count};
}

SessionResult<velmora_session::OpenedDocumentInfo> create_pdf_from_images_impl(
    SessionState& state, const CreatePdfFromImagesRequest& request) {
  // All pictures are read before anything is written, so one unreadable file ends the command with
  // the target untouched. Their bytes are all in memory at once.
  std::vector<std::vector<std::uint8_t>> pictures;
  for (const std::string& path : request.image_paths) {
    auto bytes = velmora_session::read_whole_file(path);
    if (!bytes) return std::unexpected(SessionError::io(bytes.error()));
    pictures.push_back(std::move(*bytes));
  }
  // Only an absent margin becomes 36; an explicit 0 is passed on as 0.
  auto pdf =
      velmora_session::convert::images_to_pdf(pictures, request.page_size, request.margin.value_or(36.0f));
  if (!pdf) return std::unexpected(pdf.error());
  // The PDF is built by now, so the pictures' bytes are released before the file is written and
  // opened.
  pictures.clear();
  if (auto written = write_output(request.output_path, *pdf); !written)
    return std::unexpected(written.error());
  // The new file is opened from disk like any other document, without a password, and the answer
  // describes that open document. If opening fails, the written PDF stays where it is.
  return velmora_session::open_document_with_password_impl(state, request.output_path, std::nullopt);
}

// Lays out the whole document just to count its tables, so the cost grows with the document even
// when the answer is 0.
SessionResult<std::uint64_t> table_count_impl(SessionState& state, std::uint64_t handle) {
  // Pictures play no part in the count, so the layout is asked to leave them out.
  auto laid = velmora_session::convert::layout_of(state.engine(), handle,
                                                  velmora_session::convert::LayoutPictures::LeftOut);
  if (!laid) return std::unexpected(laid.error());
  std::uint64_t count = 0;
  for (const auto& page : laid->pages) {
    // Each test adds 1 for a table and 0 for any other block: pages with two, none and one table
    // give 3.
    for (const auto& block : page.blocks)
      count += std::holds_alternative<velmora_convert::layout::Table>(block);
  }
  return count;
}

}  // namespace

// The two text exports pass export_text_impl a source that captures by reference; that works
// because the source is called before export_text_impl returns.
void register_convert_commands(Dispatcher& dispatcher) {
  add_commands(
      dispatcher,
      {
          row<manifest::export_docx_cmd>([](AppContext& app, const ExportDocumentRequest& request) {
            return session_reply(export_docx_impl(*app.session, request));
          }),
          row<manifest::export_xlsx_cmd>([](AppContext& app, const ExportDocumentRequest& request) {
            return session_reply(export_xlsx_impl(*app.session, request));
          }),
          row<manifest::export_text_cmd>([](AppContext& app, const ExportMarkdownRequest& request) {
            return session_reply(
                export_text_impl(request, [&](const velmora_session::markdown::TextSink& sink) {
                  // Passes the sink straight on, so the text can be written as it is produced. For
                  // a handle that is not open, engine_bytes gives none and the failure comes from
                  // the engine's own reading.
                  return velmora_session::markdown::each_page_text_as_plain(
                      app.session->engine(), request.handle, sink,
                      engine_bytes(*app.session, request.handle));
                }));
          }),
          row<manifest::export_markdown_cmd>([](AppContext& app, const ExportMarkdownRequest& request) {
            return session_reply(
                export_text_impl(request, [&](const velmora_session::markdown::TextSink& sink) {
                  // The layout analysis needs the whole document before it can say anything.
                  auto text =
                      velmora_session::markdown::export_markdown_impl(app.session->engine(), request.handle);
                  // The type is spelled out because a lambda's returns must all have one type, and
                  // the sink's call below returns a SessionResult<void>.
                  if (!text) return SessionResult<void>(std::unexpected(text.error()));
                  // The Markdown arrives as a single piece, so a blank result never starts a file
                  // and the answer is 0 characters.
                  return sink(*text);
                }));
          }),
          row<manifest::export_page_images_cmd>([](AppContext& app, const ExportPageImagesRequest& request) {
            return session_reply(export_page_images_impl(*app.session, request));
          }),
          row<manifest::create_pdf_from_images_cmd>(
              [](AppContext& app, const CreatePdfFromImagesRequest& request) {
                return session_reply(create_pdf_from_images_impl(*app.session, request));
              }),
          row<manifest::document_table_count_cmd>([](AppContext& app, std::uint64_t handle) {
            // Answers with a plain number; 0 is a normal answer and not an error.
            return session_reply(table_count_impl(*app.session, handle));
          }),
          row<manifest::document_has_text_cmd>([](AppContext& app, std::uint64_t handle) {
            return session_reply(velmora_session::markdown::has_text(app.session->engine(), handle));
          }),
      });
}

}  // namespace velmora_desktop_lib
