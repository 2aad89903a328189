/*
 * Rotates, crops, deletes, duplicates, extracts, merges and splits pages, and converts two request
 * types from and to JSON. Changes to the open document run inside commit_mutation_saving on a
 * sorted list of distinct pages. Extract and merge instead build a new file in memory, write it to
 * the chosen path and open it. Split goes through one part-by-part walker, whose callers either
 * collect the parts or write them to a folder; it holds the docs lock just long enough to copy the
 * document's paths.
 */
#include "velmora_session/pages.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <ranges>

#include <velmora_metadata/properties.hpp>
#include <velmora_pages/extract.hpp>
#include <velmora_pages/merge.hpp>
#include <velmora_utf/utf.hpp>

#include "velmora_session/atomic_file.hpp"
#include "velmora_session/clock.hpp"
#include "velmora_session/convert.hpp"
#include "velmora_session/fd.hpp"

namespace velmora_session::pages {
namespace {

// Runs `step` on each index in the given order, stopping at the first failure.
template <class Range, class Step>
SessionResult<void> for_each_page(Range&& indices, Step step) {
  // On a failure the pages before it have already been changed by `step`; the error is returned
  // for the caller to deal with.
  for (std::uint32_t index : indices) {
    if (auto done = step(index); !done) return std::unexpected(to_session_error(done.error()));
  }
  return {};
}

template <class T>
SessionResult<T> from_pages(velmora_pages::PagesResult<T> result) {
  if (!result) return std::unexpected(doc_error(result.error()));
  return std::move(*result);
}

// A file the user chose is replaced whole through a sibling, so a failed
// write never leaves half a file behind; its permissions and any symbolic
// link leading to it stay.
SessionResult<void> write_output(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  auto done =
      replace_file(target, short_temp_name(), bytes,
                   ReplaceOptions{.mode = FileMode::KeepTarget, .sync = true, .follow_target_link = true});
  if (!done) return std::unexpected(SessionError::file_io(target, done.error()));
  return {};
}

// Returns a copy of the path, so the lock is free again before the caller reads the file.
SessionResult<std::filesystem::path> working_path_of(SessionState& state, Handle handle) {
  auto docs = state.docs.lock();
  auto doc = resolve_doc(*docs, handle);
  if (!doc) return std::unexpected(doc.error());
  return (*doc)->working_path;
}

// Writes `bytes` under the first of the numbered names that is free at the
// moment of writing, not yet flushed to the device (see sync_written).
SessionResult<std::filesystem::path> write_under_free_name(const std::filesystem::path& dir,
                                                           const std::string& name,
                                                           std::span<const std::uint8_t> bytes) {
  auto target = create_under_free_name(dir, name, bytes, false);
  if (!target) return std::unexpected(SessionError::file_io(dir / name, target.error()));
  return std::move(*target);
}

// Flushes files written without a flush, then their folder, to the device:
// one syncfs on the folder flushes them all at once, so the device is not
// waited for once per file. Where syncfs fails, each file and the folder
// are flushed in turn.
SessionResult<void> sync_written(const std::filesystem::path& dir,
                                 const std::vector<std::filesystem::path>& files) {
  // A failed open gives a negative descriptor, which skips syncfs and later the folder flush but
  // still lets the files be flushed one by one.
  detail::Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0 && ::syncfs(folder.get()) == 0) return {};
  for (const std::filesystem::path& file : files) {
    detail::Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
      return std::unexpected(SessionError::file_io(file, detail::last_error()));
  }
  if (folder.get() >= 0) ::fsync(folder.get());  // best effort: the files themselves are on the device
  return {};
}

// The part with its own title; its bytes are read in place, not copied.
// The part written once, with its own title and the source's other properties.
SessionResult<Bytes> titled_part(pdfobj::Graph part, const std::string& title, std::uint64_t now) {
  auto doc = velmora_doc::Document::from_graph(std::move(part));
  // Author, subject and keywords are read first because the edit carries all four properties
  // together; one the part lacks is passed as an empty text.
  const velmora_metadata::Properties read = velmora_metadata::read(doc);
  velmora_metadata::Edit edit{title, read.author.value_or(""), read.subject.value_or(""),
                              read.keywords.value_or("")};
  if (auto applied = velmora_metadata::apply(doc, edit, now); !applied)
    return std::unexpected(doc_error(applied.error()));
  auto saved = doc.save_full();
  if (!saved) return std::unexpected(to_session_error(saved.error()));
  return Bytes(saved->span().begin(), saved->span().end());
}

}  // namespace

// Sorts and drops repeats, so [3, 1, 3] becomes [1, 3] and each page is handled once; an empty
// selection is an error. Whether an index lies within the document is not checked here.
SessionResult<std::vector<std::uint32_t>> distinct(std::vector<std::uint32_t> page_indices) {
  if (page_indices.empty()) return std::unexpected(SessionError::doc("no pages selected"));
  std::ranges::sort(page_indices);
  page_indices.erase(std::unique(page_indices.begin(), page_indices.end()), page_indices.end());
  return page_indices;
}

SessionResult<OpenedDocumentInfo> rotate_pages_impl(SessionState& state, Handle handle,
                                                    std::vector<std::uint32_t> page_indices,
                                                    std::int32_t degrees) {
  auto pages = distinct(std::move(page_indices));
  if (!pages) return std::unexpected(pages.error());
  return commit_mutation_saving(state, handle, false, [&](velmora_doc::Document& doc) {
    // The index scope lives as long as the loop, which leaves the page list as it is; delete and
    // duplicate alter the list and open no such scope.
    const velmora_doc::Document::PageIndexScope index(doc);
    return for_each_page(*pages, [&](std::uint32_t page) { return doc.rotate_page(page, degrees); });
  });
}

SessionResult<OpenedDocumentInfo> crop_pages_impl(SessionState& state, Handle handle,
                                                  std::vector<std::uint32_t> page_indices,
                                                  std::array<float, 4> rect) {
  auto pages = distinct(std::move(page_indices));
  if (!pages) return std::unexpected(pages.error());
  const velmora_doc::Box box{rect[0], rect[1], rect[2], rect[3]};
  return commit_mutation_saving(state, handle, false, [&](velmora_doc::Document& doc) {
    const velmora_doc::Document::PageIndexScope index(doc);
    return for_each_page(*pages, [&](std::uint32_t page) { return doc.crop_page_to_view_rect(page, box); });
  });
}

SessionResult<OpenedDocumentInfo> delete_pages_impl(SessionState& state, Handle handle,
                                                    std::vector<std::uint32_t> page_indices) {
  auto pages = distinct(std::move(page_indices));
  if (!pages) return std::unexpected(pages.error());
  return commit_mutation_saving(state, handle, false, [&](velmora_doc::Document& doc) -> SessionResult<void> {
    auto count = doc.page_count();
    if (!count) return std::unexpected(to_session_error(count.error()));
    // Counting works because `pages` holds no repeats: deleting [0, 1, 1] from 3 pages leaves one
    // and is allowed, [0, 1, 2] is not. The test comes before the first deletion, so a refusal
    // removes nothing.
    if (pages->size() >= *count)
      return std::unexpected(SessionError::doc("a document has to keep at least one page"));
    // From the highest index down, so the lower indices still name the same pages.
    return for_each_page(*pages | std::views::reverse,
                         [&](std::uint32_t page) { return doc.delete_page(page); });
  });
}

SessionResult<OpenedDocumentInfo> duplicate_pages_impl(SessionState& state, Handle handle,
                                                       std::vector<std::uint32_t> page_indices) {
  auto pages = distinct(std::move(page_indices));
  if (!pages) return std::unexpected(pages.error());
  return commit_mutation_saving(state, handle, false, [&](velmora_doc::Document& doc) {
    // From the highest index down here as well: for [0, 2], a copy put in after page 2 leaves
    // index 0 alone, while a copy put in after page 0 first would move page 2 to index 3.
    return for_each_page(*pages | std::views::reverse,
                         [&](std::uint32_t page) -> velmora_doc::DocResult<void> {
                           auto copied = doc.duplicate_page(page);
                           if (!copied) return std::unexpected(copied.error());
                           return {};
                         });
  });
}

SessionResult<velmora_pages::Plan> plan_split(const SplitMode& mode, std::uint32_t page_count) {
  if (const auto* every = std::get_if<EveryN>(&mode))
    return from_pages(velmora_pages::split_every(page_count, every->n));
  if (const auto* ranges = std::get_if<Ranges>(&mode))
    return from_pages(velmora_pages::parse_page_ranges(ranges->spec, page_count));
  // Only AtPages is left here; another alternative added to SplitMode without a branch above would
  // make std::get throw std::bad_variant_access.
  const auto& at = std::get<AtPages>(mode);
  return from_pages(velmora_pages::split_before(page_count, at.starts));
}

SessionResult<Bytes> extract_pages_bytes(std::span<const std::uint8_t> pdf,
                                         std::span<const std::uint32_t> indices) {
  return from_pages(velmora_pages::extract_pages(pdf, indices));
}

SessionResult<Bytes> merge_bytes(std::span<const Bytes> sources) {
  return from_pages(velmora_pages::merge(sources));
}

// Takes the pages from the working copy, not from the user's file. The indices go on as given,
// without `distinct`, so their order and repeats reach extract_pages.
SessionResult<OpenedDocumentInfo> extract_pages_impl(SessionState& state, const ExtractRequest& request) {
  auto working_path = working_path_of(state, request.handle);
  if (!working_path) return std::unexpected(working_path.error());
  auto current = state.store().read(*working_path);
  if (!current) return std::unexpected(current.error());
  auto extracted = extract_pages_bytes(*current, request.page_indices);
  if (!extracted) return std::unexpected(extracted.error());
  if (auto written = write_output(request.output_path, *extracted); !written)
    return std::unexpected(written.error());
  // If opening fails, the file just written stays in place and the error is returned.
  return open_new_file(state, request.output_path);
}

// The open document, if given, comes first and the files follow in list order, which is the order
// merge receives. One unreadable file fails the whole gathering.
SessionResult<std::vector<Bytes>> gather_merge_sources(SessionState& state, std::optional<Handle> open_handle,
                                                       const std::vector<std::string>& source_paths) {
  std::vector<Bytes> sources;
  sources.reserve(source_paths.size() + 1);
  if (open_handle) {
    // The working copy is read with the lock held, so a form fill, which writes it under the same
    // lock, cannot change it midway. The lock ends with this block, before the other files are
    // read.
    auto docs = state.docs.lock();
    auto doc = resolve_doc(*docs, *open_handle);
    if (!doc) return std::unexpected(doc.error());
    auto current = state.store().read((*doc)->working_path);
    if (!current) return std::unexpected(current.error());
    sources.push_back(std::move(*current));
  }
  for (const std::string& path : source_paths) {
    auto bytes = read_whole_file(path);
    if (!bytes) return std::unexpected(SessionError::file_io(path, bytes.error()));
    sources.push_back(std::move(*bytes));
  }
  return sources;
}

SessionResult<OpenedDocumentInfo> merge_documents_impl(SessionState& state, const MergeRequest& request) {
  auto sources = gather_merge_sources(state, request.open_handle, request.source_paths);
  if (!sources) return std::unexpected(sources.error());
  auto merged = merge_bytes(*sources);
  if (!merged) return std::unexpected(merged.error());
  // Lets the source bytes go before writing and opening, so they are not held in memory beside the
  // merged file for longer than needed.
  sources->clear();
  if (auto written = write_output(request.output_path, *merged); !written)
    return std::unexpected(written.error());
  return open_new_file(state, request.output_path);
}

// Makes the parts one at a time and hands each to `take`, which owns it from then on; this
// function does not hold the docs lock during those calls. Parts taken before a failure are not
// called back, so a caller that stores them has to clean up itself.
SessionResult<void> split_document_each(SessionState& state, Handle handle, const SplitMode& mode,
                                        const std::function<SessionResult<void>(SplitPart)>& take) {
  std::filesystem::path working_path, user_path;
  {
    auto docs = state.docs.lock();
    auto doc = resolve_doc(*docs, handle);
    if (!doc) return std::unexpected(doc.error());
    working_path = (*doc)->working_path;
    user_path = (*doc)->user_path;
  }
  auto current = state.store().read(working_path);
  if (!current) return std::unexpected(current.error());
  std::string title_base;
  std::uint32_t page_count = 0;
  {
    // The parsed document is needed just for the page count and title and is gone at the end of
    // this block, before the split begins.
    auto doc = velmora_doc::Document::from_bytes(*current);
    if (!doc) return std::unexpected(to_session_error(doc.error()));
    auto count = doc->page_count();
    if (!count) return std::unexpected(to_session_error(count.error()));
    page_count = *count;
    const std::optional<std::string> title = velmora_metadata::read(*doc).title;
    title_base = title && !title->empty() ? *title : file_stem_text(user_path);
  }
  auto plan = plan_split(mode, page_count);
  if (!plan) return std::unexpected(plan.error());

  const std::string stem = file_stem_text(user_path);
  // Read once, so every part is given the same time.
  const std::uint64_t now = clock::now_unix_seconds();
  std::size_t n = 0;
  // Starts as success, so a plan without parts would return no error; afterwards it holds the
  // result for the latest part.
  SessionResult<void> outcome;
  auto split = velmora_pages::split_each(*current, *plan, [&](pdfobj::Graph part) {
    // Counts from 1: with the title "Annual" and the file stem "report", the third part is titled
    // "Annual (part 3)" and named "report (part 3).pdf".
    ++n;
    auto titled = titled_part(std::move(part), fmt::format("{} (part {})", title_base, n), now);
    outcome = titled ? take({fmt::format("{} (part {}).pdf", stem, n), std::move(*titled)})
                     : SessionResult<void>(std::unexpected(titled.error()));
    // Tells split_each whether to go on, so the walk can end at the first failed part while
    // `outcome` keeps its error.
    return outcome.has_value();
  });
  if (!split) return std::unexpected(doc_error(split.error()));
  return outcome;
}

SessionResult<std::vector<SplitPart>> split_document_bytes(SessionState& state, Handle handle,
                                                           const SplitMode& mode) {
  std::vector<SplitPart> parts;
  auto split = split_document_each(state, handle, mode, [&](SplitPart part) -> SessionResult<void> {
    parts.push_back(std::move(part));
    return {};
  });
  if (!split) return std::unexpected(split.error());
  return parts;
}

SessionResult<SplitResultDto> split_document_impl(SessionState& state, const SplitRequest& request) {
  SplitResultDto result;
  std::vector<std::filesystem::path> written;
  // All or nothing: when one part fails, the parts this call wrote go again.
  auto remove_written = [&] {
    for (const std::filesystem::path& path : written) ::unlink(path.c_str());
  };
  // Each part is written as soon as it is made and then let go; the parts are
  // flushed to the device together once all are written.
  auto split =
      split_document_each(state, request.handle, request.mode, [&](SplitPart part) -> SessionResult<void> {
        // The name in use may differ from `part.file_name` when that one is taken, so the returned
        // path is what gets recorded.
        auto target = write_under_free_name(request.output_dir, part.file_name, part.bytes);
        if (!target) return std::unexpected(target.error());
        // Recorded after the write succeeded, so a cleanup removes files of this call alone.
        // `written` keeps the exact path for unlinking, while `result` gets a text in which bytes
        // that are not UTF-8 may be lost.
        written.push_back(*target);
        result.files.push_back(velmora_utf::utf8_lossy(target->string()));
        return {};
      });
  if (!split) {
    remove_written();
    return std::unexpected(split.error());
  }
  // A failed flush counts as a failed split, so the files go even though they were all written.
  if (auto synced = sync_written(request.output_dir, written); !synced) {
    remove_written();
    return std::unexpected(synced.error());
  }
  return result;
}

SessionResult<OpenedDocumentInfo> open_new_file(SessionState& state, const std::filesystem::path& path) {
  return open_document_with_password_impl(state, path, std::nullopt);
}

}  // namespace velmora_session::pages

// ---- JSON forms ----------------------------------------------------------

namespace {

using velmora_json::Json;
using velmora_json::JsonError;
namespace pages = velmora_session::pages;

}  // namespace

// Matches the two names exactly, so "up" in lower case is refused.
velmora_json::Result<pages::MoveDirection> velmora_json::Codec<pages::MoveDirection>::read(const Json& v) {
  if (!v.is_string()) return std::unexpected(detail::type_error(v, "enum MoveDirection"));
  const std::string text = v.get<std::string>();
  if (text == "Up") return pages::MoveDirection::Up;
  if (text == "Down") return pages::MoveDirection::Down;
  return std::unexpected(JsonError{fmt::format("unknown variant `{}`, expected `Up` or `Down`", text)});
}

Json velmora_json::Codec<pages::MoveDirection>::write(pages::MoveDirection v) {
  return v == pages::MoveDirection::Up ? "Up" : "Down";
}

// Accepts the object {"kind": "everyN", "n": 3} and the array ["everyN", 3]. The tag is taken from
// either shape first, then read_member fetches the value by key or at position 1.
velmora_json::Result<pages::SplitMode> velmora_json::Codec<pages::SplitMode>::read(const Json& v) {
  std::string kind;
  if (v.is_object()) {
    auto it = v.find("kind");
    if (it == v.end()) return std::unexpected(JsonError{"missing field `kind`"});
    if (!it->is_string()) return std::unexpected(detail::type_error(*it, "variant identifier"));
    kind = it->get<std::string>();
  } else if (v.is_array()) {
    // The length is checked before v[0] is touched, so an empty array gives an error and not an
    // invalid access.
    if (v.size() != 2)
      return std::unexpected(
          JsonError{fmt::format("invalid length {}, expected an array of length 2", v.size())});
    if (!v[0].is_string()) return std::unexpected(detail::type_error(v[0], "variant identifier"));
    kind = v[0].get<std::string>();
  } else {
    return std::unexpected(detail::type_error(v, "internally tagged enum SplitMode"));
  }
  // The variant's value is beside "kind" in the object form, second in the array form.
  if (kind == "everyN") {
    auto n = velmora_json::read_member<std::uint32_t>(v, "n", 1);
    if (!n) return std::unexpected(n.error());
    return pages::SplitMode{pages::EveryN{*n}};
  }
  if (kind == "ranges") {
    auto spec = velmora_json::read_member<std::string>(v, "spec", 1);
    if (!spec) return std::unexpected(spec.error());
    return pages::SplitMode{pages::Ranges{std::move(*spec)}};
  }
  if (kind == "atPages") {
    auto starts = velmora_json::read_member<std::vector<std::uint32_t>>(v, "starts", 1);
    if (!starts) return std::unexpected(starts.error());
    return pages::SplitMode{pages::AtPages{std::move(*starts)}};
  }
  return std::unexpected(
      JsonError{fmt::format("unknown variant `{}`, expected one of `everyN`, `ranges`, `atPages`", kind)});
}

// Writes the object form, which `read` accepts back; the tags and keys in both functions have to
// stay the same.
Json velmora_json::Codec<pages::SplitMode>::write(const pages::SplitMode& v) {
  if (const auto* every = std::get_if<pages::EveryN>(&v)) return Json{{"kind", "everyN"}, {"n", every->n}};
  if (const auto* ranges = std::get_if<pages::Ranges>(&v))
    return Json{{"kind", "ranges"}, {"spec", ranges->spec}};
  return Json{{"kind", "atPages"}, {"starts", std::get<pages::AtPages>(v).starts}};
}
