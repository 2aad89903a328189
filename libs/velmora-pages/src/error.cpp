/*
 * Turns an error value into the sentence reported for it: kind selects the wording, and cause,
 * index and page_count or text fill it in. The index is printed as stored, counted from zero, so
 * index 3 in a document of 3 pages is the first one out of range.
 */
#include "velmora_pages/error.hpp"

#include <fmt/format.h>

namespace velmora_pages {

std::string PagesError::message() const {
  switch (kind) {
    case Kind::Load:
      return fmt::format("failed to load PDF: {}", cause.message());
    case Kind::Write:
      return fmt::format("failed to write PDF: {}", cause.message());
    case Kind::NoSources:
      return "merge requires at least one source document";
    case Kind::NoPagesSelected:
      return "extract requires at least one selected page";
    case Kind::PageOutOfRange:
      return fmt::format("page index {} out of range (document has {} pages)", index, page_count);
    case Kind::NoRootPages:
      return "document has no root Pages object";
    case Kind::MissingCatalog:
      return "no Catalog object found while merging";
    case Kind::MissingPages:
      return "no Pages object found while merging";
    case Kind::Range:
      return text;
  }
  // Reached only if kind holds a value that none of the cases names.
  return text;
}

}  // namespace velmora_pages
