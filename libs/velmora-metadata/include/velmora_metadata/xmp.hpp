#pragma once
// The document properties inside an XMP packet (RDF/XML): read the title,
// author, subject and keywords, and rewrite a packet so that it agrees with
// new properties and a new date while every other byte stays as it was.
// Works on the packet's text only; finding and replacing the stream is the
// caller's business.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_metadata::xmp {

/// The properties this module reads and writes, in the order missing ones are added.
enum class Prop { Title, Creator, Description, Keywords, Subject, ModifyDate, MetadataDate };

/// How one property is written.
struct Shape {
  enum class Kind { Alt, Seq, Bag, Plain };
  Kind kind = Kind::Plain;
  /// One text for Alt and Plain; the list items for Seq and Bag.
  std::vector<std::string> items;

  friend bool operator==(const Shape&, const Shape&) = default;
};

/// What a rewrite writes.
struct Values {
  /// ISO 8601 date for xmp:ModifyDate and xmp:MetadataDate.
  std::string date;
  std::optional<std::string> title, author, subject, keywords;

  /// The shape of `prop`, or none when it is to be absent (texts are trimmed;
  /// a blank or missing text is absent; the dates are always present).
  std::optional<Shape> shape(Prop prop) const;
};

/// What a read found.
struct Found {
  std::optional<std::string> title, author, subject, keywords;

  friend bool operator==(const Found&, const Found&) = default;
};

/// The properties of a packet; a packet that is not well-formed gives what was
/// found before the fault.
Found read(std::string_view packet);

/// The packet rewritten to agree with `values`, or none when it cannot be
/// rewritten (not well-formed, no rdf:RDF end tag, DTD entities).
std::optional<std::string> sync(std::string_view packet, const Values& values);

/// Appends the element `qualified_name` holding `shape`, with RDF containers
/// under `rdf_prefix`; no white space is added anywhere.
void element(std::string& out, std::string_view qualified_name, std::string_view rdf_prefix,
             const Shape& shape);

/// Records the texts read for `prop`: trimmed, blank ones dropped, joined with ", ".
/// pdf:Keywords wins over dc:subject whichever comes first; dates are not read.
void store(Found& found, Prop prop, const std::vector<std::string>& texts);

/// The property named by a namespace name and a local name (both exact), if any.
std::optional<Prop> prop_for(std::string_view namespace_name, std::string_view local_name);

/// A keyword text split at every comma, each piece trimmed, empty pieces dropped.
std::vector<std::string> split_keywords(std::string_view keywords);

}  // namespace velmora_metadata::xmp
