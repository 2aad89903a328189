// The DOCX, XLSX and Markdown writers on hand-made layouts; packages checked
// by Python's zipfile and LibreOffice.

#include <velmora_convert/docx.hpp>
#include <velmora_convert/markdown.hpp>
#include <velmora_convert/xlsx.hpp>
#include <velmora_convert/xml.hpp>
#include <velmora_testing/testing.hpp>

#include <gtest/gtest.h>

namespace layout = velmora_convert::layout;
namespace xlsx = velmora_convert::xlsx;
using layout::Inline;
using velmora_testing::run_program;

namespace {

// The size comes last here because few tests set it, while text_piece takes it before bold and
// italic.
Inline text(std::string t, bool bold = false, bool italic = false, float size = 11) {
  return Inline::text_piece(std::move(t), size, bold, italic);
}
// A cell with one piece. An empty string still gives a piece, only without text, so the cell is
// not an empty list.
layout::Cell cell(std::string t, bool bold = false) { return {{text(std::move(t), bold)}}; }

// Each body row puts a different demand on the writers: a pipe that Markdown must escape, an
// amount with currency and grouping, a percentage, and a code whose leading zeros would be lost if
// it were read as a number. The second column is right-aligned, which shows in the Markdown
// separator line.
layout::Table sample_table() {
  layout::Table table;
  table.columns = {{72, 200, layout::Align::Left}, {250, 320, layout::Align::Right}};
  table.rows = {{cell("Item", true), cell("Price", true)},
                {cell("Lamp | shade"), cell("$1,234.56")},
                {cell("Rate"), cell("12.5%")},
                {cell("Code"), cell("007")}};
  table.header = 1;
  return table;
}

// Three pages, of which the middle one has no blocks: the DOCX test counts page breaks over it and
// the XLSX test numbers sheets past it. The first page holds heading, paragraph and table in that
// order, and the markup test reaches the table by its index 2, so new blocks belong after it.
layout::Document sample_document() {
  layout::Document doc;
  layout::Page first{{}, 612, 792};
  first.blocks.push_back(layout::Heading{{text("Annual_report", true, false, 20)}, layout::Align::Left, 1});
  // The bold piece carries spaces at both ends, which the Markdown writer has to move outside its
  // marks.
  first.blocks.push_back(
      layout::Paragraph{{text("Sales grew "), text(" strongly ", true), text("this year.")}, 0, 0, 11});
  first.blocks.push_back(sample_table());
  doc.pages.push_back(first);
  doc.pages.push_back(layout::Page{{}, 612, 792});  // empty page
  layout::Page third{{}, 612, 792};
  // The bullet is ordinary text here. Markdown turns it into a list item, while the DOCX body
  // keeps the character.
  third.blocks.push_back(layout::Paragraph{{text("\u2022 first point")}, 0, 0, 11});
  third.blocks.push_back(layout::Paragraph{{text("\u2022 second point")}, 0, 0, 11});
  doc.pages.push_back(third);
  // The size of the level 1 heading. Its run has the same size and is bold, so the DOCX run needs
  // no properties of its own.
  doc.heading_sizes = {20};
  // The footer is a literal followed by a page number, whose text is empty because the number
  // differs from page to page.
  doc.footers = {{layout::FurniturePiece{
      {{layout::FurniturePart::Kind::Literal, "Page "}, {layout::FurniturePart::Kind::PageNumber, ""}},
      9,
      false,
      false,
      layout::Align::Center}}};
  return doc;
}

// Reads one member through Python's zipfile, so the package is checked by a reader independent of
// the writer. Path and member are passed as arguments and need no quoting inside the script. If
// the member is missing, Python stops before it prints and the text is empty; a check that
// something is absent therefore needs one beside it that finds something.
std::string unzip(const std::filesystem::path& archive, const std::string& member) {
  return run_program(
             {"python3", "-c",
              "import sys,zipfile;sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())",
              archive.string(), member})
      .out;
}

std::string write(const velmora_testing::TempDir& dir, const std::string& name,
                  const std::vector<std::uint8_t>& bytes) {
  // The string is built from the iterator range, so zero bytes inside the package do not end it
  // early.
  velmora_testing::write_file(dir / name, std::string(bytes.begin(), bytes.end()));
  return (dir / name).string();
}

TEST(XmlEscape, EntitiesAndDroppedControls) {
  // XML 1.0 allows tab and line feed but neither form feed nor vertical tab, not even as entities,
  // so those two are dropped. The last three bytes are U+FFFF, which is not allowed either.
  EXPECT_EQ(velmora_convert::xml::escape("a<b & \"c\" 'd'\f\v\t\n\xEF\xBF\xBF"),
            "a&lt;b &amp; &quot;c&quot; &apos;d&apos;\t\n");
}

TEST(Markdown, HeadingsEmphasisListsAndTables) {
  // The spaces of " strongly " end up outside the asterisks, because Markdown does not read "**
  // strongly **" as bold; together with the space after "grew" that gives two spaces in a row. The
  // right-aligned column becomes "---:", and neither the empty page nor the footer leaves a trace.
  EXPECT_EQ(
      velmora_convert::markdown::to_markdown(sample_document()),
      "# Annual\\_report\n\n"
      "Sales grew  **strongly** this year.\n\n"
      "| Item | Price |\n| --- | ---: |\n| Lamp \\| shade | $1,234.56 |\n| Rate | 12.5% |\n| Code | 007 |\n\n"
      "- first point\n- second point\n");
  // A bold piece of nothing but spaces gets no marks, since "**   **" would appear as asterisks.
  // The asterisks that belong to the text are escaped.
  layout::Document bold_spaces;
  bold_spaces.pages.push_back(
      {{layout::Paragraph{{text("a"), text("   ", true), text("*b*")}, 0, 0, 11}}, 612, 792});
  EXPECT_EQ(velmora_convert::markdown::to_markdown(bold_spaces), "a   \\*b\\*\n");
  // A table with a column but no rows gives no output at all, not even a separator line.
  layout::Document empty_table;
  empty_table.pages.push_back({{layout::Table{{{72, 100, layout::Align::Left}}, {}, 0}}, 612, 792});
  EXPECT_EQ(velmora_convert::markdown::to_markdown(empty_table), "");
}

TEST(Docx, BodyStylesAndBreaks) {
  velmora_testing::TempDir dir;
  const auto doc = sample_document();
  const auto bytes = velmora_convert::docx::to_docx(doc);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, *velmora_convert::docx::to_docx(doc));  // repeatable byte for byte
  const auto path = write(dir, "report.docx", *bytes);
  // The checks below read the package through Python; without it they would fail for a reason that
  // has nothing to do with the writer.
  ASSERT_TRUE(velmora_testing::installed({"python3"}));
  EXPECT_EQ(run_program({"python3", "-m", "zipfile", "-t", path}).exit_code, 0);
  const std::string body = unzip(path, "word/document.xml");
  // One page break only, before the first block of the third page.
  EXPECT_EQ(body.find("<w:pageBreakBefore/>"), body.rfind("<w:pageBreakBefore/>"));
  EXPECT_NE(
      body.find("<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t xml:space=\"preserve\">\u2022 first"),
      std::string::npos);
  // The run goes straight from <w:r> to its text: size 20 and bold already come from the heading
  // style.
  EXPECT_NE(
      body.find("<w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t xml:space=\"preserve\">Annual_report</w:t>"),
      std::string::npos);
  EXPECT_NE(body.find("<w:tblHeader/>"), std::string::npos);
  // Page sizes are written in twentieths of a point: 612 × 20 = 12240 and 792 × 20 = 15840.
  EXPECT_NE(body.find("<w:pgSz w:w=\"12240\" w:h=\"15840\"/>"), std::string::npos);
  EXPECT_NE(body.find("<w:footerReference w:type=\"default\" r:id=\"rIdFooter1\"/>"), std::string::npos);
  EXPECT_NE(unzip(path, "word/footer1.xml").find("<w:jc w:val=\"center\"/>"), std::string::npos);

  // A size is written when it differs enough from the base size given last. 10.3 against 10 is
  // passed over; 10.5 is written as 21, because w:sz counts half points.
  EXPECT_EQ(velmora_convert::docx::run_properties(10.3f, false, false, false, 10), "");
  EXPECT_EQ(velmora_convert::docx::run_properties(10.5f, false, false, false, 10),
            "<w:rPr><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/></w:rPr>");
  // With the fourth argument true, bold is what the style already gives. A bold run then needs
  // nothing, and a plain one has to switch bold off with the value 0, for the complex-script twin
  // w:bCs as well.
  EXPECT_EQ(velmora_convert::docx::run_properties(20, true, false, true, 20), "");
  EXPECT_EQ(velmora_convert::docx::run_properties(20, false, false, true, 20),
            "<w:rPr><w:b w:val=\"0\"/><w:bCs w:val=\"0\"/></w:rPr>");
}

TEST(Docx, EmptyDocumentAndSharedPictures) {
  // A document without pages still becomes a valid package: the body holds just the section
  // properties, with 612 by 792 points as the page size.
  const auto empty = velmora_convert::docx::to_docx(layout::Document{});
  ASSERT_TRUE(empty);
  velmora_testing::TempDir dir;
  const auto path = write(dir, "empty.docx", *empty);
  EXPECT_NE(unzip(path, "word/document.xml").find("<w:body><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"),
            std::string::npos);

  layout::Document pictures;
  // Three bytes will do as picture data, since the writer stores them as they are and nothing here
  // decodes them. Being plain ASCII, they also pass through the decode() in unzip.
  const layout::Image image{layout::ImageFormat::Png, {1, 2, 3}, 100, 50, 10, 5, layout::Align::Center};
  // The same picture twice on a page wider than high. Each use gets its own docPr id, hence id 2,
  // but both refer to one stored image, so rIdImage2 must not appear.
  pictures.pages.push_back({{image, image}, 842, 595});
  const auto bytes = velmora_convert::docx::to_docx(pictures);
  ASSERT_TRUE(bytes);
  const auto shared = write(dir, "pictures.docx", *bytes);
  const std::string body = unzip(shared, "word/document.xml");
  EXPECT_NE(body.find("<wp:docPr id=\"2\""), std::string::npos);
  EXPECT_EQ(body.find("rIdImage2"), std::string::npos);
  EXPECT_NE(body.find("w:orient=\"landscape\""), std::string::npos);
  EXPECT_EQ(unzip(shared, "word/media/image1.png"), std::string("\x01\x02\x03"));
}

TEST(Xlsx, NumbersFormatsAndTexts) {
  struct Case {
    const char* text;
    // No value means that the text is not taken for a number and stays text.
    std::optional<double> value;
    const char* format;
  };
  // The format repeats how the number was written: "12.50" has the value 12.5 but two decimals,
  // "1,234" keeps its grouping, and "12.5%" is stored as 0.125 with a percent format. Parentheses
  // and U+2212 both mean minus. Groups must have three digits, so "1,23", "1234,567" and
  // "12.34.567" stay text, as do "007", whose zeros would vanish, and sixteen digits, more than
  // the fifteen that spreadsheets keep.
  const Case cases[] = {{"1234", 1234, "General"},
                        {"1,234", 1234, "#,##0"},
                        {"1,234.5", 1234.5, "#,##0.0"},
                        {"12.50", 12.5, "#,##0.00"},
                        {"3.14159", 3.14159, "0.00000"},
                        {"(1,234.00)", -1234, "#,##0.00"},
                        {"12.5%", 0.125, "0.0%"},
                        {"\u22127", -7, "General"},
                        {"0", 0, "General"},
                        {".5", 0.5, "0.0"},
                        {"$1,234.56", 1234.56, "\"$\"#,##0.00"},
                        {"-$-5", 5, "\"$\"#,##0"},
                        // Digits grouped with points; one point alone is a decimal point.
                        {"273.879.750", 273879750, "#,##0"},
                        {"-1.234,56", -1234.56, "#,##0.00"},
                        {"1.234", 1.234, "0.000"},
                        {"1.2.3", {}, ""},
                        {"12.34.567", {}, ""},
                        {"1.234,", {}, ""},
                        {"1234.567,5", {}, ""},
                        {"007", {}, ""},
                        {"1,23", {}, ""},
                        {"1234,567", {}, ""},
                        {"5.", {}, ""},
                        {"+5", {}, ""},
                        {"1e5", {}, ""},
                        {"$5%", {}, ""},
                        {"12 345", {}, ""},
                        {"1234567890123456", {}, ""},
                        {"()", {}, ""}};
  for (const Case& c : cases) {
    const auto parsed = xlsx::parse_number(c.text);
    // This has to stop the test on a mismatch, because the lines below read both values.
    ASSERT_EQ(parsed.has_value(), c.value.has_value()) << c.text;
    if (!parsed) continue;
    EXPECT_DOUBLE_EQ(parsed->value, *c.value) << c.text;
    EXPECT_EQ(parsed->format, c.format) << c.text;
  }
  EXPECT_EQ(xlsx::column_letters(0), "A");
  // The letters have no zero digit, unlike a plain base 26: after the 26 single letters come 26 ×
  // 26 = 676 pairs, so the index 26 + 676 - 1 = 701 is ZZ and 702 starts the triples.
  EXPECT_EQ(xlsx::column_letters(26), "AA");
  EXPECT_EQ(xlsx::column_letters(701), "ZZ");
  EXPECT_EQ(xlsx::column_letters(702), "AAA");
  std::vector<xlsx::Sheet> sheets(3);
  sheets[0].name = "Data";
  sheets[1].name = "DATA";
  // 32 characters, of which the question mark is not allowed in a sheet name; without it the name
  // has just the 31 that are permitted.
  sheets[2].name = std::string(31, 'n') + "?";
  sheets.push_back(sheets[2]);
  // Names are compared without regard to case, so DATA clashes with Data. The second long name
  // gives up four characters for " (2)": 27 + 4 = 31.
  EXPECT_EQ(
      xlsx::unique_sheet_names(sheets),
      (std::vector<std::string>{"Data", "DATA (2)", std::string(31, 'n'), std::string(27, 'n') + " (2)"}));
}

// A footnote mark set small before or after a figure leaves the figure a
// number with its own value; text keeps its marks.
TEST(Xlsx, NoteMarksBesideNumbers) {
  // Goes through xcell and not parse_number, because the sizes of the pieces decide what is a
  // mark, and those are lost in a plain string.
  const auto value_of = [](std::vector<Inline> pieces) {
    return xlsx::xcell(layout::Cell{std::move(pieces)}).value;
  };
  // Yields no value when the cell holds text, so a figure wrongly kept as text fails the
  // comparison instead of throwing.
  const auto number = [](const xlsx::Value& v) {
    const auto* n = std::get_if<xlsx::Number>(&v);
    return n ? std::optional<double>(n->value) : std::nullopt;
  };
  // With the mark taken as a digit this would read 273,879.751.
  EXPECT_EQ(number(value_of({text("273,879.75", false, false, 10), text("1", false, false, 6)})), 273879.75);
  // The mark may also come first. The space in front of the figure is dropped with it; left in, "1
  // 273.879.750" would not count as a number, just as "12 345" does not.
  EXPECT_EQ(number(value_of({text("1", false, false, 6), text(" 273.879.750", false, false, 10)})),
            273879750.0);
  EXPECT_EQ(number(value_of({text("12", false, false, 10), text("*", false, false, 6.5f)})), 12.0);
  EXPECT_EQ(number(value_of({text("12", false, false, 10), text("1", false, false, 10)})),
            121.0);  // same size
  // std::get throws if the cell came out as a number, which fails the test.
  EXPECT_EQ(std::get<std::string>(value_of({text("Total", false, false, 10), text("2", false, false, 6)})),
            "Total2");
}

TEST(Xlsx, PackageOpensInLibreOfficeWithNumbersAsNumbers) {
  const auto doc = sample_document();
  // A workbook needs at least one sheet, so a document without tables gives an error and not an
  // empty file.
  EXPECT_EQ(xlsx::to_xlsx(layout::Document{}, xlsx::SheetsBy::Tables).error(),
            velmora_convert::ConvertError::nothing_to_export());
  const auto bytes = xlsx::to_xlsx(doc, xlsx::SheetsBy::Tables);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, *xlsx::to_xlsx(doc, xlsx::SheetsBy::Tables));
  velmora_testing::TempDir dir;
  const auto path = write(dir, "table.xlsx", *bytes);
  EXPECT_EQ(run_program({"python3", "-m", "zipfile", "-t", path}).exit_code, 0);
  EXPECT_NE(unzip(path, "xl/workbook.xml").find("<sheet name=\"Table 1\" sheetId=\"1\" r:id=\"rId1\"/>"),
            std::string::npos);
  const std::string sheet = unzip(path, "xl/worksheets/sheet1.xml");
  // Two columns and four rows, the header included.
  EXPECT_NE(sheet.find("<dimension ref=\"A1:B4\"/>"), std::string::npos);
  // The frozen pane comes from the table's one header row.
  EXPECT_NE(sheet.find("state=\"frozen\""), std::string::npos);
  // Values are stored bare, without currency sign, grouping or percent; the looks are left to the
  // cell's format.
  EXPECT_NE(sheet.find("<v>1234.56</v>"), std::string::npos);
  EXPECT_NE(sheet.find("<v>0.125</v>"), std::string::npos);
  // 164 is the first id free for custom formats, as the lower ones are reserved for built-in
  // formats. The quotes around the dollar sign are escaped because the code stands in an
  // attribute.
  EXPECT_NE(
      unzip(path, "xl/styles.xml").find("<numFmt numFmtId=\"164\" formatCode=\"&quot;$&quot;#,##0.00\"/>"),
      std::string::npos);

  ASSERT_TRUE(velmora_testing::installed({"soffice"}));
  // A profile inside the temporary directory keeps the run apart from the user's settings and from
  // an instance that is already open. The output is named after the input, hence table.csv.
  const auto converted =
      run_program({"soffice", "--headless", "-env:UserInstallation=file://" + (dir / "profile").string(),
                   "--convert-to", "csv", "--outdir", dir.path().string(), path});
  ASSERT_EQ(converted.exit_code, 0) << converted.err;
  // The code arrives as 007, which shows that the cell was stored as text; as a number it would
  // come out as 7.
  EXPECT_EQ(velmora_testing::read_file(dir / "table.csv"),
            "Item,Price\nLamp | shade,1234.56\nRate,12.5%\nCode,007\n");

  const auto by_pages = xlsx::to_xlsx(doc, xlsx::SheetsBy::Pages);
  ASSERT_TRUE(by_pages);
  const auto pages_path = write(dir, "pages.xlsx", *by_pages);
  // The empty second page gets no sheet. The third keeps its page number in the name but is the
  // second sheet.
  EXPECT_NE(unzip(pages_path, "xl/workbook.xml").find("name=\"Page 3\" sheetId=\"2\""), std::string::npos);
}

// Structural checks that need no office program: every XML part of the
// package parses, and each cell stands at its own reference with its value.
std::string parse_parts(const std::string& path) {
  // A name is printed after its part has been parsed, so a name in the output means that the part
  // is well-formed. The first broken part stops the script, and the names after it are missing
  // too.
  return run_program({"python3", "-c",
                      "import sys,zipfile,xml.etree.ElementTree as E\n"
                      "z=zipfile.ZipFile(sys.argv[1])\n"
                      "for n in z.namelist():\n"
                      "  if n.endswith(('.xml','.rels')): E.fromstring(z.read(n)); print(n)\n",
                      path})
      .out;
}

std::string element_text(const std::string& path, const std::string& member) {
  // Collects the elements with the local name t, whatever their namespace, and joins their texts
  // with "|". The parser has resolved the entities by then, so results are compared with the text
  // as it was put in.
  return run_program(
             {"python3", "-c",
              "import sys,zipfile,xml.etree.ElementTree as E\n"
              "r=E.fromstring(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))\n"
              "sys.stdout.write('|'.join(e.text for e in r.iter() if e.tag.endswith('}t') and e.text))\n",
              path, member})
      .out;
}

TEST(Docx, MarkupCharactersInEveryPartStayText) {
  layout::Document doc = sample_document();
  // Appended behind the table, which therefore keeps its index 2.
  doc.pages[0].blocks.push_back(layout::Paragraph{{text("Profit & loss < costs > zero")}, 0, 0, 11});
  // Taken after the push_back above, which may move the blocks and would leave an earlier
  // reference dangling. std::get throws if the block is not a table.
  auto& table = std::get<layout::Table>(doc.pages[0].blocks[2]);
  table.rows[1][0] = cell("R&D <lab>");
  doc.headers = {{layout::FurniturePiece{{{layout::FurniturePart::Kind::Literal, "Smith & Sons <draft>"}},
                                         9,
                                         false,
                                         false,
                                         layout::Align::Left}}};
  // Lands behind the page number, so the footer has text on both sides of the number.
  doc.footers[0][0].parts.push_back({layout::FurniturePart::Kind::Literal, " of A&B > C"});
  const auto bytes = velmora_convert::docx::to_docx(doc);
  ASSERT_TRUE(bytes);
  velmora_testing::TempDir dir;
  const auto path = write(dir, "markup.docx", *bytes);
  const std::string parts = parse_parts(path);
  for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/styles.xml",
                           "word/header1.xml", "word/footer1.xml", "word/_rels/document.xml.rels"}) {
    EXPECT_NE(parts.find(part), std::string::npos) << part << " missing or not well-formed:\n" << parts;
  }
  const std::string body = element_text(path, "word/document.xml");
  EXPECT_NE(body.find("Profit & loss < costs > zero"), std::string::npos) << body;
  EXPECT_NE(body.find("R&D <lab>"), std::string::npos) << body;
  // The header is one literal, so its whole text can be compared. The footer also holds a page
  // number, so there the added part is searched for.
  EXPECT_EQ(element_text(path, "word/header1.xml"), "Smith & Sons <draft>");
  EXPECT_NE(element_text(path, "word/footer1.xml").find(" of A&B > C"), std::string::npos);
}

TEST(Xlsx, CellsStandAtTheirReferences) {
  layout::Document doc;
  layout::Table table;
  table.columns = {
      {72, 100, layout::Align::Left}, {110, 200, layout::Align::Right}, {210, 300, layout::Align::Right}};
  // The first cell here and the middle one of the last row are empty. Neither may be written, and
  // neither may shift its neighbours: Sales stays at B1 and the last figure at C3.
  table.rows = {{cell(""), cell("Sales", true), cell("Costs & <tax>", true)},
                {cell("North"), cell("273,879.75"), cell("-1,500.25")},
                {cell("East"), cell(""), cell("(75.50)")}};
  doc.pages.push_back({{table}, 612, 792});
  const auto bytes = xlsx::to_xlsx(doc, xlsx::SheetsBy::Tables);
  ASSERT_TRUE(bytes);
  velmora_testing::TempDir dir;
  const auto path = write(dir, "cells.xlsx", *bytes);
  EXPECT_NE(parse_parts(path).find("xl/worksheets/sheet1.xml"), std::string::npos);
  // Each written cell as reference=value, texts through the shared strings.
  const auto cells = run_program({"python3", "-c",
                                  "import sys,zipfile,xml.etree.ElementTree as E\n"
                                  "z=zipfile.ZipFile(sys.argv[1]);n='{http://schemas.openxmlformats.org/"
                                  "spreadsheetml/2006/main}'\n"
                                  "s=[''.join(t.text or '' for t in i.iter(n+'t')) for i in "
                                  "E.fromstring(z.read('xl/sharedStrings.xml')).iter(n+'si')]\n"
                                  "for c in E.fromstring(z.read('xl/worksheets/sheet1.xml')).iter(n+'c'):\n"
                                  "  v=c.find(n+'v').text\n"
                                  "  print(c.get('r')+'='+(repr(s[int(v)]) if c.get('t')=='s' else v))\n",
                                  path});
  // A1 and B3 do not appear. "(75.50)" has become -75.5, and the tax label is back to its plain
  // characters.
  EXPECT_EQ(cells.out,
            "B1='Sales'\nC1='Costs & <tax>'\nA2='North'\nB2=273879.75\nC2=-1500.25\nA3='East'\nC3=-75.5\n");
}

}  // namespace
