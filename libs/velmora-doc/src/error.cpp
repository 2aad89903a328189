/*
 * Builds the library's error values and turns them into readable text. Each factory sets `kind`
 * and just the fields that go with it, and message() switches on `kind` to read those same fields.
 * Factory and case therefore have to be changed together, since a field the factory did not set
 * would be printed with its default. Failures from pdfobj are kept whole in `cause`, and their own
 * text ends the message.
 */
#include "velmora_doc/error.hpp"

#include <fmt/format.h>

namespace velmora_doc {

namespace {
// Object number first, then generation: object 12 of generation 0 prints as (12, 0).
std::string id_text(pdfobj::ObjectId id) { return fmt::format("({}, {})", id.num, id.gen); }
}  // namespace

DocError DocError::load(pdfobj::Error e) {
  DocError d;
  d.kind = DocErrorKind::Load;
  d.cause = std::move(e);
  return d;
}

DocError DocError::no_pages() { return DocError{.kind = DocErrorKind::NoPages}; }

DocError DocError::page_out_of_range(std::uint32_t index, std::uint32_t page_count) {
  return DocError{.kind = DocErrorKind::PageOutOfRange, .index = index, .page_count = page_count};
}

DocError DocError::not_a_dictionary(pdfobj::ObjectId id) {
  return DocError{.kind = DocErrorKind::NotADictionary, .id = id};
}

DocError DocError::write(pdfobj::Error e) {
  DocError d;
  d.kind = DocErrorKind::Write;
  d.cause = std::move(e);
  return d;
}

DocError DocError::bad_permutation(std::size_t got, std::size_t pages) {
  return DocError{.kind = DocErrorKind::BadPermutation, .got = got, .pages = pages};
}

DocError DocError::no_root_pages() { return DocError{.kind = DocErrorKind::NoRootPages}; }

DocError DocError::annotation_not_on_page(pdfobj::ObjectId id) {
  return DocError{.kind = DocErrorKind::AnnotationNotOnPage, .id = id};
}

DocError DocError::crop_outside_visible() { return DocError{.kind = DocErrorKind::CropOutsideVisible}; }

// The page index is printed as passed, counting from zero: asking for index 5 of 5 pages reports
// index 5 out of range although there are 5 pages.
std::string DocError::message() const {
  switch (kind) {
    case DocErrorKind::Load:
      return fmt::format("failed to load PDF: {}", cause.message());
    case DocErrorKind::NoPages:
      return "document has no pages";
    case DocErrorKind::PageOutOfRange:
      return fmt::format("page index {} out of range (document has {} pages)", index, page_count);
    case DocErrorKind::NotADictionary:
      return fmt::format("object {} is not a dictionary", id_text(id));
    case DocErrorKind::Write:
      return fmt::format("failed to write incremental update: {}", cause.message());
    case DocErrorKind::BadPermutation:
      return fmt::format("reorder must be a permutation of every page index (got {} indices for {} pages)",
                         got, pages);
    case DocErrorKind::NoRootPages:
      return "document has no root Pages object";
    case DocErrorKind::AnnotationNotOnPage:
      return fmt::format("annotation {} is not on the given page's /Annots array", id_text(id));
    case DocErrorKind::CropOutsideVisible:
      return "the crop rectangle does not overlap the visible page";
  }
  // Reached only when `kind` holds a value with no case above; the text is then empty.
  return {};
}

}  // namespace velmora_doc
