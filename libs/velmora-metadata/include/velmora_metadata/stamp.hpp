#pragma once
// The modification stamp every edit through the document model carries.

#include <velmora_doc/document.hpp>

#include <cstdint>

namespace velmora_metadata {

/// Sets the information dictionary's ModDate to the PDF date of `unix_seconds`,
/// in place when it exists; creates the dictionary when there is none.
void touch_modified(velmora_doc::Document& doc, std::uint64_t unix_seconds);

}  // namespace velmora_metadata
