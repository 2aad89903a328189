#pragma once
// Small documents for the font tests: one page whose resources and objects
// are written as PDF source text.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <pdfobj/reader.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_testing/testing.hpp>

namespace font_test {

// An object numbered from 4 on: a plain body, or a stream with its data.
struct Obj {
  std::string body;
  std::optional<std::string> stream;
  bool flate = false;
};

inline Obj stream(std::string data, bool flate = false) { return {"", std::move(data), flate}; }

// 1 catalog, 2 the page tree root (with `root_entries`), 3 the one page (with
// `page_entries`), then `objects` as 4, 5, ...
inline velmora_doc::Document document(const std::vector<Obj>& objects, std::string_view page_entries = "",
                                      std::string_view root_entries = "") {
  velmora_testing::PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] " + std::string(root_entries) +
        " >>");
  b.add("<< /Type /Page /Parent 2 0 R " + std::string(page_entries) + " >>");
  for (const Obj& o : objects) {
    if (o.stream) {
      b.add_stream("", *o.stream, o.flate);
    } else {
      b.add(o.body);
    }
  }
  b.set_root(1);
  auto doc = velmora_doc::Document::from_bytes(b.build());
  if (!doc) throw std::runtime_error("fixture does not load: " + doc.error().message());
  return std::move(*doc);
}

inline pdfobj::Dictionary dict(std::string_view text) {
  auto o = pdfobj::parse_object(text);
  if (!o || !o->is_dict()) throw std::runtime_error("bad fixture dictionary: " + std::string(text));
  return o->as_dict();
}

// A ToUnicode CMap around the given sections.
inline std::string cmap(std::string_view sections) {
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
         std::string(sections) + "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

}  // namespace font_test
