/*
 * Turns an XFDF error into user-facing text: document and annotation errors supply their own
 * message, the other kinds put `detail` after a fixed phrase.
 */
#include <fmt/format.h>

#include "velmora_xfdf/xfdf.hpp"

namespace velmora_xfdf {

std::string XfdfError::message() const {
  switch (kind) {
    case XfdfErrorKind::Doc:
      return doc.message();
    case XfdfErrorKind::Annot:
      return annot.message();
    case XfdfErrorKind::NotXfdf:
      return fmt::format("this doesn't look like an XFDF file: {}", detail);
    case XfdfErrorKind::Write:
      return fmt::format("failed to write XFDF: {}", detail);
    case XfdfErrorKind::TooLarge:
      return fmt::format("this XFDF file holds more than can be imported: {}", detail);
  }
  // Reached only when `kind` holds none of the enumerators.
  return {};
}

}  // namespace velmora_xfdf
