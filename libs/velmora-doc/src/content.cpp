// Page content streams: reading a page's content as one byte sequence and
// changing which streams the page draws.

#include <pdfobj/filters.hpp>

#include <fmt/format.h>

#include "internal.hpp"
#include "resource_rules.hpp"
#include "velmora_doc/document.hpp"

namespace velmora_doc {

using pdfobj::Array;
using pdfobj::Dictionary;
using pdfobj::Object;

namespace {

// Length is read before the bytes are moved into the stream. No Filter is set, so the data is
// stored as given and must not be compressed beforehand.
Object new_stream(std::vector<std::uint8_t> bytes) {
  pdfobj::Stream s;
  s.dict.set("Length", Object(static_cast<std::int64_t>(bytes.size())));
  s.data = pdfobj::SharedBytes(std::move(bytes));
  return Object(std::move(s));
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

// The elements of a page's Contents: a reference to one stream, or the
// elements of an array (also of an array object the entry refers to: writing
// such a reference inside a new Contents array would hide the old content).
pdfobj::Array Document::content_elements(const Object* contents) const {
  if (!contents) return {};
  if (const Array* direct = contents->if_array()) return *direct;
  if (!contents->is_ref()) return {};
  if (const Array* named = resolve(*contents).if_array()) return *named;
  // Whatever else the reference leads to is kept as a single element, even if it is not a stream.
  // Readers such as page_content_bytes find that out when they open it.
  return Array{*contents};
}

// Ids come in drawing order with duplicates kept, because a stream listed twice is drawn twice. A
// page without Contents gives an empty list, which page_content_bytes turns into empty content.
DocResult<std::vector<ObjectId>> Document::page_content_stream_ids(std::uint32_t page) const {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  auto dict = dict_at(*id);
  if (!dict) return std::unexpected(std::move(dict.error()));
  std::vector<ObjectId> ids;
  for (const Object& element : content_elements((*dict)->get("Contents"))) {
    if (element.is_ref()) ids.push_back(element.as_ref());
  }
  return ids;
}

// Joins the decoded streams in order. `max_output` bounds the whole result, including the
// separators, not each stream on its own.
DocResult<std::vector<std::uint8_t>> Document::page_content_bytes(std::uint32_t page,
                                                                  std::size_t max_output) const {
  auto ids = page_content_stream_ids(page);
  if (!ids) return std::unexpected(std::move(ids.error()));
  std::vector<std::uint8_t> out;
  bool first = true;
  // Past the limit the page is refused, not read in part: a page read in part
  // and written back would lose the rest of what it draws.
  const auto too_large = [&] {
    // `page` counts from zero, so the message adds one. Limits from 1048576 bytes up are shown in
    // whole MB, rounded down: 1572864 reads as 1 MB.
    return std::unexpected(DocError::load(pdfobj::Error::limit(
        fmt::format("the content of page {} is larger than the limit of {} decoded", page + 1,
                    max_output >= (std::size_t{1} << 20) ? fmt::format("{} MB", max_output >> 20)
                                                         : fmt::format("{} bytes", max_output)))));
  };
  for (ObjectId id : *ids) {
    // Keeps the last token of one stream apart from the first of the next. Without it, a stream
    // ending in "10" followed by one starting with "20 m" would read as "1020 m".
    if (!first) out.push_back(' ');
    first = false;
    auto stream_obj = object(id);
    if (!stream_obj) return std::unexpected(std::move(stream_obj.error()));
    const pdfobj::Stream* stream = (*stream_obj)->if_stream();
    if (!stream) return std::unexpected(DocError::not_a_dictionary(id));
    // Must come before the subtraction below: the sizes are unsigned, so an `out` longer than the
    // limit would wrap round to a huge allowance. With a limit of 10 and 10 bytes collected, a
    // further stream is refused without decoding it.
    if (out.size() >= max_output) return too_large();
    auto decoded = pdfobj::decode_stream(stream->dict, stream->data.span(), max_output - out.size());
    if (!decoded && decoded.error().kind == pdfobj::ErrorKind::Limit) return too_large();
    if (decoded) {
      out.insert(out.end(), decoded->begin(), decoded->end());
    } else {
      // A stream that fails to decode for a reason other than the limit contributes its stored
      // bytes unchanged, under the same remaining allowance.
      if (stream->data.size() > max_output - out.size()) return too_large();
      out.insert(out.end(), stream->data.span().begin(), stream->data.span().end());
    }
  }
  return out;
}

// Replaces the whole Contents entry with one new stream. The former streams are not edited, so
// another page that refers to them keeps its content.
DocResult<void> Document::set_page_contents(std::uint32_t page, std::vector<std::uint8_t> content) {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  auto dict = dict_copy(*id);
  if (!dict) return std::unexpected(std::move(dict.error()));
  ObjectId stream = add_object(new_stream(std::move(content)));
  dict->set("Contents", detail::ref(stream));
  edited_graph_.insert(*id, Object(std::move(*dict)));
  return {};
}

DocResult<void> Document::wrap_and_append_page_content(std::uint32_t page,
                                                       std::span<const std::uint8_t> content) {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  auto dict = dict_copy(*id);
  if (!dict) return std::unexpected(std::move(dict.error()));
  Array old = content_elements(dict->get("Contents"));
  // The q and Q operators save and restore the graphics state around the old content, so a
  // transform or colour it leaves behind does not affect the new content. A page drawing stream 7
  // ends up with [opening, 7, closing], where `closing` starts with Q and continues with
  // `content`. The newline before Q separates it from the last old token.
  ObjectId opening = add_object(new_stream(bytes_of("q\n")));
  std::vector<std::uint8_t> closing_bytes = bytes_of("\nQ\n");
  closing_bytes.insert(closing_bytes.end(), content.begin(), content.end());
  ObjectId closing = add_object(new_stream(std::move(closing_bytes)));
  Array contents;
  contents.reserve(old.size() + 2);
  contents.push_back(detail::ref(opening));
  for (Object& e : old) contents.push_back(std::move(e));
  contents.push_back(detail::ref(closing));
  dict->set("Contents", Object(std::move(contents)));
  edited_graph_.insert(*id, Object(std::move(*dict)));
  return {};
}

// `stream` must already be an object in the graph and is added last, without the q and Q of
// wrap_and_append_page_content, so it starts in whatever graphics state the old content leaves.
// Resources and fonts are fetched before any change, so a failure there stores nothing.
DocResult<void> Document::append_content_stream_with_fonts(std::uint32_t page, ObjectId stream,
                                                           std::span<const FontRegistration> fonts) {
  auto id = find_page(page);
  if (!id) return std::unexpected(std::move(id.error()));
  auto start = starting_resources(*id);
  if (!start) return std::unexpected(std::move(start.error()));
  auto font_dict = detail::held_dictionary(*this, start->resources.dict, "Font");
  if (!font_dict) return std::unexpected(std::move(font_dict.error()));

  Array contents = content_elements(start->page.get("Contents"));
  contents.push_back(detail::ref(stream));
  start->page.set("Contents", Object(std::move(contents)));
  // A name already in the Font dictionary is rebound to the given font, for the existing content
  // too, so the caller has to choose names the page does not use.
  for (const auto& [name, font] : fonts) font_dict->dict.set(name, detail::ref(font));
  // Shared dictionaries reached through references stay as they are: the page
  // gets its own copies.
  start->resources.dict.set("Font", Object(std::move(font_dict->dict)));
  start->page.set("Resources", Object(std::move(start->resources.dict)));
  edited_graph_.insert(*id, Object(std::move(start->page)));
  return {};
}

}  // namespace velmora_doc
