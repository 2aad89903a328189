#pragma once
// The one error type of the annotation component.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include <velmora_doc/error.hpp>

namespace velmora_annot {

enum class AnnotErrorKind {
  Doc,
  NoGeometry,
  FontUnreadable,
  FontCannotWrite,
  BadSignaturePath,
  ImageSizeMismatch
};

struct AnnotError {
  AnnotErrorKind kind = AnnotErrorKind::Doc;
  velmora_doc::DocError doc;  // Doc
  std::string detail;         // FontUnreadable, FontCannotWrite, BadSignaturePath
  std::size_t bytes = 0;      // ImageSizeMismatch
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static AnnotError from(velmora_doc::DocError e) { return {AnnotErrorKind::Doc, std::move(e)}; }
  static AnnotError no_geometry() { return {AnnotErrorKind::NoGeometry}; }

  /// The user-facing text.
  std::string message() const;
};

template <class T>
using AnnotResult = std::expected<T, AnnotError>;

}  // namespace velmora_annot
