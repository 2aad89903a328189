// Rewriting a packet. The input is copied byte for byte up to each tag that
// changes; only rdf:Description start tags, the seven properties and the new
// description before </rdf:RDF> are written anew, so the packet wrapper,
// padding, comments and every other element stay exactly as they were.

#include <velmora_metadata/text.hpp>
#include <velmora_metadata/xmp.hpp>
#include <velmora_utf/xml.hpp>

#include <array>

#include "xml_events.hpp"
#include "xmp_names.hpp"

namespace velmora_metadata::xmp {
namespace {

using detail::XmlEvent;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One attribute of a raw start tag, as offsets into the tag's text.
struct RawAttribute {
  std::size_t lead = 0;   // where the white space before it starts
  std::size_t begin = 0;  // its name
  std::size_t end = 0;    // one past its closing quote
  std::string_view name;
};

struct RawTag {
  std::string_view qualified_name;
  std::vector<RawAttribute> attributes;
  std::size_t tail = 0;  // the white space and ">" or "/>" that end the tag
};

// Splits a start or empty-element tag that the reader has already found well-formed.
std::optional<RawTag> split_tag(std::string_view tag) {
  RawTag out;
  const std::size_t n = tag.size();
  std::size_t pos = 1;
  while (pos < n && !is_xml_space(tag[pos]) && tag[pos] != '/' && tag[pos] != '>') ++pos;
  out.qualified_name = tag.substr(1, pos - 1);
  while (true) {
    const std::size_t lead = pos;
    while (pos < n && is_xml_space(tag[pos])) ++pos;
    if (pos >= n) return std::nullopt;
    if (tag[pos] == '/' || tag[pos] == '>') {
      out.tail = lead;
      return out;
    }
    const std::size_t begin = pos;
    while (pos < n && !is_xml_space(tag[pos]) && tag[pos] != '=') ++pos;
    const std::string_view name = tag.substr(begin, pos - begin);
    while (pos < n && is_xml_space(tag[pos])) ++pos;
    if (pos >= n || tag[pos] != '=') return std::nullopt;
    ++pos;
    while (pos < n && is_xml_space(tag[pos])) ++pos;
    if (pos >= n || (tag[pos] != '"' && tag[pos] != '\'')) return std::nullopt;
    const std::size_t close = tag.find(tag[pos], pos + 1);
    if (close == std::string_view::npos) return std::nullopt;
    pos = close + 1;
    out.attributes.push_back({lead, begin, pos, name});
  }
}

bool is_namespace_declaration(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

// The value a property takes as an attribute: one text, or the items joined.
std::string attribute_text(const Shape& shape) {
  std::string out;
  for (const std::string& item : shape.items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

class Syncer {
 public:
  Syncer(std::string_view input, const Values& values) : input_(input), values_(values) {}

  bool on_event(const XmlEvent& e) {
    if (skipping_) return skip(e);
    switch (e.kind) {
      case XmlEvent::Kind::Start:
      case XmlEvent::Kind::Empty:
        return on_tag(e);
      case XmlEvent::Kind::End:
        on_end(e);
        return true;
      case XmlEvent::Kind::Text:
        return true;
    }
    return true;
  }

  std::optional<std::string> finish() {
    if (!rdf_end_met_ || skipping_) return std::nullopt;
    copy_until(input_.size());
    return std::move(out_);
  }

 private:
  // A property element being replaced.
  struct Skip {
    Prop prop;
    std::string_view qualified_name;
    std::string declarations;
    int depth = 0;  // elements open inside it
  };

  bool on_tag(const XmlEvent& e) {
    const bool empty = e.kind == XmlEvent::Kind::Empty;
    if (names::is_rdf(e.name, "Description")) {
      if (!rewrite_description(e)) return false;
      if (!empty) stack_.push_back(true);
      return true;
    }
    if (!stack_.empty() && stack_.back()) {
      if (auto prop = prop_for(e.name.ns, e.name.local)) {
        met_[static_cast<std::size_t>(*prop)] = true;
        const std::string_view tag = input_.substr(e.begin, e.end - e.begin);
        auto raw = split_tag(tag);
        if (!raw) return false;
        // Declarations on the property's own tag stay, or its prefix would come unbound.
        std::string declarations;
        for (const RawAttribute& a : raw->attributes) {
          if (is_namespace_declaration(a.name)) declarations += tag.substr(a.lead, a.end - a.lead);
        }
        copy_until(e.begin);
        Skip property{*prop, raw->qualified_name, std::move(declarations), 0};
        if (empty) {
          copied_ = e.end;
          write_property(property);
        } else {
          skipping_ = std::move(property);
        }
        return true;
      }
    }
    if (!empty) stack_.push_back(false);
    return true;
  }

  // Inside a property being replaced: nothing is copied until its end tag.
  bool skip(const XmlEvent& e) {
    if (e.kind == XmlEvent::Kind::Start) {
      ++skipping_->depth;
    } else if (e.kind == XmlEvent::Kind::End) {
      if (skipping_->depth > 0) {
        --skipping_->depth;
      } else {
        copied_ = e.end;
        write_property(*skipping_);
        skipping_.reset();
      }
    }
    return true;
  }

  void on_end(const XmlEvent& e) {
    if (names::is_rdf(e.name, "RDF")) {
      copy_until(e.begin);
      append_missing(rdf_prefix_ ? std::string_view(*rdf_prefix_) : e.name.prefix);
      rdf_end_met_ = true;
    }
    if (!stack_.empty()) stack_.pop_back();
  }

  bool rewrite_description(const XmlEvent& e) {
    if (!rdf_prefix_) rdf_prefix_ = std::string(e.name.prefix);
    const std::string_view tag = input_.substr(e.begin, e.end - e.begin);
    auto raw = split_tag(tag);
    if (!raw) return false;
    copy_until(e.begin);
    out_ += '<';
    out_ += raw->qualified_name;
    std::size_t resolved = 0;
    for (const RawAttribute& a : raw->attributes) {
      const std::string_view whole = tag.substr(a.lead, a.end - a.lead);
      // Namespace declarations are not among the reader's attributes.
      if (is_namespace_declaration(a.name)) {
        out_ += whole;
        continue;
      }
      if (resolved >= e.attributes.size()) return false;
      const detail::XmlAttribute& attribute = e.attributes[resolved++];
      if (auto prop = prop_for(attribute.name.ns, attribute.name.local)) {
        met_[static_cast<std::size_t>(*prop)] = true;
        if (auto shape = values_.shape(*prop)) {
          out_ += tag.substr(a.lead, a.begin - a.lead);
          out_ += a.name;
          out_ += "=\"";
          velmora_utf::append_xml_escaped(out_, attribute_text(*shape), detail::kUnfit);
          out_ += '"';
        }
        continue;
      }
      if (names::is_rdf(attribute.name, "about")) about_ = std::string(attribute.value);
      out_ += whole;
    }
    if (resolved != e.attributes.size()) return false;
    out_ += tag.substr(raw->tail);
    copied_ = e.end;
    return true;
  }

  void write_property(const Skip& property) {
    if (auto shape = values_.shape(property.prop))
      detail::element_with_declarations(out_, property.qualified_name, property.declarations,
                                        element_prefix(), *shape);
  }

  // Containers need a prefix bound to RDF; where the packet gives none we write
  // "rdf", and the final check refuses the result if that prefix is unbound.
  std::string_view element_prefix() const {
    return rdf_prefix_ && !rdf_prefix_->empty() ? std::string_view(*rdf_prefix_) : std::string_view("rdf");
  }

  void append_missing(std::string_view end_prefix) {
    const std::string_view prefix = end_prefix.empty() ? element_prefix() : end_prefix;
    std::string appended;
    for (const names::PropName& p : names::kProps) {
      bool& met = met_[static_cast<std::size_t>(p.prop)];
      if (met) continue;
      if (auto shape = values_.shape(p.prop)) {
        element(appended, p.qualified, prefix, *shape);
        met = true;
      }
    }
    if (appended.empty()) return;
    out_ += '<';
    (out_ += prefix) += ":Description ";
    (out_ += prefix) += ":about=\"";
    velmora_utf::append_xml_escaped(out_, about_, detail::kUnfit);
    out_ += "\" xmlns:dc=\"";
    out_ += names::kDublinCore;
    out_ += "\" xmlns:pdf=\"";
    out_ += names::kAdobePdf;
    out_ += "\" xmlns:xmp=\"";
    out_ += names::kXmpBasic;
    out_ += "\">";
    out_ += appended;
    out_ += "</";
    (out_ += prefix) += ":Description>";
  }

  void copy_until(std::size_t pos) {
    if (pos > copied_) out_.append(input_.substr(copied_, pos - copied_));
    copied_ = pos;
  }

  std::string_view input_;
  const Values& values_;
  std::string out_;
  std::size_t copied_ = 0;
  std::vector<bool> stack_;  // one entry per open element: is it an rdf:Description?
  std::array<bool, names::kProps.size()> met_{};
  std::optional<std::string> rdf_prefix_;  // from the first rdf:Description
  std::string about_;
  bool rdf_end_met_ = false;
  std::optional<Skip> skipping_;
};

}  // namespace

std::optional<std::string> sync(std::string_view packet, const Values& values) {
  Syncer syncer(packet, values);
  const bool read_whole =
      detail::read_xml_events(packet, [&syncer](const XmlEvent& e) { return syncer.on_event(e); });
  if (!read_whole) return std::nullopt;
  std::optional<std::string> out = syncer.finish();
  if (!out || !text::is_utf8(*out)) return std::nullopt;
  // What we write must read back: a text the user typed may hold characters XML
  // cannot carry, and a packet may lack a usable RDF prefix.
  if (!detail::read_xml_events(*out, [](const XmlEvent&) { return true; })) return std::nullopt;
  return out;
}

}  // namespace velmora_metadata::xmp
