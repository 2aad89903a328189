#include "xml_events.hpp"

#include <expat.h>

#include <climits>
#include <memory>
#include <vector>

namespace velmora_metadata::detail {
namespace {

// Separates namespace name, local name and prefix in the names expat reports.
// A control character cannot occur in a namespace name or an XML name.
constexpr char kSeparator = '\x01';

XmlName split_name(std::string_view triplet) {
  XmlName name;
  const std::size_t first = triplet.find(kSeparator);
  if (first == std::string_view::npos) {
    name.local = triplet;
    return name;
  }
  name.ns = triplet.substr(0, first);
  std::string_view rest = triplet.substr(first + 1);
  const std::size_t second = rest.find(kSeparator);
  name.local = rest.substr(0, second);
  if (second != std::string_view::npos) name.prefix = rest.substr(second + 1);
  return name;
}

struct Reader {
  XML_Parser parser = nullptr;
  std::string_view input;
  const std::function<bool(const XmlEvent&)>* sink = nullptr;
  int cdata_depth = 0;
  bool stopped = false;
  std::vector<XmlAttribute> attributes;

  void span_of_current(XmlEvent& e) const {
    const auto at = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser));
    const auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(parser));
    e.begin = at;
    e.end = at + count;
  }

  void deliver(const XmlEvent& e) {
    if (stopped) return;
    if (!(*sink)(e)) stop();
  }

  void stop() {
    stopped = true;
    XML_StopParser(parser, XML_FALSE);
  }
};

void on_start(void* data, const XML_Char* name, const XML_Char** atts) {
  auto& r = *static_cast<Reader*>(data);
  XmlEvent e;
  r.span_of_current(e);
  // Expat reports an empty-element tag as a start and an end; telling them
  // apart here gives the writer one event for the one tag it replaces.
  const std::string_view raw = r.input.substr(e.begin, e.end - e.begin);
  e.kind = raw.ends_with("/>") ? XmlEvent::Kind::Empty : XmlEvent::Kind::Start;
  e.name = split_name(name);
  // Attributes defaulted by a DTD come after the specified ones; they were never written.
  const int specified = XML_GetSpecifiedAttributeCount(r.parser);
  r.attributes.clear();
  for (int i = 0; i + 1 < specified && atts[i]; i += 2)
    r.attributes.push_back({split_name(atts[i]), atts[i + 1]});
  e.attributes = r.attributes;
  r.deliver(e);
}

void on_end(void* data, const XML_Char* name) {
  auto& r = *static_cast<Reader*>(data);
  // The end of an empty-element tag has no bytes of its own: the Empty event stood for both.
  if (XML_GetCurrentByteCount(r.parser) == 0) return;
  XmlEvent e;
  r.span_of_current(e);
  e.kind = XmlEvent::Kind::End;
  e.name = split_name(name);
  r.deliver(e);
}

void on_text(void* data, const XML_Char* s, int len) {
  auto& r = *static_cast<Reader*>(data);
  if (r.cdata_depth > 0) return;
  XmlEvent e;
  r.span_of_current(e);
  e.kind = XmlEvent::Kind::Text;
  e.text = std::string_view(s, static_cast<std::size_t>(len));
  r.deliver(e);
}

void on_cdata_start(void* data) { ++static_cast<Reader*>(data)->cdata_depth; }
void on_cdata_end(void* data) { --static_cast<Reader*>(data)->cdata_depth; }

void on_entity_decl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                    const XML_Char*, const XML_Char*) {
  static_cast<Reader*>(data)->stop();
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

bool read_xml_events(std::string_view input, const std::function<bool(const XmlEvent&)>& sink) {
  if (input.size() > static_cast<std::size_t>(INT_MAX)) return false;
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(
      XML_ParserCreateNS("UTF-8", kSeparator));
  if (!parser) return false;
  Reader reader;
  reader.parser = parser.get();
  reader.input = input;
  reader.sink = &sink;
  XML_SetUserData(parser.get(), &reader);
  XML_SetReturnNSTriplet(parser.get(), 1);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  XML_SetCdataSectionHandler(parser.get(), on_cdata_start, on_cdata_end);
  XML_SetEntityDeclHandler(parser.get(), on_entity_decl);
  const XML_Status status = XML_Parse(parser.get(), input.data(), static_cast<int>(input.size()), XML_TRUE);
  return status == XML_STATUS_OK && !reader.stopped;
}

}  // namespace velmora_metadata::detail
