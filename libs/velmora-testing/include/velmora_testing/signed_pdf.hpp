#pragma once
// Fixtures that carry digital-signature dictionaries, whose byte ranges must
// name the length of the very file they are in.

#include <string>
#include <vector>

namespace velmora_testing {

/// One blank letter page and the given objects after it, in order; a body
/// beginning "stream:" becomes a stream with the rest as its dictionary
/// entries. In every body "@LEN@" becomes the file's length and "@REST@" that
/// length less 200, each written ten digits wide so the length stays the same.
std::string make_signed_pdf(const std::vector<std::string>& objects);

}  // namespace velmora_testing
