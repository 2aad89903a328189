#pragma once
// The one escape function for the XML the conversions write as text.

#include <string>
#include <string_view>

namespace velmora_convert::xml {

/// `text` escaped for XML character data and attribute values: & < > " as
/// entities, the apostrophe kept; tab, line feed and carriage return kept;
/// other control characters below U+0020 and U+FFFE, U+FFFF dropped.
std::string escape(std::string_view text);

}  // namespace velmora_convert::xml
