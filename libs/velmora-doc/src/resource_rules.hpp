#pragma once
// How the resource writers hold the dictionaries they change: each one either
// lives inside its holder or is an object of its own, and is written back there.

#include <optional>
#include <string_view>

#include <pdfobj/object.hpp>

#include "velmora_doc/document.hpp"

namespace velmora_doc::detail {

struct HeldDictionary {
  pdfobj::Dictionary dict;             // a copy to change
  std::optional<pdfobj::ObjectId> id;  // its own id when it came through a reference
};

// A page's resources as the page-level writers start from them.
struct PageResources {
  pdfobj::Dictionary page;  // copy of the page dictionary
  HeldDictionary resources;
};

// holder[key]: absent or of another kind starts empty; a direct dictionary is
// copied; a reference must name a dictionary (Load / NotADictionary).
DocResult<HeldDictionary> held_dictionary(const Document& doc, const pdfobj::Dictionary& holder,
                                          std::string_view key);

}  // namespace velmora_doc::detail
