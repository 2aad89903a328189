#pragma once
// Removal of review marks: every annotation that is neither a form widget nor
// a link, and every pen layer, that is a masked image drawn over (nearly) the
// whole page, the form in which other programs flatten pen and highlighter
// strokes into a page. Whole annotations and whole image draws go; form
// XObjects are not looked into and no pixels are cleared.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <pdfobj/object.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_doc/error.hpp>

namespace velmora_unmark {

/// What remove_markup took out.
struct Survey {
  /// Markup annotations taken out of Annots arrays.
  std::uint64_t annotations = 0;
  /// Pen layers removed, once per page for each image name whose draws went.
  std::uint64_t layers = 0;
  friend bool operator==(const Survey&, const Survey&) = default;
};

enum class UnmarkErrorKind { Doc, Decode, Encode };

struct UnmarkError {
  UnmarkErrorKind kind = UnmarkErrorKind::Doc;
  velmora_doc::DocError doc;  // Doc
  std::string detail;         // Decode, Encode: the parser's or encoder's message

  static UnmarkError from_doc(velmora_doc::DocError e);
  static UnmarkError decode(std::string message);
  static UnmarkError encode(std::string message);
  /// The user-facing text.
  std::string message() const;
};

template <class T>
using UnmarkResult = std::expected<T, UnmarkError>;

/// Removes the markup of every page, in place. A failure on a later page leaves
/// the earlier pages changed; the caller does not save such a document.
UnmarkResult<Survey> remove_markup(velmora_doc::Document& doc);

/// A readable dictionary whose Subtype is a name other than Widget and Link.
bool is_markup_annotation(const velmora_doc::Document& doc, pdfobj::ObjectId annotation);

/// Resource names of the images with an SMask or Mask among `resources`'
/// XObjects, in dictionary order.
std::vector<std::string> masked_images(const velmora_doc::Document& doc, const pdfobj::Dictionary& resources);

/// `content` without any Do of one of `names`, and the number of draws removed.
UnmarkResult<std::pair<std::vector<std::uint8_t>, std::size_t>> drop_draws(
    std::span<const std::uint8_t> content, std::span<const std::string> names);

}  // namespace velmora_unmark
