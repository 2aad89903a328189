/*
 * Writes an analysed layout as a WordprocessingML package: XML parts built as strings, then packed
 * with the pictures into a zip. to_docx drives the work, with Writer turning the blocks of all
 * pages into one body and collecting the distinct pictures on the way. The relationships and the
 * picture files are made from that collection, so the body has to be written first. The
 * relationship ids, part names and content types are spelled out in several functions and must
 * agree, or a word processor cannot resolve the parts.
 */
#include <velmora_convert/bidi.hpp>
#include <velmora_convert/docx.hpp>

#include <velmora_convert/xml.hpp>
#include <velmora_utf/utf.hpp>
#include <velmora_zip/zip.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "office.hpp"

namespace velmora_convert::docx {
namespace {

using layout::Align;
using layout::Inline;
using office::whole;

// Declares the prefixes used in the body and in the headers and footers; both roots need them, as
// each part is an XML document of its own.
constexpr std::string_view kMainNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";
constexpr std::string_view kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kPictureNs = "http://schemas.openxmlformats.org/drawingml/2006/picture";
// A table or picture block takes its page break from this empty paragraph put before it. Its exact
// line height of 20 twentieths, one point, keeps it from pushing the block down noticeably.
constexpr std::string_view kPageBreakSpacer =
    "<w:p><w:pPr><w:pageBreakBefore/><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" "
    "w:lineRule=\"exact\"/></w:pPr></w:p>";

// Twentieths of a point, the unit of page sizes, indents and table widths: 612 points are 12240.
std::int64_t twips(float points) { return whole(points * 20.0f); }
// Drawing sizes are in English Metric Units, 12700 to the point: 72 points are 914400.
std::int64_t emu(float points) { return whole(points * 12700.0f); }
// Font sizes are in half points, so 10.5 becomes 21. The floor of 2 keeps a tiny or zero size at
// one point.
std::int64_t half_points(float points) { return std::max<std::int64_t>(whole(points * 2.0f), 2); }

std::string_view align_element(Align align) {
  switch (align) {
    case Align::Center:
      return "<w:jc w:val=\"center\"/>";
    case Align::Right:
      return "<w:jc w:val=\"right\"/>";
    case Align::Justify:
      return "<w:jc w:val=\"both\"/>";
    case Align::Left:
      // Left is the default of a paragraph without the element, so nothing is written for it.
      break;
  }
  return "";
}

// One distinct picture of the package. The bytes are not copied: the pointer leads into the
// document, which must stay alive and unchanged until the zip is written.
struct Media {
  std::string name;
  const std::vector<std::uint8_t>* bytes = nullptr;
};

// Produces the body, the section and the headers and footers of one document. body() fills the
// picture list, so media() is complete after it has run, and running it twice would use up further
// drawing ids.
class Writer {
 public:
  explicit Writer(const layout::Document& document) : doc_(document) {
    const float page_width = doc_.pages.empty() ? 612.0f : doc_.pages.front().width;
    // The width between the margins, taken from the first page for the whole document. The floor
    // of 72 keeps tables and pictures from being scaled to nothing when the margins meet or
    // overlap.
    text_width_ = std::max(page_width - doc_.margins.left - doc_.margins.right, 72.0f);
  }

  std::string body() {
    std::string out;
    bool earlier_blocks = false;
    for (const auto& page : doc_.pages) {
      bool first = true;
      for (const auto& block : page.blocks) {
        // The break goes on the first block of a page, and then just if an earlier page had
        // blocks. With text on pages 1 and 3 and nothing on page 2, one break is written, and no
        // blank page.
        const bool page_break = first && earlier_blocks;
        first = false;
        std::visit([&](const auto& b) { append(out, b, page_break); }, block);
      }
      if (!page.blocks.empty()) earlier_blocks = true;
    }
    return out;
  }

  // One section holds for the whole document, with the size of its first page. Its element must be
  // the last in the body, which is why to_docx adds it after the blocks.
  std::string section() const {
    std::string out = "<w:sectPr>";
    // The reference is written under the same condition as the header's part, relationship and
    // content type; a reference without them would point at nothing.
    if (!doc_.headers.empty()) out += "<w:headerReference w:type=\"default\" r:id=\"rIdHeader1\"/>";
    if (!doc_.footers.empty()) out += "<w:footerReference w:type=\"default\" r:id=\"rIdFooter1\"/>";
    // A document without pages gets the US Letter size, 612 by 792 points.
    const float width = doc_.pages.empty() ? 612.0f : doc_.pages.front().width;
    const float height = doc_.pages.empty() ? 792.0f : doc_.pages.front().height;
    out += fmt::format(
        "<w:pgSz w:w=\"{}\" w:h=\"{}\"{}/><w:pgMar w:top=\"{}\" w:right=\"{}\" w:bottom=\"{}\" w:left=\"{}\" "
        "w:header=\"{}\" w:footer=\"{}\" w:gutter=\"0\"/></w:sectPr>",
        twips(width), twips(height), width > height ? " w:orient=\"landscape\"" : "", twips(doc_.margins.top),
        twips(doc_.margins.right), twips(doc_.margins.bottom), twips(doc_.margins.left),
        twips(doc_.header_distance), twips(doc_.footer_distance));
    return out;
  }

  // Builds a whole header or footer part. `kind` is "hdr" or "ftr" and serves as the name of the
  // root element, so it must be one of these two.
  std::string furniture(std::string_view kind,
                        const std::vector<std::vector<layout::FurniturePiece>>& lines) const {
    const std::string_view style = kind == "hdr" ? "Header" : "Footer";
    // Tab stops at the middle and the right end of the text: a width of 468 points gives 4680 and
    // 9360.
    const auto centre = whole(text_width_ * 0.5f * 20.0f);
    const auto right = whole(text_width_ * 20.0f);
    std::string out(office::kXmlDeclaration);
    out += fmt::format("<w:{} {}>", kind, kMainNs);
    for (const auto& line : lines) {
      out += fmt::format("<w:p><w:pPr><w:pStyle w:val=\"{}\"/>", style);
      // A single piece can be placed by the paragraph's alignment. Several pieces share one line,
      // so they are placed with a centre and a right tab stop.
      if (line.size() == 1) {
        out += align_element(line.front().align);
      } else {
        out += fmt::format(
            "<w:tabs><w:tab w:val=\"center\" w:pos=\"{}\"/><w:tab w:val=\"right\" w:pos=\"{}\"/></w:tabs>",
            centre, right);
      }
      out += "</w:pPr>";
      int tabs = 0;
      for (const auto& piece : line) {
        if (line.size() > 1) {
          // The target is the number of tabs that must precede the piece, and `tabs` the number
          // already written. A left and a right piece get two tabs between them, skipping the
          // centre. The pieces must come in order from left to right, as a tab cannot be taken
          // back.
          const int target = piece.align == Align::Center ? 1 : piece.align == Align::Right ? 2 : 0;
          for (; tabs < target; ++tabs) out += "<w:r><w:tab/></w:r>";
        }
        const std::string props = run_properties(piece.size, piece.bold, piece.italic, false, doc_.body_size);
        for (const auto& part : piece.parts) {
          switch (part.kind) {
            case layout::FurniturePart::Kind::Literal:
              out += fmt::format("<w:r>{}<w:t xml:space=\"preserve\">{}</w:t></w:r>", props,
                                 xml::escape(part.text));
              break;
            case layout::FurniturePart::Kind::PageNumber:
              // The field is worked out by the word processor; the 1 is the stored result shown
              // until it is.
              out += fmt::format("<w:fldSimple w:instr=\" PAGE \"><w:r>{}<w:t>1</w:t></w:r></w:fldSimple>",
                                 props);
              break;
            case layout::FurniturePart::Kind::PageCount:
              // The stored result is the page count of the layout; the field gives the new
              // document's own count once it is updated.
              out +=
                  fmt::format("<w:fldSimple w:instr=\" NUMPAGES \"><w:r>{}<w:t>{}</w:t></w:r></w:fldSimple>",
                              props, doc_.pages.size());
              break;
          }
        }
      }
      out += "</w:p>";
    }
    out += fmt::format("</w:{}>", kind);
    return out;
  }

  const std::vector<Media>& media() const { return media_; }

 private:
  // Writes pieces as runs. `heading` and `base` describe what the paragraph's style already gives,
  // so that run_properties notes just the differences.
  void runs(std::string& out, const std::vector<Inline>& pieces, bool heading, float base) const {
    for (const Inline& piece : pieces) {
      switch (piece.kind) {
        case Inline::Kind::Break:
          out += "<w:r><w:br/></w:r>";
          break;
        case Inline::Kind::Tab:
          out += "<w:r><w:tab/></w:r>";
          break;
        case Inline::Kind::Text:
          out += "<w:r>";
          out += run_properties(piece.size, piece.bold, piece.italic, heading, base);
          // Without this attribute leading and trailing spaces may be dropped, and the pieces that
          // hold a single space between two lines would vanish.
          out += "<w:t xml:space=\"preserve\">";
          out += xml::escape(piece.text);
          out += "</w:t></w:r>";
          break;
      }
    }
  }

  // A paragraph whose text begins in a right-to-left script reads from the right.
  static std::string_view bidi_element(std::span<const Inline> pieces) {
    // The text is joined first, because the first letter with a direction may stand in a later
    // piece: an opening piece of figures or brackets does not decide.
    std::u32string text;
    for (const Inline& piece : pieces) {
      if (piece.is_text()) text += velmora_utf::decode_utf8(piece.text);
    }
    return bidi::right_to_left(text) ? "<w:bidi/>" : "";
  }

  void append(std::string& out, const layout::Heading& heading, bool page_break) const {
    // Levels count from 1, so level 2 reads heading_sizes[1]. The first test keeps a level of 0
    // from wrapping round to a huge index.
    const float base = heading.level >= 1 && heading.level <= doc_.heading_sizes.size()
                           ? doc_.heading_sizes[heading.level - 1]
                           : doc_.body_size;
    // The schema fixes the order of these elements: style, page break, direction, then alignment.
    // A new property has to go in at its own place.
    out += fmt::format("<w:p><w:pPr><w:pStyle w:val=\"Heading{}\"/>{}{}{}</w:pPr>", heading.level,
                       page_break ? "<w:pageBreakBefore/>" : "", bidi_element(heading.inlines),
                       align_element(heading.align));
    runs(out, heading.inlines, true, base);
    out += "</w:p>";
  }

  void append(std::string& out, const layout::Paragraph& para, bool page_break) const {
    std::string props = page_break ? "<w:pageBreakBefore/>" : "";
    props += bidi_element(para.inlines);
    // Both indents are written together when either is set: a left indent of 36 points gives 720,
    // with 0 for the first line.
    if (para.left_indent > 0 || para.first_indent > 0) {
      props += fmt::format("<w:ind w:left=\"{}\" w:firstLine=\"{}\"/>", twips(para.left_indent),
                           twips(para.first_indent));
    }
    props += align_element(para.align);
    out += "<w:p>";
    if (!props.empty()) out += "<w:pPr>" + props + "</w:pPr>";
    runs(out, para.inlines, false, doc_.body_size);
    out += "</w:p>";
  }

  void append(std::string& out, const layout::Table& table, bool page_break) const {
    if (page_break) out += kPageBreakSpacer;
    // Column borders are set halfway between neighbouring columns, and 6 points outside the first
    // and the last. Columns 72 to 150 and 170 to 250 give the borders 66, 160 and 256, so the
    // widths are 94 and 96.
    std::vector<float> bounds;
    if (!table.columns.empty()) {
      bounds.push_back(table.columns.front().x0 - 6.0f);
      for (std::size_t i = 1; i < table.columns.size(); ++i) {
        bounds.push_back((table.columns[i - 1].x1 + table.columns[i].x0) / 2.0f);
      }
      bounds.push_back(table.columns.back().x1 + 6.0f);
    }
    std::vector<float> widths;
    float sum = 0;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
      // Narrow columns are widened to 18 points, which also covers columns that overlap and would
      // give a negative width.
      widths.push_back(std::max(bounds[i + 1] - bounds[i], 18.0f));
      sum += widths.back();
    }
    // A table wider than the text is shrunk evenly: 600 points in a text of 468 are multiplied by
    // 0.78. Columns may then fall below 18 points.
    if (sum > text_width_) {
      const float factor = text_width_ / sum;
      for (float& w : widths) w *= factor;
    }
    std::int64_t table_width = 0;
    // Adds up the converted widths instead of converting the sum, so that the table's width equals
    // that of its grid columns exactly.
    for (float w : widths) table_width += twips(w);
    // A table starting left of the margin is set at the margin, as the indent never goes below 0.
    const float indent = bounds.empty() ? 0.0f : std::max(bounds.front() - doc_.margins.left, 0.0f);
    out += fmt::format(
        "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"{}\" w:type=\"dxa\"/><w:tblInd "
        "w:w=\"{}\" "
        "w:type=\"dxa\"/><w:tblLayout w:type=\"fixed\"/><w:tblLook w:val=\"04A0\" w:firstRow=\"{}\" "
        "w:lastRow=\"0\" "
        "w:firstColumn=\"0\" w:lastColumn=\"0\" w:noHBand=\"0\" w:noVBand=\"1\"/></w:tblPr><w:tblGrid>",
        table_width, twips(indent), table.header > 0 ? "1" : "0");
    for (float w : widths) out += fmt::format("<w:gridCol w:w=\"{}\"/>", twips(w));
    out += "</w:tblGrid>";
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      out += "<w:tr>";
      // Marks the row to be repeated at the top of each page the table runs on to.
      if (r < table.header) out += "<w:trPr><w:tblHeader/></w:trPr>";
      const auto& row = table.rows[r];
      for (std::size_t m = 0; m < row.size(); ++m) {
        // A row may have more cells than the table has columns; the extra cells get the minimum
        // width and left alignment instead of reading past the end.
        const float width = m < widths.size() ? widths[m] : 18.0f;
        const Align align = m < table.columns.size() ? table.columns[m].align : Align::Left;
        // The format demands a paragraph in each cell, so one is written even for a cell without
        // text. The spacing of 40 is 2 points above and below.
        out += fmt::format(
            "<w:tc><w:tcPr><w:tcW w:w=\"{}\" w:type=\"dxa\"/></w:tcPr><w:p><w:pPr><w:spacing w:before=\"40\" "
            "w:after=\"40\"/>{}</w:pPr>",
            twips(width), align_element(align));
        runs(out, row[m].inlines, false, doc_.body_size);
        out += "</w:p></w:tc>";
      }
      out += "</w:tr>";
    }
    // The empty paragraph keeps two tables in a row apart; a word processor would otherwise join
    // them into one.
    out += "</w:tbl><w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr></w:p>";
  }

  // Not const like the other overloads, as it records the picture and uses up a drawing id.
  void append(std::string& out, const layout::Image& image, bool page_break) {
    if (page_break) out += kPageBreakSpacer;
    std::size_t n = 0;
    for (std::size_t i = 0; i < media_.size() && n == 0; ++i) {
      // Pictures are compared by their contents, so a logo repeated on ten pages is stored once.
      // `n` counts from 1, with 0 meaning not found yet.
      if (*media_[i].bytes == image.data) n = i + 1;
    }
    if (n == 0) {
      n = media_.size() + 1;
      media_.push_back(
          {fmt::format("image{}.{}", n, image.format == layout::ImageFormat::Png ? "png" : "jpeg"),
           &image.data});
    }
    // Each drawing gets its own id, even where several show the same picture, because the ids must
    // be unique within the document.
    const unsigned id = next_id_++;
    // Pictures are scaled down to the text width but never up: 936 points in a text of 468 give
    // 0.5. The height uses the same factor, which keeps the proportions.
    const float s = std::min(text_width_ / image.width, 1.0f);
    const auto cx = emu(image.width * s);
    const auto cy = emu(s * image.height);
    // The size is given twice, for the space in the line and for the shape itself, and both must
    // match. The picture is found through "rIdImage" and n, the id document_rels gives to entry n
    // - 1 of the list.
    out += fmt::format(
        "<w:p><w:pPr>{0}</w:pPr><w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
        "<wp:extent cx=\"{1}\" cy=\"{2}\"/><wp:docPr id=\"{3}\" name=\"Picture {3}\"/><wp:cNvGraphicFramePr>"
        "<a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr><a:graphic><a:graphicData "
        "uri=\"{5}\">"
        "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"{3}\" name=\"Picture {3}\"/><pic:cNvPicPr/></pic:nvPicPr>"
        "<pic:blipFill><a:blip r:embed=\"{4}\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr>"
        "<a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"{1}\" cy=\"{2}\"/></a:xfrm><a:prstGeom prst=\"rect\">"
        "<a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></"
        "w:r></w:p>",
        align_element(image.align), cx, cy, id, fmt::format("rIdImage{}", n), kPictureNs);
  }

  const layout::Document& doc_;
  float text_width_ = 72;
  std::vector<Media> media_;
  unsigned next_id_ = 1;
};

// Names the type of each part by its extension or its path. The conditional parts follow the same
// tests as in to_docx: a declared part that is absent, or the reverse, can make the package
// invalid.
std::string content_types(const layout::Document& doc) {
  std::string out(office::kXmlDeclaration);
  out += fmt::format("<Types xmlns=\"{}\">", office::kContentTypesNs);
  out +=
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Default Extension=\"png\" ContentType=\"image/png\"/>"
      "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
      "<Override PartName=\"/word/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
      "<Override PartName=\"/word/settings.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
      "<Override PartName=\"/docProps/core.xml\" "
      "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
      "<Override PartName=\"/docProps/app.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
  if (!doc.headers.empty()) {
    out +=
        "<Override PartName=\"/word/header1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>";
  }
  if (!doc.footers.empty()) {
    out +=
        "<Override PartName=\"/word/footer1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>";
  }
  return out + "</Types>";
}

// The entry point of the package: a reader finds the main document through this relationship, not
// through the file name.
std::string package_rels() {
  return fmt::format(
      "{}<Relationships xmlns=\"{}\"><Relationship Id=\"rId1\" Type=\"{}\" Target=\"word/document.xml\"/>"
      "<Relationship Id=\"rId2\" "
      "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
      "Target=\"docProps/core.xml\"/><Relationship Id=\"rId3\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
      "Target=\"docProps/app.xml\"/></Relationships>",
      office::kXmlDeclaration, office::kPackageRelsNs, office::kOfficeDocumentRel);
}

// Valid but empty: no title, author or dates are set.
std::string core_properties() {
  return std::string(office::kXmlDeclaration) +
         "<cp:coreProperties "
         "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"></cp:coreProperties>";
}

std::string app_properties() {
  return std::string(office::kXmlDeclaration) +
         "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
         "<Application>Velmora</Application></Properties>";
}

std::string settings() {
  // Mode 15 has Word lay the document out by its current rules; without it the file opens in
  // compatibility mode. The default tab stop of 720 is half an inch.
  return fmt::format(
      "{}<w:settings xmlns:w=\"{}\"><w:defaultTabStop w:val=\"720\"/><w:compat><w:compatSetting "
      "w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"15\"/>"
      "</w:compat></w:settings>",
      office::kXmlDeclaration, kWordNs);
}

// Links the ids used in the body and the section to their files. Targets are relative to the
// "word" folder, so "media/image1.png" is the file that to_docx stores as "word/media/image1.png".
std::string document_rels(const layout::Document& doc, const std::vector<Media>& media) {
  std::string out = fmt::format(
      "{}<Relationships xmlns=\"{}\"><Relationship Id=\"rIdStyles\" Type=\"{}\" Target=\"styles.xml\"/>"
      "<Relationship Id=\"rIdSettings\" Type=\"{}/settings\" Target=\"settings.xml\"/>",
      office::kXmlDeclaration, office::kPackageRelsNs, office::kStylesRel, office::kOfficeRelsNs);
  if (!doc.headers.empty()) {
    out += fmt::format("<Relationship Id=\"rIdHeader1\" Type=\"{}/header\" Target=\"header1.xml\"/>",
                       office::kOfficeRelsNs);
  }
  if (!doc.footers.empty()) {
    out += fmt::format("<Relationship Id=\"rIdFooter1\" Type=\"{}/footer\" Target=\"footer1.xml\"/>",
                       office::kOfficeRelsNs);
  }
  // The id comes from the place in the list, so the list must keep the order in which Writer
  // filled it.
  for (std::size_t i = 0; i < media.size(); ++i) {
    out += fmt::format("<Relationship Id=\"rIdImage{}\" Type=\"{}/image\" Target=\"media/{}\"/>", i + 1,
                       office::kOfficeRelsNs, media[i].name);
  }
  return out + "</Relationships>";
}

}  // namespace

// Writes what differs from the paragraph's style, or an empty string when nothing does. `base` is
// the size that the style is taken to have.
std::string run_properties(float size, bool bold, bool italic, bool heading, float base) {
  std::string props;
  if (bold && !heading) props += "<w:b/><w:bCs/>";
  // Heading styles are bold, so plain text in a heading has to switch bold off explicitly.
  if (!bold && heading) props += "<w:b w:val=\"0\"/><w:bCs w:val=\"0\"/>";
  if (italic) props += "<w:i/><w:iCs/>";
  // A difference under half a point is left to the style: 10.3 against a base of 10 writes
  // nothing, 10.5 writes 21 half points. The twin elements ending in Cs do the same for complex
  // scripts such as Arabic.
  if (std::fabs(size - base) >= 0.5f) {
    props += fmt::format("<w:sz w:val=\"{0}\"/><w:szCs w:val=\"{0}\"/>", half_points(size));
  }
  return props.empty() ? props : "<w:rPr>" + props + "</w:rPr>";
}

std::string styles(const layout::Document& doc) {
  // The font name comes from the document and goes into attributes, so it is escaped.
  const std::string font = doc.font ? xml::escape(*doc.font) : std::string("Calibri");
  const auto body = half_points(doc.body_size);
  std::string out(office::kXmlDeclaration);
  out += fmt::format("<w:styles xmlns:w=\"{}\">", kWordNs);
  // The spacing of 120 is 6 points after a paragraph, and a line value of 259 is in 240ths of a
  // line, about 1.08 lines. The style ids defined here are the ones the body, tables, headers and
  // footers refer to.
  out += fmt::format(
      "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"{0}\" w:hAnsi=\"{0}\" w:eastAsia=\"{0}\" "
      "w:cs=\"{0}\"/>"
      "<w:sz w:val=\"{1}\"/><w:szCs w:val=\"{1}\"/><w:lang "
      "w:val=\"en-US\"/></w:rPr></w:rPrDefault><w:pPrDefault>"
      "<w:pPr><w:spacing w:after=\"120\" w:line=\"259\" "
      "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
      "w:val=\"Normal\"/><w:qFormat/>"
      "</w:style><w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal "
      "Table\"/>"
      "<w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left "
      "w:w=\"108\" w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/>"
      "</w:tblCellMar></w:tblPr></w:style><w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name "
      "w:val=\"Table Grid\"/><w:basedOn w:val=\"TableNormal\"/><w:tblPr><w:tblBorders><w:top "
      "w:val=\"single\" "
      "w:sz=\"4\" w:space=\"0\" w:color=\"A6A6A6\"/><w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" "
      "w:color=\"A6A6A6\"/><w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"A6A6A6\"/><w:right "
      "w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"A6A6A6\"/><w:insideH w:val=\"single\" w:sz=\"4\" "
      "w:space=\"0\" w:color=\"A6A6A6\"/><w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" "
      "w:color=\"A6A6A6\"/>"
      "</w:tblBorders></w:tblPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"Header\"><w:name "
      "w:val=\"header\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
      "w:lineRule=\"auto\"/></w:pPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"Footer\"><w:name "
      "w:val=\"footer\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
      "w:lineRule=\"auto\"/></w:pPr></w:style>",
      font, body);
  // All six heading styles are written, whatever the document uses, so a level from 1 to 6 finds
  // its style.
  for (int n = 1; n <= 6; ++n) {
    // Levels without a size of their own step up from the body by a tenth each: with a body of 10,
    // level 1 gets 15, level 2 gets 14 and level 6 gets 10.
    const float size =
        static_cast<std::size_t>(n) <= doc.heading_sizes.size()
            ? doc.heading_sizes[n - 1]
            : std::max((1.0f + 0.1f * static_cast<float>(6 - n)) * doc.body_size, doc.body_size);
    // Level 1 has no space above and the others have 240, which is 12 points. Outline levels count
    // from 0, hence n - 1.
    out += fmt::format(
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading{0}\"><w:name w:val=\"heading {0}\"/><w:basedOn "
        "w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority "
        "w:val=\"9\"/><w:qFormat/><w:pPr><w:keepNext/>"
        "<w:keepLines/><w:spacing w:before=\"{1}\" w:after=\"80\"/><w:outlineLvl "
        "w:val=\"{2}\"/></w:pPr><w:rPr><w:b/>"
        "<w:bCs/><w:sz w:val=\"{3}\"/><w:szCs w:val=\"{3}\"/></w:rPr></w:style>",
        n, n == 1 ? 0 : 240, n - 1, half_points(size));
  }
  return out + "</w:styles>";
}

// Assembles the package, or returns the first zip error. The writer keeps pointers into `doc`,
// which is alive for the whole call.
ConvertResult<std::vector<std::uint8_t>> to_docx(const layout::Document& doc) {
  Writer writer(doc);
  std::string document(office::kXmlDeclaration);
  document += fmt::format("<w:document {}><w:body>", kMainNs);
  // Must come before writer.media() is read below; until then the picture list is empty, and the
  // relationships would lack the pictures.
  document += writer.body();
  document += writer.section();
  document += "</w:body></w:document>";

  // The part names are views of string literals, which outlive the list.
  std::vector<std::pair<std::string_view, std::string>> parts;
  parts.emplace_back("[Content_Types].xml", content_types(doc));
  parts.emplace_back("_rels/.rels", package_rels());
  parts.emplace_back("docProps/core.xml", core_properties());
  parts.emplace_back("docProps/app.xml", app_properties());
  parts.emplace_back("word/document.xml", std::move(document));
  parts.emplace_back("word/styles.xml", styles(doc));
  parts.emplace_back("word/settings.xml", settings());
  parts.emplace_back("word/_rels/document.xml.rels", document_rels(doc, writer.media()));
  if (!doc.headers.empty()) parts.emplace_back("word/header1.xml", writer.furniture("hdr", doc.headers));
  if (!doc.footers.empty()) parts.emplace_back("word/footer1.xml", writer.furniture("ftr", doc.footers));

  using velmora_zip::Method;
  velmora_zip::ZipWriter zip;
  for (const auto& [name, text] : parts) {
    if (auto added = zip.add(name, text, Method::Deflate); !added) {
      return std::unexpected(ConvertError::zip_error(added.error()));
    }
  }
  // PNG and JPEG data are compressed already, so they are stored as they are; deflating them again
  // would cost time and save next to nothing.
  for (const Media& media : writer.media()) {
    if (auto added = zip.add("word/media/" + media.name, *media.bytes, Method::Store); !added) {
      return std::unexpected(ConvertError::zip_error(added.error()));
    }
  }
  // Finishing uses up the zip writer, so all parts must have been added by now.
  auto bytes = std::move(zip).finish();
  if (!bytes) return std::unexpected(ConvertError::zip_error(bytes.error()));
  return std::move(*bytes);
}

}  // namespace velmora_convert::docx
