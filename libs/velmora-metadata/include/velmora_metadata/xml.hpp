#pragma once
// The one escape function for XML the program writes as text. Every XML writer
// goes through it, so the bytes written are exactly ours.

#include <string>
#include <string_view>

namespace velmora_metadata::xml {

/// Appends `text` with & < > ' " replaced by their predefined entity references;
/// fit for element content and for attribute values in either quote.
void append_escaped(std::string& out, std::string_view text);

/// `text` escaped as append_escaped does.
std::string escape(std::string_view text);

}  // namespace velmora_metadata::xml
