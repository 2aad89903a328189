#pragma once
// The one error of the page transforms.

#include <cstdint>
#include <expected>
#include <string>

#include <pdfobj/error.hpp>

namespace velmora_pages {

struct PagesError {
  // In declared order; callers show only message().
  enum class Kind {
    Load,   // the object reader's error
    Write,  // the writer's error
    NoSources,
    NoPagesSelected,
    PageOutOfRange,  // index, page_count
    NoRootPages,
    MissingCatalog,
    MissingPages,
    Range,  // a finished page-range or split-plan text
  };

  Kind kind = Kind::Load;
  pdfobj::Error cause;      // Load, Write
  std::uint32_t index = 0;  // PageOutOfRange
  std::uint32_t page_count = 0;
  std::string text;  // Range

  static PagesError load(pdfobj::Error e) { return {Kind::Load, std::move(e), 0, 0, {}}; }
  static PagesError write(pdfobj::Error e) { return {Kind::Write, std::move(e), 0, 0, {}}; }
  static PagesError no_sources() { return {Kind::NoSources, {}, 0, 0, {}}; }
  static PagesError no_pages_selected() { return {Kind::NoPagesSelected, {}, 0, 0, {}}; }
  static PagesError page_out_of_range(std::uint32_t index, std::uint32_t count) {
    return {Kind::PageOutOfRange, {}, index, count, {}};
  }
  static PagesError no_root_pages() { return {Kind::NoRootPages, {}, 0, 0, {}}; }
  static PagesError missing_catalog() { return {Kind::MissingCatalog, {}, 0, 0, {}}; }
  static PagesError missing_pages() { return {Kind::MissingPages, {}, 0, 0, {}}; }
  static PagesError range(std::string text) { return {Kind::Range, {}, 0, 0, std::move(text)}; }

  /// The user-facing text ("failed to load PDF: ...", "no page ranges given", ...).
  std::string message() const;
};

template <class T>
using PagesResult = std::expected<T, PagesError>;

}  // namespace velmora_pages
