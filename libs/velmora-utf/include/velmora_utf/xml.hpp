#pragma once
// The one escape for the XML the program writes as text (XMP, XFDF, the Office
// files of the conversions).

#include <string>
#include <string_view>

namespace velmora_utf {

/// What becomes of a character XML 1.0 cannot carry (a C0 control other than
/// tab, line feed and carriage return; U+FFFE, U+FFFF): dropped, replaced by
/// U+FFFD, or kept for a writer that reads its result back and refuses it.
enum class UnfitCharacter { Drop, Replace, Keep };

/// Appends UTF-8 `text` with & < > ' " as entity references, fit for element
/// content and attribute values in either quote; ill-formed bytes become U+FFFD
/// (with Keep, they too are kept).
void append_xml_escaped(std::string& out, std::string_view text,
                        UnfitCharacter unfit = UnfitCharacter::Replace);
std::string xml_escape(std::string_view text, UnfitCharacter unfit = UnfitCharacter::Replace);

}  // namespace velmora_utf
