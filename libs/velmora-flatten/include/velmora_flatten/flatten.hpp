#pragma once
// Flattening: the normal appearance of each annotation is drawn into its page
// as a form XObject placed at the annotation's rectangle, and the annotation
// leaves the page. Form widgets and the other annotations are chosen apart;
// flattening the widgets also takes the interactive form out of the catalog.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <pdfobj/object.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_doc/error.hpp>

namespace velmora_flatten {

struct FlattenOptions {
  /// Annotations that are not widgets.
  bool annotations = false;
  /// Widgets, and the catalog's AcroForm.
  bool form_fields = false;
};

struct FlattenStats {
  /// Annotations drawn into their page and removed, and widgets removed undrawn.
  std::uint64_t flattened = 0;
  /// Annotations left on their page: links, hidden ones, ones without a usable
  /// appearance, unreadable entries, and widgets whose text could not be drawn.
  std::uint64_t skipped = 0;
  std::uint64_t popups_removed = 0;
  friend bool operator==(const FlattenStats&, const FlattenStats&) = default;
};

/// x0, y0, x1, y1 with x0 <= x1 and y0 <= y1.
using Rect = std::array<float, 4>;
/// a b c d e f.
using Matrix = std::array<float, 6>;

/// One appearance waiting to be drawn on the current page.
struct PendingFlatten {
  Rect rect{};
  Rect bbox{};
  pdfobj::ObjectId annotation{};
  pdfobj::ObjectId appearance{};
  Matrix matrix{1, 0, 0, 1, 0, 0};
};

enum class FlattenErrorKind { Encode, Doc };

struct FlattenError {
  FlattenErrorKind kind = FlattenErrorKind::Doc;
  velmora_doc::DocError doc;  // Doc
  std::string detail;         // Encode: the writer's message

  static FlattenError from_doc(velmora_doc::DocError e);
  static FlattenError encode(std::string message);
  /// The user-facing text.
  std::string message() const;
};

template <class T>
using FlattenResult = std::expected<T, FlattenError>;

/// Flattens the document in place. On a failure the document keeps what was
/// done before it; the caller does not save such a document.
FlattenResult<FlattenStats> flatten(velmora_doc::Document& doc, FlattenOptions options);

/// A dictionary or stream whose Subtype is the name Form; unreadable is no.
bool is_form_xobject(const velmora_doc::Document& doc, pdfobj::ObjectId id);

/// The normalised rectangle of an array of four numbers (each followed once,
/// like the array itself), or none.
std::optional<Rect> rect_from(const velmora_doc::Document& doc, const pdfobj::Object* object);

/// The cm operands that place an appearance with `bbox` and `matrix` into `rect`.
Matrix placement(const Rect& rect, const Rect& bbox, const Matrix& matrix);

}  // namespace velmora_flatten
