// Fixtures the shared PdfBuilder does not make: object streams behind a
// predicted cross-reference stream, hybrid files, and small helpers.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pdfobj/reader.hpp>
#include <velmora_testing/testing.hpp>

namespace pdfobj_test {

inline std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

inline pdfobj::Graph load_ok(std::string_view file, const pdfobj::LoadOptions& options = {}) {
  auto g = pdfobj::load(file, options);
  if (!g) throw std::runtime_error("load failed: " + g.error().message());
  return std::move(*g);
}

// Catalog (1), page tree (2) and page (3) live in object stream 5; the
// content stream (4) is direct; 6 is a cross-reference stream with fields of
// 1, 2 and 2 bytes, compressed with Flate behind the PNG Up predictor.
// With `hybrid`, a classic table (listing 1..3 as free) points at the stream
// through XRefStm instead, as files written for both kinds of reader do.
inline std::string object_stream_pdf(bool hybrid = false) {
  std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets(7, 0);

  std::string content = "BT /F1 12 Tf 72 700 Td (in a stream) Tj ET";
  offsets[4] = out.size();
  out += fmt::format("4 0 obj\n<< /Length {} >>\nstream\n{}\nendstream\nendobj\n", content.size(), content);

  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Note (compressed) >>",
  };
  std::string header, payload;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    header += fmt::format("{} {} ", i + 1, payload.size());
    payload += bodies[i] + "\n";
  }
  std::string stm = velmora_testing::deflate(header + payload);
  offsets[5] = out.size();
  out += fmt::format("5 0 obj\n<< /Type /ObjStm /N 3 /First {} /Filter /FlateDecode /Length {} >>\nstream\n",
                     header.size(), stm.size());
  out += stm + "\nendstream\nendobj\n";

  offsets[6] = out.size();
  // Rows: type, field 2 (2 bytes), field 3 (2 bytes); PNG Up predictor per row.
  std::vector<std::array<std::uint8_t, 5>> rows;
  auto row = [&](int type, unsigned f2, unsigned f3) {
    rows.push_back({static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(f2 >> 8),
                    static_cast<std::uint8_t>(f2 & 0xFF), static_cast<std::uint8_t>(f3 >> 8),
                    static_cast<std::uint8_t>(f3 & 0xFF)});
  };
  row(0, 0, 0xFFFF);
  for (unsigned i = 0; i < 3; ++i) row(2, 5, i);
  row(1, static_cast<unsigned>(offsets[4]), 0);
  row(1, static_cast<unsigned>(offsets[5]), 0);
  row(1, static_cast<unsigned>(offsets[6]), 0);
  std::string predicted;
  std::array<std::uint8_t, 5> prev{};
  for (const auto& r : rows) {
    predicted.push_back(2);  // Up
    for (int k = 0; k < 5; ++k)
      predicted.push_back(static_cast<char>(static_cast<std::uint8_t>(r[k] - prev[k])));
    prev = r;
  }
  std::string xref = velmora_testing::deflate(predicted);
  std::string extra = hybrid ? "" : " /Root 1 0 R";
  out += fmt::format(
      "6 0 obj\n<< /Type /XRef /Size 7 /W [1 2 2]{} /Filter /FlateDecode /DecodeParms << /Predictor 12 "
      "/Columns 5 >> "
      "/Length {} >>\nstream\n",
      extra, xref.size());
  out += xref + "\nendstream\nendobj\n";

  if (!hybrid) {
    out += fmt::format("startxref\n{}\n%%EOF\n", offsets[6]);
    return out;
  }
  std::size_t table = out.size();
  out += "xref\n0 7\n0000000000 65535 f \n";
  for (int i = 1; i <= 3; ++i) out += "0000000000 00000 f \n";
  for (int i = 4; i <= 6; ++i) out += fmt::format("{:010} 00000 n \n", offsets[i]);
  out += fmt::format("trailer\n<< /Size 7 /Root 1 0 R /XRefStm {} >>\nstartxref\n{}\n%%EOF\n", offsets[6],
                     table);
  return out;
}

// Ids as a short text for failure messages.
inline std::string id_text(pdfobj::ObjectId id) { return fmt::format("{} {}", id.num, id.gen); }

}  // namespace pdfobj_test
