/*
 * Reads document properties out of an XMP packet and writes single property elements. A read feeds
 * parser events to a small state machine, which recognises properties by namespace and local name,
 * collects their texts and stores them in the matching field. In the other direction, Values
 * decides which RDF form a property takes and the element writer turns that form into markup. The
 * names cross over: the subject field belongs to dc:description, while dc:subject holds the
 * keywords.
 */
#include <velmora_metadata/xmp.hpp>

#include <velmora_metadata/text.hpp>
#include <velmora_utf/utf.hpp>
#include <velmora_utf/xml.hpp>

#include "xml_events.hpp"
#include "xmp_names.hpp"

namespace velmora_metadata::detail {

// The declarations go into the start tag as raw text, so they must bring their own leading space.
// An empty rdf_prefix gives unprefixed container names, which suits a packet where RDF is the
// default namespace.
void element_with_declarations(std::string& out, std::string_view qualified_name,
                               std::string_view declarations, std::string_view rdf_prefix,
                               const xmp::Shape& shape) {
  auto open = [&out](std::string_view prefix, std::string_view name) {
    out += '<';
    if (!prefix.empty()) (out += prefix) += ':';
    (out += name) += '>';
  };
  auto close = [&out](std::string_view prefix, std::string_view name) {
    out += "</";
    if (!prefix.empty()) (out += prefix) += ':';
    (out += name) += '>';
  };
  // An empty item list writes empty text instead of reading past the end.
  const std::string_view first = shape.items.empty() ? std::string_view() : std::string_view(shape.items[0]);
  out += '<';
  out += qualified_name;
  out += declarations;
  out += '>';
  switch (shape.kind) {
    case xmp::Shape::Kind::Alt:
      open(rdf_prefix, "Alt");
      out += '<';
      if (!rdf_prefix.empty()) (out += rdf_prefix) += ':';
      out += "li xml:lang=\"x-default\">";
      velmora_utf::append_xml_escaped(out, first, kUnfit);
      close(rdf_prefix, "li");
      close(rdf_prefix, "Alt");
      break;
    case xmp::Shape::Kind::Seq:
    case xmp::Shape::Kind::Bag: {
      const std::string_view container = shape.kind == xmp::Shape::Kind::Seq ? "Seq" : "Bag";
      open(rdf_prefix, container);
      for (const std::string& item : shape.items) {
        open(rdf_prefix, "li");
        velmora_utf::append_xml_escaped(out, item, kUnfit);
        close(rdf_prefix, "li");
      }
      close(rdf_prefix, container);
      break;
    }
    case xmp::Shape::Kind::Plain:
      velmora_utf::append_xml_escaped(out, first, kUnfit);
      break;
  }
  close({}, qualified_name);
}

}  // namespace velmora_metadata::detail

namespace velmora_metadata::xmp {

using detail::XmlEvent;

namespace {

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

std::optional<std::string> present(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view trimmed = velmora_utf::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// What a read keeps while it walks the events.
struct ReadState {
  Found found;
  // Nesting count of open rdf:Description elements; a property element is recognised only inside
  // one.
  int open_descriptions = 0;
  // The property whose element is open; while it is set, start tags only change depth.
  std::optional<Prop> reading;
  std::vector<std::string> texts;
  std::string collected;
  // Elements open inside the property; at 0 the next end tag closes the property itself.
  int depth = 0;

  void on_event(const XmlEvent& e) {
    switch (e.kind) {
      case XmlEvent::Kind::Start:
      case XmlEvent::Kind::Empty:
        on_tag(e, e.kind == XmlEvent::Kind::Empty);
        break;
      case XmlEvent::Kind::Text:
        // Appends, because the parser may deliver one run of text in several events.
        if (reading) collected += e.text;
        break;
      case XmlEvent::Kind::End:
        on_end(e);
        break;
    }
  }

  void on_tag(const XmlEvent& e, bool empty) {
    if (reading) {
      // An empty tag has no End event, so counting it would leave depth too high.
      if (!empty) ++depth;
      return;
    }
    if (names::is_rdf(e.name, "Description")) {
      // Properties may also be written as attributes of the description.
      for (const auto& attribute : e.attributes) {
        if (auto prop = prop_for(attribute.name.ns, attribute.name.local))
          store(found, *prop, {std::string(attribute.value)});
      }
      if (!empty) ++open_descriptions;
      return;
    }
    // An empty property element has no text and no End event; entering it would take later content
    // for its own.
    if (open_descriptions > 0 && !empty) {
      if (auto prop = prop_for(e.name.ns, e.name.local)) {
        reading = prop;
        texts.clear();
        collected.clear();
        depth = 0;
      }
    }
  }

  void on_end(const XmlEvent& e) {
    if (reading) {
      // Every end tag closes one text. For a creator Seq with items A and B, the two item ends
      // push A and B, the ends of the Seq and the creator find only blank text, and store joins
      // the two as "A, B".
      if (!text::is_blank(collected)) texts.push_back(std::move(collected));
      // Needed in both cases: a moved-from string has unspecified content, and blank text must not
      // leak into the next item.
      collected.clear();
      if (depth > 0) {
        --depth;
      } else {
        store(found, *reading, texts);
        reading.reset();
      }
      return;
    }
    if (names::is_rdf(e.name, "Description") && open_descriptions > 0) --open_descriptions;
  }
};

}  // namespace

std::optional<Shape> Values::shape(Prop prop) const {
  switch (prop) {
    case Prop::Title:
      if (auto t = present(title)) return Shape{Shape::Kind::Alt, {std::move(*t)}};
      return std::nullopt;
    case Prop::Description:
      if (auto s = present(subject)) return Shape{Shape::Kind::Alt, {std::move(*s)}};
      return std::nullopt;
    case Prop::Creator:
      if (auto a = present(author)) return Shape{Shape::Kind::Seq, {std::move(*a)}};
      return std::nullopt;
    case Prop::Keywords:
      if (auto k = present(keywords)) return Shape{Shape::Kind::Plain, {std::move(*k)}};
      return std::nullopt;
    case Prop::Subject:
      // One keywords text feeds two properties: "a, b" stays a single text for pdf:Keywords and
      // becomes two Bag items here.
      if (auto k = present(keywords)) return Shape{Shape::Kind::Bag, split_keywords(*k)};
      return std::nullopt;
    case Prop::ModifyDate:
    case Prop::MetadataDate:
      return Shape{Shape::Kind::Plain, {date}};
  }
  return std::nullopt;
}

void element(std::string& out, std::string_view qualified_name, std::string_view rdf_prefix,
             const Shape& shape) {
  detail::element_with_declarations(out, qualified_name, {}, rdf_prefix, shape);
}

void store(Found& found, Prop prop, const std::vector<std::string>& texts) {
  std::vector<std::string> kept;
  for (const std::string& t : texts) {
    std::string_view trimmed = velmora_utf::trim(t);
    if (!trimmed.empty()) kept.emplace_back(trimmed);
  }
  std::string joined = join(kept);
  // Without usable text, a value found earlier stays untouched.
  if (joined.empty()) return;
  switch (prop) {
    case Prop::Title:
      found.title = std::move(joined);
      break;
    case Prop::Creator:
      found.author = std::move(joined);
      break;
    case Prop::Description:
      found.subject = std::move(joined);
      break;
    case Prop::Keywords:
      found.keywords = std::move(joined);
      break;
    case Prop::Subject:
      // Fills the field only while it is unset, whereas pdf:Keywords overwrites it; that makes the
      // precedence independent of order.
      if (!found.keywords) found.keywords = std::move(joined);
      break;
    case Prop::ModifyDate:
    case Prop::MetadataDate:
      break;
  }
}

std::optional<Prop> prop_for(std::string_view namespace_name, std::string_view local_name) {
  for (const names::PropName& p : names::kProps) {
    if (p.ns == namespace_name && p.local == local_name) return p.prop;
  }
  return std::nullopt;
}

std::vector<std::string> split_keywords(std::string_view keywords) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t comma = keywords.find(',');
    // With no comma left, substr takes the whole rest, which is the last piece.
    std::string_view piece = velmora_utf::trim(keywords.substr(0, comma));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    keywords.remove_prefix(comma + 1);
  }
  return out;
}

Found read(std::string_view packet) {
  ReadState state;
  // The result is not needed, because whatever was stored before a fault stays in state.
  detail::read_xml_events(packet, [&state](const XmlEvent& e) {
    state.on_event(e);
    return true;
  });
  return state.found;
}

}  // namespace velmora_metadata::xmp
