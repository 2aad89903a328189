// The document as a whole: its properties (read for the dialog and saved
// from it) and its outline listed as rows for the contents panel.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <velmora_doc/outline.hpp>
#include <velmora_metadata/properties.hpp>
#include <velmora_metadata/text.hpp>
#include <velmora_session/clock.hpp>
#include <velmora_session/convert.hpp>
#include <velmora_session/session.hpp>

#include "velmora_desktop_lib/app_context.hpp"
#include "velmora_desktop_lib/commands.hpp"

namespace velmora_desktop_lib {
namespace {

// The answer for the properties dialog, filled by document_properties_impl. The four editable
// texts are plain strings, so the dialog has a value for each; the rest is read-only here, as the
// set request has no place for it.
struct DocumentPropertiesDto {
  std::string title, author, subject, keywords;  // "" when absent
  // Kept optional so that an absent value stays distinct from an empty one.
  std::optional<std::string> creator, producer;
  std::optional<std::string> created, modified;  // ISO 8601
  std::uint32_t page_count = 0;
  std::uint64_t file_size = 0;  // the working copy, every committed edit included
  std::string pdf_version;
  bool encrypted = false;  // opened with its password; saves encrypt it again
  bool has_xmp = false;
};

// A save covers all four texts at once: {"handle":7,"title":"A"} sets the title and clears author,
// subject and keywords. A caller that changes one text must send the other three back as well.
struct SetDocumentPropertiesRequest {
  std::uint64_t handle = 0;
  // An absent text is "" and so removes the property; null is refused.
  std::string title, author, subject, keywords;
};

// One row of the outline in reading order; `depth` lets the page indent it.
struct OutlineEntryDto {
  // Not blank in the rows built below: flatten puts a placeholder in for a blank title.
  std::string title;
  std::optional<std::uint32_t> page_index;  // none: the item leads to no page of this document
  std::uint32_t depth = 0;
  bool has_children = false;
};

}  // namespace
}  // namespace velmora_desktop_lib

using velmora_desktop_lib::DocumentPropertiesDto;
using velmora_desktop_lib::OutlineEntryDto;
using velmora_desktop_lib::SetDocumentPropertiesRequest;
// The quoted names are the JSON keys, in camel case where the members use underscores. They are
// the contract with the page, so a member can be renamed freely but a key cannot.
VELMORA_JSON_RECORD(DocumentPropertiesDto, "DocumentPropertiesDto",
                    velmora_json::field("title", &DocumentPropertiesDto::title),
                    velmora_json::field("author", &DocumentPropertiesDto::author),
                    velmora_json::field("subject", &DocumentPropertiesDto::subject),
                    velmora_json::field("keywords", &DocumentPropertiesDto::keywords),
                    velmora_json::field("creator", &DocumentPropertiesDto::creator),
                    velmora_json::field("producer", &DocumentPropertiesDto::producer),
                    velmora_json::field("created", &DocumentPropertiesDto::created),
                    velmora_json::field("modified", &DocumentPropertiesDto::modified),
                    velmora_json::field("pageCount", &DocumentPropertiesDto::page_count),
                    velmora_json::field("fileSize", &DocumentPropertiesDto::file_size),
                    velmora_json::field("pdfVersion", &DocumentPropertiesDto::pdf_version),
                    velmora_json::field("encrypted", &DocumentPropertiesDto::encrypted),
                    velmora_json::field("hasXmp", &DocumentPropertiesDto::has_xmp))
VELMORA_JSON_RECORD(OutlineEntryDto, "OutlineEntryDto", velmora_json::field("title", &OutlineEntryDto::title),
                    velmora_json::field("pageIndex", &OutlineEntryDto::page_index),
                    velmora_json::field("depth", &OutlineEntryDto::depth),
                    velmora_json::field("hasChildren", &OutlineEntryDto::has_children))

// Read by hand: the four texts default to "" when absent, which the shared
// record rules only allow for optional fields (and those would accept null).
template <>
struct velmora_json::Codec<SetDocumentPropertiesRequest> {
  // The handle is required and read first; the first value that cannot be read ends the whole
  // read, so a half-filled request is never returned.
  static Result<SetDocumentPropertiesRequest> read(const Json& v) {
    if (!v.is_object()) return std::unexpected(detail::type_error(v, "struct SetDocumentPropertiesRequest"));
    SetDocumentPropertiesRequest out;
    auto handle = read_key<std::uint64_t>(v, "handle");
    if (!handle) return std::unexpected(handle.error());
    out.handle = *handle;
    // Pairs each key with a pointer to its member in out, so one loop body treats the four texts
    // alike and a new text needs only one more pair.
    for (auto [key, field] : {std::pair{"title", &out.title}, std::pair{"author", &out.author},
                              std::pair{"subject", &out.subject}, std::pair{"keywords", &out.keywords}}) {
      auto it = v.find(key);
      // Skipping leaves the member at its initial "". A key that is present with null does not
      // stop here: it goes on to the string codec, which refuses it.
      if (it == v.end()) continue;
      auto text = Codec<std::string>::read(*it);
      if (!text) return std::unexpected(text.error());
      *field = std::move(*text);
    }
    return out;
  }
};

namespace velmora_desktop_lib {
namespace {

using velmora_session::Handle;
using velmora_session::SessionResult;
using velmora_session::SessionState;

// Works in two phases: under the documents lock it copies what the open document knows, then it
// lets the lock go and reads the working copy for its size. The size can therefore be newer than
// the other values if an edit is committed in between.
SessionResult<DocumentPropertiesDto> document_properties_impl(SessionState& state, Handle handle) {
  DocumentPropertiesDto dto;
  std::filesystem::path working_path;
  {
    auto docs = state.docs.lock();
    // The result points into the locked table, so it must not be used after this block; what is
    // needed later is copied out.
    auto open = velmora_session::resolve_doc(*docs, handle);
    if (!open) return std::unexpected(open.error());
    const velmora_doc::Document& doc = (*open)->doc;
    velmora_metadata::Properties p = velmora_metadata::read(doc);
    auto pages = doc.page_count();
    if (!pages) return std::unexpected(velmora_session::to_session_error(pages.error()));
    // An absent text and an empty one look the same to the dialog, in line with the save, where ""
    // means remove.
    dto.title = p.title.value_or("");
    dto.author = p.author.value_or("");
    dto.subject = p.subject.value_or("");
    dto.keywords = p.keywords.value_or("");
    dto.creator = std::move(p.creator);
    dto.producer = std::move(p.producer);
    dto.created = std::move(p.created);
    dto.modified = std::move(p.modified);
    dto.page_count = *pages;
    dto.pdf_version = doc.pdf_version();
    // The presence of stored protection is the whole test; its contents are not passed to the
    // page.
    dto.encrypted = (*open)->protection.has_value();
    dto.has_xmp = p.has_xmp;
    // Copied, since the entry may be changed or removed as soon as the lock is released.
    working_path = (*open)->working_path;
  }
  // Read outside the lock: the size is what a save would write now.
  auto bytes = state.store().read(working_path);
  // A failed read fails the whole command, although the other values are ready; the page never
  // gets a size of 0 that stands for an error.
  if (!bytes) return std::unexpected(bytes.error());
  dto.file_size = bytes->size();
  return dto;
}

SessionResult<velmora_session::OpenedDocumentInfo> set_document_properties_impl(
    SessionState& state, const SetDocumentPropertiesRequest& request) {
  // Filled by position, and all four are strings, so a swapped pair would still compile and store
  // the author as the subject, for instance. The order must match the members of Edit.
  const velmora_metadata::Edit edit{request.title, request.author, request.subject, request.keywords};
  return velmora_session::commit_mutation_saving(
      state, request.handle, false, [&edit](velmora_doc::Document& doc) -> SessionResult<void> {
        // The time is taken when the edit runs and handed in, so apply gets it from here. The
        // lambda may hold edit by reference because the commit's result is what this function
        // returns.
        auto applied = velmora_metadata::apply(doc, edit, velmora_session::clock::now_unix_seconds());
        // An error returned from the edit makes the commit fail, and the caller gets that error
        // instead of document information.
        if (!applied) return std::unexpected(velmora_session::doc_error(applied.error()));
        return {};
      });
}

// Pre-order: each item, then its children one level deeper, then its next sibling.
void flatten(const std::vector<velmora_doc::OutlineItem>& items, std::uint32_t depth,
             std::vector<OutlineEntryDto>& out) {
  // With A holding A1, followed by B, the rows are A at depth 0, A1 at 1 and B at 0. Rows carry no
  // parent link, so the tree can only be rebuilt from their order together with depth.
  for (const velmora_doc::OutlineItem& item : items) {
    out.push_back({velmora_metadata::text::is_blank(item.title) ? std::string("(untitled)") : item.title,
                   item.page, depth, !item.children.empty()});
    // Recurses once per level of nesting and appends to the same list, which keeps children
    // directly behind their parent.
    flatten(item.children, depth + 1, out);
  }
}

// Holds the documents lock to the end, as the outline is read from the open document. The rows own
// their strings, so the result stays valid after the lock is gone.
SessionResult<std::vector<OutlineEntryDto>> document_outline_impl(SessionState& state, Handle handle) {
  auto docs = state.docs.lock();
  auto open = velmora_session::resolve_doc(*docs, handle);
  if (!open) return std::unexpected(open.error());
  auto outline = (*open)->doc.outline();
  if (!outline) return std::unexpected(velmora_session::to_session_error(outline.error()));
  std::vector<OutlineEntryDto> rows;
  // Top-level items start at depth 0. An outline without items leaves the list empty, which is a
  // normal answer and not an error.
  flatten(*outline, 0, rows);
  return rows;
}

}  // namespace

void register_properties_commands(Dispatcher& dispatcher) {
  // The handlers only pick the session out of the context and turn the result into a reply;
  // locking and error mapping are done in the functions above, which need no AppContext.
  add_commands(dispatcher,
               {
                   row<manifest::document_properties_cmd>([](AppContext& app, std::uint64_t handle) {
                     return session_reply(document_properties_impl(*app.session, handle));
                   }),
                   row<manifest::set_document_properties_cmd>(
                       [](AppContext& app, const SetDocumentPropertiesRequest& request) {
                         return session_reply(set_document_properties_impl(*app.session, request));
                       }),
                   row<manifest::document_outline_cmd>([](AppContext& app, std::uint64_t handle) {
                     return session_reply(document_outline_impl(*app.session, handle));
                   }),
               });
}

}  // namespace velmora_desktop_lib
