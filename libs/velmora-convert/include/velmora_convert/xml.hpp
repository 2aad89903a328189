#pragma once
// The escape for the XML the conversions write as text.

#include <string>
#include <string_view>

#include <velmora_utf/xml.hpp>

namespace velmora_convert::xml {

/// `text` escaped for XML character data and attribute values; characters XML
/// cannot carry are dropped, as stray controls in a page's text are no text.
inline std::string escape(std::string_view text) {
  return velmora_utf::xml_escape(text, velmora_utf::UnfitCharacter::Drop);
}

}  // namespace velmora_convert::xml
