#pragma once
// Pieces shared by every rewrite of a page's content.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <pdfobj/content.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_textedit/error.hpp>

namespace velmora_textedit::detail {

// The page's content for an edit. A stream whose filters fail is an error
// here: rewriting the page from its undecoded bytes would destroy it.
TextEditResult<std::vector<std::uint8_t>> page_content_for_edit(const velmora_doc::Document& doc,
                                                                std::uint32_t page);

// The saves ("q") that the operations leave open at their end.
std::size_t open_saves(std::span<const pdfobj::Operation> ops);

TextEditResult<std::vector<std::uint8_t>> encode(std::span<const pdfobj::Operation> ops);

// append_in_clean_state for old content that leaves `open` saves open.
std::vector<std::uint8_t> wrap_and_append(std::vector<std::uint8_t> old_content, std::size_t open,
                                          std::vector<std::uint8_t> new_content);

}  // namespace velmora_textedit::detail
