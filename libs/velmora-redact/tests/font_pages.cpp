/*
 * Builds one-page PDFs as byte strings, with fonts whose glyph widths come from different places.
 * Each public function starts from a OnePage, which writes objects 1 to 4, then adds fonts, CMaps,
 * ToUnicode maps and descriptors from object 5 on and returns the built bytes. References such as
 * 6 0 R are typed by hand, so the order of the add calls must match them. The helpers in the
 * unnamed namespace write width lists and hex codes that must agree with the code ranges in the
 * dictionaries around them.
 */
#include "font_pages.hpp"

#include <fmt/format.h>

#include <optional>

#include <velmora_metrics/widths.hpp>

#include "page_fixture.hpp"

namespace redact_test {
namespace {

// The widths of codes `first` to 126 in Helvetica.
std::string helvetica_widths(int first) {
  const auto table = *velmora_metrics::standard_font_widths("Helvetica");
  std::string out;
  // Both ends are included: 33 gives 94 numbers and 32 gives 95, which must equal LastChar -
  // FirstChar + 1 where the list fills a Widths array.
  for (int c = first; c <= 126; ++c)
    out += fmt::format("{} ", table.widths.at(static_cast<std::uint16_t>(c)));
  return out;
}

// A ToUnicode map taking `count` codes of `bytes` bytes from `first_code`
// to the characters from `first_char` on.
std::string to_unicode(int bytes, int first_code, int count, char first_char) {
  // Two hex digits a byte. In the format below each code is followed by its width argument, so the
  // two must stay paired. With (1, 0x20, 95, ' ') the code space is <00> <FF> and the range <20>
  // <7E> <0020>; with (2, 1, 26, 'A') they are <0000> <FFFF> and <0001> <001A> <0041>.
  const int digits = 2 * bytes;
  return fmt::format(
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Map def "
      "1 begincodespacerange <{:0{}X}> <{:0{}X}> endcodespacerange 1 beginbfrange <{:0{}X}> <{:0{}X}> "
      "<{:04X}> "
      "endbfrange endcmap CMapName currentdict /CMap defineresource pop end end",
      0, digits, (1 << (8 * bytes)) - 1, digits, first_code, digits, first_code + count - 1, digits,
      static_cast<int>(first_char));
}

// Two-byte CID codes for the capitals of `text`: A is CID 1.
std::string cid_hex(std::string_view text) {
  std::string out = "<";
  // "ABC" becomes <000100020003>. Characters before A would give zero or a negative number, so
  // callers pass capitals alone.
  for (char c : text) out += fmt::format("{:04X}", c - 'A' + 1);
  return out + ">";
}

}  // namespace

std::string standard_faces_page() {
  OnePage page("/Font << /F1 5 0 R /F2 6 0 R >>",
               "BT /F1 24 Tf 100 600 Td (Hello World) Tj ET BT /F2 24 Tf 100 500 Td (Hello World) Tj ET");
  page.b.add(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic /Encoding << /Type /Encoding /Differences [39 "
      "/quoteright] >> >>");
  page.b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /MacRomanEncoding >>");
  return page.b.build();
}

std::string widths_after_the_space_page() {
  OnePage page("/Font << /F1 5 0 R >>", "BT /F1 24 Tf 100 600 Td (Hello World) Tj ET");
  // The space is code 32, just below FirstChar, so this array says nothing about its width
  // although the position of "World" depends on it.
  page.b.add(fmt::format(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 33 "
      "/LastChar 126 /Widths [{}] >>",
      helvetica_widths(33)));
  return page.b.build();
}

std::string unknown_face_page() {
  OnePage page("/Font << /F1 5 0 R >>",
               "BT /F1 24 Tf 100 600 Td (Hello World) Tj ET BT /F1 24 Tf 100 500 Td (Next line) Tj ET");
  page.b.add("<< /Type /Font /Subtype /TrueType /BaseFont /Garamond /Encoding /WinAnsiEncoding >>");
  return page.b.build();
}

std::string embedded_cmap_page() {
  OnePage page("/Font << /F1 5 0 R >>", "BT /F1 24 Tf 100 600 Td (Hello World) Tj ET");
  // The adds below become font 5, CMap 6, descendant font 7, ToUnicode 8 and descriptor 9.
  page.b.add(
      "<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding 6 0 R /DescendantFonts [7 0 R] "
      "/ToUnicode 8 0 R >>");
  page.b.add_stream(
      "/Type /CMap /CMapName /OneByte /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 "
      ">>",
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /OneByte def "
      "1 begincodespacerange <00> <FF> endcodespacerange 1 begincidrange <20> <7E> 1 endcidrange "
      "endcmap CMapName currentdict /CMap defineresource pop end end");
  // W starts at CID 1 because the CMap sends code 0x20 there. The list therefore has to begin with
  // the space: H is 0x48, so CID 41, and takes the 41st width.
  page.b.add(fmt::format(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 9 0 R /DW 1000 /W [1 [{}]] >>",
      helvetica_widths(32)));
  page.b.add_stream("", to_unicode(1, 0x20, 95, ' '));
  page.b.add(
      "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [-166 -225 1000 931] /ItalicAngle 0 "
      "/Ascent 718 /Descent -207 /CapHeight 718 /StemV 88 >>");
  return page.b.build();
}

std::string vertical_page() {
  OnePage page("/Font << /F1 5 0 R >>",
               fmt::format("BT /F1 20 Tf 300 700 Td {} Tj ET BT /F1 20 Tf 330 700 Td {} Tj ET",
                           cid_hex("ABCDEFGH"), cid_hex("STUVWXYZ")));
  page.b.add(
      "<< /Type /Font /Subtype /Type0 /BaseFont /IPAGothic /Encoding /Identity-V /DescendantFonts [6 0 R] "
      "/ToUnicode 7 0 R >>");
  // At 20 points DW2 moves the pen down 20 points a glyph. W2 overrides CID 5, the E, with 24
  // points, so the first column runs 7 × 20 + 24 = 164 points down from 700, while the second,
  // without an E, runs 160. Glyphs are centred on the pen, so the columns cover x 290..310 and
  // 320..340.
  page.b.add(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /IPAGothic /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /DW 1000 /DW2 [880 -1000] "
      "/W2 [5 [-1200 500 880]] /CIDToGIDMap /Identity >>");
  page.b.add_stream("", to_unicode(2, 1, 26, 'A'));
  page.b.add(
      "<< /Type /FontDescriptor /FontName /IPAGothic /Flags 4 /FontBBox [0 -120 1000 880] /ItalicAngle 0 "
      "/Ascent 880 /Descent -120 /CapHeight 880 /StemV 80 >>");
  return page.b.build();
}

std::string close_lines_page() {
  OnePage page(
      "/Font << /F1 5 0 R /F2 6 0 R >>",
      "BT /F1 10 Tf 12 TL 72 700 Td (Fingerprint: 4F2A 77C1 9B0E) Tj T* (Passphrase: gypsy quay "
      "jumping) Tj T* (Owner: Alice Quigley) Tj ET "
      "BT /F2 10 Tf 12 TL 72 600 Td (Fingerprint: 4F2A 77C1 9B0E) Tj T* (Passphrase: opensesame now) "
      "Tj T* (Owner: Alice Quigley) Tj ET");
  page.b.add("<< /BaseFont /Helvetica /Encoding /WinAnsiEncoding /Name /F1 /Subtype /Type1 /Type /Font >>");
  // A face whose ascent and descent span more than the 12 points between
  // lines, so that each line's boxes reach into its neighbours'.
  page.b.add(fmt::format(
      "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar "
      "126 /Widths [{}] /FontDescriptor 7 0 R >>",
      helvetica_widths(32)));
  // At 10 points this ascent and descent make boxes 13 points high: the line at y 600 covers
  // 597..610 and the one at 588 covers 585..598, an overlap of one point.
  page.b.add(
      "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [-665 -325 2000 1040] /ItalicAngle 0 "
      "/Ascent 1000 /Descent -300 /CapHeight 716 /StemV 80 >>");
  return page.b.build();
}

}  // namespace redact_test
