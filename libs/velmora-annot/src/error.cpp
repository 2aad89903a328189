/*
 * Words an annotation error for display, chosen by its kind: a wrapped document error supplies its
 * own message, and the other kinds use fixed text or fill in the stored detail or image size.
 */
#include "velmora_annot/error.hpp"

#include <fmt/format.h>

namespace velmora_annot {

std::string AnnotError::message() const {
  switch (kind) {
    case AnnotErrorKind::Doc:
      return doc.message();
    case AnnotErrorKind::NoGeometry:
      return "annotation has no geometry (empty quad/stroke list)";
    case AnnotErrorKind::FontUnreadable:
      return fmt::format("not a font this app can read: {}", detail);
    case AnnotErrorKind::FontCannotWrite:
      return fmt::format("this font cannot write: {}", detail);
    case AnnotErrorKind::BadSignaturePath:
      return fmt::format("not a signature path: {}", detail);
    case AnnotErrorKind::ImageSizeMismatch:
      return fmt::format("signature image is {} bytes, not {}\u00d7{} RGBA", bytes, width, height);
  }
  // Reached only when kind holds none of the enumerators above.
  return {};
}

}  // namespace velmora_annot
