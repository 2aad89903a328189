#pragma once
// What the redaction scan of page text and the scan of the document model
// share: the request's finders and the ranges they find, without overlaps.

#include <cstdint>
#include <span>
#include <vector>

#include <velmora_engine/search.hpp>
#include <velmora_session/find_redact.hpp>

namespace velmora_session::find_redact::detail {

struct Candidate {
  RedactionCategory category;
  std::uint32_t first;
  std::uint32_t last;
};

/// The request's finders: its categories other than terms, and its terms
/// trimmed, the empty ones left out.
velmora_engine::ScanFinders finders_of(const ScanForRedactionRequest& request);

/// Earlier start first, then the longer; of overlapping candidates only the
/// first in that order stays.
std::vector<Candidate> without_overlaps(std::vector<Candidate> all);

/// What the finders found, as candidates without overlaps.
std::vector<Candidate> candidates_of(std::span<const velmora_engine::ScanMatch> found);

}  // namespace velmora_session::find_redact::detail
