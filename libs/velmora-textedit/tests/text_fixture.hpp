#pragma once
// One-page documents for the text-run tests: the content is given as text,
// with /F1 a Helvetica font in WinAnsiEncoding unless the test says otherwise.

#include <string>
#include <string_view>
#include <vector>

#include <velmora_textedit/runs.hpp>

#include "font_fixture.hpp"

namespace text_test {

using font_test::Obj;

inline constexpr std::string_view kHelvetica =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// Object 4 is the font (`font`, or none when empty), 5 the content, then `more` from 6 on;
// `resources` goes into the page's Resources besides the font.
inline velmora_doc::Document page_with(std::string_view content, std::string_view font = kHelvetica,
                                       std::string_view resources = "", std::vector<Obj> more = {}) {
  std::vector<Obj> objects = {{font.empty() ? std::string("null") : std::string(font)},
                              font_test::stream(std::string(content))};
  for (Obj& o : more) objects.push_back(std::move(o));
  const std::string fonts = font.empty() ? "" : "/Font << /F1 4 0 R >>";
  return font_test::document(objects,
                             "/Resources << " + fonts + " " + std::string(resources) + " >> /Contents 5 0 R");
}

inline std::string content_of(const velmora_doc::Document& doc, std::uint32_t page = 0) {
  auto bytes = doc.page_content_bytes(page);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<" + bytes.error().message() + ">";
}

inline std::vector<velmora_textedit::TextRun> runs_of(const velmora_doc::Document& doc,
                                                      std::uint32_t page = 0) {
  auto runs = velmora_textedit::list_text_runs_in_page(doc, page);
  if (!runs) throw std::runtime_error("listing failed: " + runs.error().message());
  return std::move(*runs);
}

inline std::vector<std::string> texts(const std::vector<velmora_textedit::TextRun>& runs) {
  std::vector<std::string> out;
  for (const auto& r : runs) out.push_back(r.text);
  return out;
}

}  // namespace text_test
