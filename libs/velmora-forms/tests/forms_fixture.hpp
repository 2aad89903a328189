#pragma once
// Form documents for the tests: one page whose annotations and fields are
// given as PDF source, read into the document model.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pdfobj/content.hpp>
#include <pdfobj/reader.hpp>
#include <pdfobj/writer.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_testing/testing.hpp>

namespace velmora_forms::testing {

// Objects 1 catalog, 2 pages, 3 the page (300 × 200), 4 the form, 5 a
// Helvetica font; `objects` are numbered from 6.
struct FormSpec {
  std::vector<std::string> objects;
  std::vector<int> annots;  // object numbers listed in the page's Annots
  std::vector<int> fields;  // object numbers listed in the form's Fields
  // Entries of the form besides Fields; "none" leaves the catalog without a form.
  std::string form = "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >>";
};

inline std::string refs(const std::vector<int>& numbers) {
  std::string out = "[";
  for (int n : numbers) out += std::to_string(n) + " 0 R ";
  return out + "]";
}

inline std::string form_pdf(const FormSpec& spec) {
  velmora_testing::PdfBuilder b;
  const bool has_form = spec.form != "none";
  b.add(has_form ? "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>" : "<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots " + refs(spec.annots) + " >>");
  b.add(has_form ? "<< " + spec.form + " /Fields " + refs(spec.fields) + " >>" : "null");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (const std::string& body : spec.objects) b.add(body);
  b.set_root(1);
  return b.build();
}

inline velmora_doc::Document load(const std::string& pdf) {
  auto doc = velmora_doc::Document::from_bytes(pdf);
  if (!doc) throw std::runtime_error(doc.error().message());
  return std::move(*doc);
}

inline pdfobj::Graph graph_of(const FormSpec& spec) {
  auto graph = pdfobj::load(form_pdf(spec));
  if (!graph) throw std::runtime_error(graph.error().message());
  return std::move(*graph);
}

inline std::string encoded(const std::vector<pdfobj::Operation>& ops) {
  auto bytes = pdfobj::encode_content(ops);
  if (!bytes) return "<unencodable: " + bytes.error().message() + ">";
  return std::string(bytes->begin(), bytes->end());
}

inline const pdfobj::Dictionary& dict(const pdfobj::Graph& g, int num) {
  return g.find({static_cast<std::uint32_t>(num), 0})->as_dict();
}

// The content of the normal appearance stream the widget refers to.
inline std::string normal_content(const pdfobj::Graph& g, int widget) {
  const pdfobj::Dictionary* ap = dict(g, widget).get_dict("AP");
  if (!ap || !ap->get_ref("N")) return "<no normal appearance>";
  const pdfobj::Object* stream = g.find(*ap->get_ref("N"));
  if (!stream || !stream->is_stream()) return "<not a stream>";
  return std::string(stream->as_stream().data.view());
}

inline std::string pdf_text(const pdfobj::Object& o) {
  auto text = pdfobj::to_pdf_text(o);
  return text ? *text : "<unwritable>";
}

}  // namespace velmora_forms::testing
