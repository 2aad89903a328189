#pragma once
// The namespaces and names the XMP module recognises.

#include <velmora_metadata/xmp.hpp>

#include <array>
#include <string>
#include <string_view>

#include "xml_events.hpp"

namespace velmora_metadata::xmp::names {

inline constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kDublinCore = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kAdobePdf = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view kXmpBasic = "http://ns.adobe.com/xap/1.0/";

struct PropName {
  Prop prop;
  std::string_view ns;
  std::string_view local;
  std::string_view qualified;  // as written into a new description
};

// In Prop order, which is also the order in which missing properties are added.
inline constexpr std::array<PropName, 7> kProps = {{
    {Prop::Title, kDublinCore, "title", "dc:title"},
    {Prop::Creator, kDublinCore, "creator", "dc:creator"},
    {Prop::Description, kDublinCore, "description", "dc:description"},
    {Prop::Keywords, kAdobePdf, "Keywords", "pdf:Keywords"},
    {Prop::Subject, kDublinCore, "subject", "dc:subject"},
    {Prop::ModifyDate, kXmpBasic, "ModifyDate", "xmp:ModifyDate"},
    {Prop::MetadataDate, kXmpBasic, "MetadataDate", "xmp:MetadataDate"},
}};

inline bool is_rdf(const detail::XmlName& name, std::string_view local) {
  return name.ns == kRdf && name.local == local;
}

}  // namespace velmora_metadata::xmp::names

namespace velmora_metadata::detail {

// xmp::element, with namespace declarations (raw attribute text, each with its
// leading white space) kept from the start tag the element replaces.
void element_with_declarations(std::string& out, std::string_view qualified_name,
                               std::string_view declarations, std::string_view rdf_prefix,
                               const xmp::Shape& shape);

}  // namespace velmora_metadata::detail
