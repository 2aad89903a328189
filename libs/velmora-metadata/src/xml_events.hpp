#pragma once
// A namespace-aware event reader over libexpat. Every event carries the byte
// range it was read from, so a writer can copy untouched input exactly and
// replace only what it rewrites.

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include <velmora_utf/xml.hpp>

namespace velmora_metadata::detail {

// The packet writers keep what XML cannot carry: they read their packet back
// and refuse it, so a value is never written changed.
inline constexpr auto kUnfit = velmora_utf::UnfitCharacter::Keep;

struct XmlName {
  std::string_view ns;  // namespace name; "" when the name is in none
  std::string_view local;
  std::string_view prefix;  // "" when unprefixed
};

struct XmlAttribute {
  XmlName name;
  std::string_view value;  // references resolved, white space normalised
};

struct XmlEvent {
  enum class Kind { Start, Empty, End, Text };
  Kind kind = Kind::Text;
  XmlName name;                              // Start, Empty, End
  std::span<const XmlAttribute> attributes;  // Start, Empty: those written in the tag, in order
  std::string_view text;                     // Text: character data outside CDATA sections
  std::size_t begin = 0, end = 0;            // the event's bytes in the input
};

/// Reads `input` (UTF-8) and hands each event to `sink` until the sink answers
/// false. True when the whole input was read and is well-formed. An entity
/// declaration ends the reading as a fault: no DTD entity is ever expanded and
/// nothing outside the input is fetched.
bool read_xml_events(std::string_view input, const std::function<bool(const XmlEvent&)>& sink);

}  // namespace velmora_metadata::detail
