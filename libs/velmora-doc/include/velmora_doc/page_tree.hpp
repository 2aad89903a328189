#pragma once
// Page-tree helpers that need no document: Count bookkeeping, field and
// widget tests, and PDF text strings.

#include <string>
#include <string_view>

#include <pdfobj/object.hpp>

namespace velmora_doc::page_tree {

// Count + 1 (1 when absent or not an integer).
void increment_count(pdfobj::Dictionary& node);

// True for the keys a form field carries itself (T, V, FT, Ff, DA, ...).
bool is_field_key(std::string_view key);
// True when Subtype is the name Widget (not followed).
bool is_widget(const pdfobj::Dictionary& annotation);

// UTF-16BE after FE FF, else Latin-1; the result is UTF-8.
std::string decode_text_string(std::string_view bytes);
// ASCII as a literal string, anything else as FE FF + UTF-16BE in hex form.
pdfobj::Object encode_text_string(std::string_view text);

}  // namespace velmora_doc::page_tree
