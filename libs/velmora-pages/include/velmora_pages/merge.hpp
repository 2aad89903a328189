#pragma once
// Joining whole documents into one.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <pdfobj/object.hpp>
#include <velmora_pages/error.hpp>
#include <velmora_pages/extract.hpp>

namespace velmora_pages {

/// What a merged document takes over from its first source.
struct Description {
  /// Title, Author, Subject, Keywords, Creator and CreationDate of the first
  /// source's information dictionary, in this order, where present.
  pdfobj::Dictionary entries;
  /// The first source's catalog Metadata, when it is a reference.
  std::optional<pdfobj::ObjectId> metadata;

  /// The merged document's information dictionary: `entries` and ModDate now.
  pdfobj::Dictionary info() const;
  /// The same with ModDate at `unix_seconds`.
  pdfobj::Dictionary info_at(std::int64_t unix_seconds) const;
};

/// All pages of every source, in source order, as one new PDF 1.5 file. Each
/// page keeps its own size, rotation and resources; the catalog is the last
/// source's, with the interactive forms, optional-content settings and page
/// labels of all sources joined into it; the outline goes.
PagesResult<Bytes> merge(std::span<const Bytes> sources);

}  // namespace velmora_pages
