#pragma once
// Made-up hostile files whose streams decode to far more than their pages can
// use: an image that inflates past its declared size, a content stream of a
// gigabyte, three million paths, a huge embedded font program, a /W array of
// two million entries and a RunLength image bomb. Each page also shows a line
// of text with a card number, so that a scan has something to find. Beside
// them, a plain document of 2,000 pages of running text shows what the checks
// that refuse the bombs cost an ordinary file. Each file is made once into the
// temporary folder.

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <velmora_testing/testing.hpp>

#include "pages.hpp"

namespace velmora_bench {

enum class Bomb { Image, Content, Paths, Font, Widths, RunLength, Plain };

/// zlib's compression of `unit` repeated to `total` bytes (after `head`),
/// made a piece at a time so that the whole is never held.
inline std::string deflate_repeated(std::string_view head, std::string_view unit, std::size_t total) {
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::string out;
  char buffer[1 << 16];
  const auto pump = [&](std::string_view in, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
  };
  std::size_t done = 0;
  std::string repeated;
  while (repeated.size() < (std::size_t{1} << 20)) repeated += unit;
  pump(head, Z_NO_FLUSH);
  done += head.size();
  while (done < total) {
    const std::size_t n = std::min(repeated.size(), total - done);
    pump(std::string_view(repeated).substr(0, n), Z_NO_FLUSH);
    done += n;
  }
  pump({}, Z_FINISH);
  deflateEnd(&z);
  return out;
}

/// A page of text and what the bomb adds: the whole file.
inline std::string bomb_pdf(Bomb kind) {
  if (kind == Bomb::Plain) {
    std::vector<velmora_testing::PageSpec> pages(2000);
    for (auto& page : pages) page.content = text_page_content();
    return velmora_testing::make_simple_pdf(pages);
  }
  velmora_testing::PdfBuilder b;
  const std::string text = "BT /F1 14 Tf 72 720 Td (Card 4111 1111 1111 1111 on file) Tj ET\n";
  const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string fonts = fmt::format("/F1 {} 0 R", font);
  std::string xobjects;
  std::string content;  // compressed, with its dictionary entries
  std::string content_entries = "/Filter /FlateDecode";
  switch (kind) {
    case Bomb::Plain:
      break;
    case Bomb::Image:
    case Bomb::RunLength: {
      // 1000 by 1000 RGB pixels declared (3 MB), 400 MB (Flate) or 280 MB
      // (RunLength) decoded.
      std::string data;
      std::string filter;
      if (kind == Bomb::Image) {
        data = deflate_repeated({}, std::string(4096, '\x80'), std::size_t{400} << 20);
        filter = "/FlateDecode";
      } else {
        // Each two bytes repeat one byte 128 times.
        for (std::size_t made = 0; made < (std::size_t{280} << 20); made += 128) data += "\x81\x80";
        data += '\x80';
        filter = "/RunLengthDecode";
      }
      const int image = b.add_stream(
          fmt::format("/Type /XObject /Subtype /Image /Width 1000 /Height 1000 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8 /Filter {}",
                      filter),
          data);
      xobjects = fmt::format("/XObject << /Im1 {} 0 R >>", image);
      content = deflate_repeated("q 540 0 0 600 36 96 cm /Im1 Do Q\n" + text, " ", 1);
      break;
    }
    case Bomb::Content:
      content = deflate_repeated(text, "q Q\n", std::size_t{1} << 30);
      break;
    case Bomb::Paths: {
      std::string paths;
      for (int i = 0; i < 4096; ++i)
        paths += fmt::format("{} {} m {} {} l S\n", 36 + i % 500, 100 + i % 37, 40 + i % 501, 120 + i % 41);
      content = deflate_repeated(text, paths, paths.size() * (3'000'000 / 4096 + 1));
      break;
    }
    case Bomb::Font:
    case Bomb::Widths: {
      // The text drawn in a font of its own: a TrueType program of 300 MB
      // decoded, or a CID font whose /W array has two million entries.
      std::string descriptor_entries =
          "/Type /FontDescriptor /FontName /Bomb /Flags 32 /FontBBox [0 0 1000 1000] "
          "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80";
      if (kind == Bomb::Font) {
        const std::string program =
            deflate_repeated("\x00\x01\x00\x00", std::string(4096, '\0'), std::size_t{300} << 20);
        const int file = b.add_stream("/Filter /FlateDecode", program);
        descriptor_entries += fmt::format(" /FontFile2 {} 0 R", file);
        const int descriptor = b.add("<< " + descriptor_entries + " >>");
        const int bomb = b.add(fmt::format(
            "<< /Type /Font /Subtype /TrueType /BaseFont /Bomb /FirstChar 32 "
            "/LastChar 126 /Widths [{}] /FontDescriptor {} 0 R "
            "/Encoding /WinAnsiEncoding >>",
            [] {
              std::string w;
              for (int c = 32; c <= 126; ++c) w += "500 ";
              return w;
            }(),
            descriptor));
        fonts += fmt::format(" /F2 {} 0 R", bomb);
        content = deflate_repeated(text + "BT /F2 12 Tf 72 600 Td (Set in a huge font) Tj ET\n", " ", 1);
      } else {
        std::string widths = "[0 [";
        for (int i = 0; i < 2'000'000; ++i) widths += (i % 2 ? "500 " : "600 ");
        widths += "]]";
        const int w = b.add(widths);
        const int descriptor = b.add("<< " + descriptor_entries + " >>");
        const int cid =
            b.add(fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Bomb "
                              "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                              "/FontDescriptor {} 0 R /W {} 0 R /CIDToGIDMap /Identity >>",
                              descriptor, w));
        const int bomb =
            b.add(fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /Bomb /Encoding /Identity-H "
                              "/DescendantFonts [{} 0 R] >>",
                              cid));
        fonts += fmt::format(" /F2 {} 0 R", bomb);
        content = deflate_repeated(text + "BT /F2 12 Tf 72 600 Td <0041004200430044> Tj ET\n", " ", 1);
      }
      break;
    }
  }
  const int contents = b.add_stream(content_entries, content);
  const int pages = b.reserve();
  const int page =
      b.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Contents {} 0 R "
                        "/Resources << /Font << {} >> {} >> >>",
                        pages, contents, fonts, xobjects));
  b.set(pages, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", page));
  b.set_root(b.add(fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pages)));
  return b.build();
}

inline const char* bomb_name(Bomb kind) {
  switch (kind) {
    case Bomb::Image:
      return "image-flate-400mb";
    case Bomb::Content:
      return "content-1gb";
    case Bomb::Paths:
      return "paths-3m";
    case Bomb::Font:
      return "font-300mb";
    case Bomb::Widths:
      return "widths-2m";
    case Bomb::RunLength:
      return "image-runlength-280mb";
    case Bomb::Plain:
      return "plain-2000-pages";
  }
  return "bomb";
}

/// The bomb's file in the temporary folder, made on first use.
inline std::filesystem::path bomb_file(Bomb kind) {
  const auto path =
      std::filesystem::temp_directory_path() / fmt::format("velmora-bomb-{}.pdf", bomb_name(kind));
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    const auto partial = path.string() + ".part";
    velmora_testing::write_file(partial, bomb_pdf(kind));
    std::filesystem::rename(partial, path);
  }
  return path;
}

}  // namespace velmora_bench
