/*
 * Reads a page's content for rewriting and puts the result back together. An edit starts from
 * page_content_for_edit, which refuses a page with a failing filter, and ends in wrap_and_append,
 * which needs the count from open_saves to close what the old content left open.
 */
#include "content_edit.hpp"

#include <pdfobj/filters.hpp>

namespace velmora_textedit::detail {

using pdfobj::Object;

namespace {

// The first filter failure among the page's content streams, read as
// Document::page_content_bytes reads them.
std::optional<pdfobj::Error> content_filter_failure(const velmora_doc::Document& doc, std::uint32_t page) {
  const auto ids = doc.page_ids();
  if (page >= ids.size()) return std::nullopt;
  auto dict = doc.dictionary(ids[page]);
  if (!dict) return std::nullopt;
  const Object* contents = (*dict)->get("Contents");
  if (!contents) return std::nullopt;
  // Contents may be one stream or an array of them; a lone reference is put into a one-element
  // array so that the loop below serves both.
  const Object& target = doc.resolve(*contents);
  const pdfobj::Array single{*contents};
  const pdfobj::Array& elements = target.is_array() ? target.as_array() : single;
  for (const Object& element : elements) {
    if (!element.is_ref()) continue;
    const pdfobj::Stream* stream = doc.resolve(element).if_stream();
    if (!stream) continue;
    auto decoded = pdfobj::decode_stream(stream->dict, stream->data.span());
    if (!decoded) return std::move(decoded.error());
  }
  return std::nullopt;
}

}  // namespace

TextEditResult<std::vector<std::uint8_t>> page_content_for_edit(const velmora_doc::Document& doc,
                                                                std::uint32_t page) {
  if (auto failure = content_filter_failure(doc, page))
    return std::unexpected(TextEditError::decode(*failure));
  // Reached only once the filters have passed; the check has to come first because the read does
  // not tell of a filter failure.
  auto content = doc.page_content_bytes(page);
  if (!content) return std::unexpected(TextEditError::from_doc(std::move(content.error())));
  return std::move(*content);
}

std::size_t open_saves(std::span<const pdfobj::Operation> ops) {
  std::size_t depth = 0;
  for (const pdfobj::Operation& op : ops) {
    if (op.op == "q") {
      ++depth;
    } else if (op.op == "Q" && depth > 0) {
      // A "Q" with nothing open is ignored, so "Q q q Q" counts 0, 1, 2, 1 and leaves one save
      // open.
      --depth;
    }
  }
  return depth;
}

TextEditResult<std::vector<std::uint8_t>> encode(std::span<const pdfobj::Operation> ops) {
  auto bytes = pdfobj::encode_content(ops);
  if (!bytes) return std::unexpected(TextEditError::encode(bytes.error()));
  return std::move(*bytes);
}

std::vector<std::uint8_t> wrap_and_append(std::vector<std::uint8_t> old_content, std::size_t open,
                                          std::vector<std::uint8_t> new_content) {
  std::vector<std::uint8_t> out;
  // The 5 is "q\n" before the old content, "\n" after it and the last "Q\n"; each open save adds
  // another 2 bytes.
  out.reserve(old_content.size() + new_content.size() + 5 + 2 * open);
  out.push_back('q');
  out.push_back('\n');
  out.insert(out.end(), old_content.begin(), old_content.end());
  // Keeps the last token of the old content from running into the "Q" that follows.
  out.push_back('\n');
  for (std::size_t i = 0; i < open; ++i) {
    out.push_back('Q');
    out.push_back('\n');
  }
  out.push_back('Q');
  out.push_back('\n');
  out.insert(out.end(), new_content.begin(), new_content.end());
  return out;
}

}  // namespace velmora_textedit::detail
