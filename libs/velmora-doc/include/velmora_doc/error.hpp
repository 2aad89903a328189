#pragma once
// The one error type of the document model.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include <pdfobj/error.hpp>
#include <pdfobj/object.hpp>

namespace velmora_doc {

// In declared order; the session and the command layer show only message().
enum class DocErrorKind {
  Load,                 // parse failure, or an object lookup that failed
  NoPages,              // the page list is empty (or would become so)
  PageOutOfRange,       // index, page_count
  NotADictionary,       // id: the object is not of the kind the operation needs
  Write,                // a serialisation failure of either save
  BadPermutation,       // got, pages
  NoRootPages,          // a page-tree or catalog link that an edit needs is missing
  AnnotationNotOnPage,  // id
  CropOutsideVisible,
};

struct DocError {
  DocErrorKind kind = DocErrorKind::Load;
  pdfobj::Error cause;      // Load, Write: the object layer's error
  pdfobj::ObjectId id;      // NotADictionary, AnnotationNotOnPage
  std::uint32_t index = 0;  // PageOutOfRange
  std::uint32_t page_count = 0;
  std::size_t got = 0;  // BadPermutation
  std::size_t pages = 0;

  static DocError load(pdfobj::Error e);
  static DocError no_pages();
  static DocError page_out_of_range(std::uint32_t index, std::uint32_t page_count);
  static DocError not_a_dictionary(pdfobj::ObjectId id);
  static DocError write(pdfobj::Error e);
  static DocError bad_permutation(std::size_t got, std::size_t pages);
  static DocError no_root_pages();
  static DocError annotation_not_on_page(pdfobj::ObjectId id);
  static DocError crop_outside_visible();

  // The user-facing text, exactly as the session and the page show it.
  std::string message() const;
};

template <class T>
using DocResult = std::expected<T, DocError>;

}  // namespace velmora_doc
