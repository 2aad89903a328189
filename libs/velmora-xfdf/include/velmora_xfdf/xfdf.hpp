#pragma once
// Annotation exchange with XFDF: the annotations of a document as neutral
// records, written as XFDF text and read back from it, and the records that
// the annotation writer can re-create added to a document. No files, no state.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velmora_annot/error.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_doc/error.hpp>

namespace velmora_xfdf {

/// One annotation as exchanged; owns its values.
struct XfdfAnnotation {
  /// The XFDF element name ("highlight", "ink", "freetext", ...).
  std::string kind;
  std::uint32_t page = 0;
  /// x0, y0, x1, y1 as found, not normalised.
  std::array<float, 4> rect{};
  std::array<float, 3> color{};
  float opacity = 1;
  std::optional<std::string> title;
  std::optional<std::string> contents;
  std::vector<std::array<float, 8>> quads;
  std::vector<std::vector<std::pair<float, float>>> ink;

  friend bool operator==(const XfdfAnnotation&, const XfdfAnnotation&) = default;
};

enum class XfdfErrorKind { Doc, Annot, NotXfdf, Write, TooLarge };

struct XfdfError {
  XfdfErrorKind kind = XfdfErrorKind::Doc;
  velmora_doc::DocError doc;        // Doc
  velmora_annot::AnnotError annot;  // Annot
  std::string detail;               // NotXfdf, Write

  static XfdfError from(velmora_doc::DocError e) { return {XfdfErrorKind::Doc, std::move(e), {}, {}}; }
  static XfdfError from(velmora_annot::AnnotError e) { return {XfdfErrorKind::Annot, {}, std::move(e), {}}; }
  static XfdfError not_xfdf(std::string detail) {
    return {XfdfErrorKind::NotXfdf, {}, {}, std::move(detail)};
  }
  static XfdfError write(std::string detail) { return {XfdfErrorKind::Write, {}, {}, std::move(detail)}; }
  static XfdfError too_large(std::string detail) {
    return {XfdfErrorKind::TooLarge, {}, {}, std::move(detail)};
  }

  /// The user-facing text.
  std::string message() const;
};

template <class T>
using XfdfResult = std::expected<T, XfdfError>;

struct ImportCounts {
  std::size_t imported = 0;
  std::size_t skipped = 0;
  std::size_t out_of_range = 0;
  friend bool operator==(const ImportCounts&, const ImportCounts&) = default;
};

/// The exchangeable annotations of every page, in page and Annots order.
/// An unreadable or unusable annotation is left out.
XfdfResult<std::vector<XfdfAnnotation>> extract(const velmora_doc::Document& doc);

/// The XFDF text of the records, naming `file_name` as the source PDF when given.
XfdfResult<std::string> to_xfdf(const std::vector<XfdfAnnotation>& records,
                                const std::optional<std::string>& file_name);

/// What an XFDF text holds: its annotation records, and the number of form
/// field values (`field` elements holding a `value`), which are not imported.
struct XfdfContent {
  std::vector<XfdfAnnotation> annotations;
  std::size_t field_values = 0;
};

/// The records of an XFDF text, in document order, and its field values
/// counted. No DTD is processed and no entity outside the predefined ones is
/// expanded; nothing is ever fetched.
XfdfResult<XfdfContent> read_xfdf(std::string_view text);

/// The records of an XFDF text alone (`read_xfdf`).
XfdfResult<std::vector<XfdfAnnotation>> from_xfdf(std::string_view text);

/// Adds the highlights, underlines, strike-outs, ink and free texts (text notes
/// among them) to the document; other kinds and pages it lacks are counted.
XfdfResult<ImportCounts> import(velmora_doc::Document& doc, const std::vector<XfdfAnnotation>& records);

/// A number as the writer puts it into XFDF: whole numbers without a point,
/// others in their shortest exact decimal form, never with an exponent.
std::string number_text(float value);

/// The number texts joined by "," without spaces.
std::string join_numbers(const float* values, std::size_t count);

}  // namespace velmora_xfdf
