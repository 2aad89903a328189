// The signature and XFDF commands as the page meets them, through the
// command-script driver: placing drawn, typed and picture signatures (drawn
// by PDFium where placed), listing a signed file's signatures before and after
// an edit, and exchanging annotations with XFDF files.

#include <gtest/gtest.h>

#include <velmora_json/json.hpp>
#include <velmora_testing/pdfium_reader.hpp>
#include <velmora_testing/signed_pdf.hpp>
#include <velmora_testing/testing.hpp>

#include "drive_fixture.hpp"

namespace {

using velmora_drive_test::DriveProcess;
using velmora_json::Json;

// Read from disk when a test runs, so the typed-signature tests need this font installed at this
// path.
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// One blank letter page carrying a signature dictionary whose byte range
// covers the whole file.
std::string signed_pdf() {
  // The byte range has an empty first part and a second part running from 0 for the file's length.
  // /Contents is a single byte and no real signature, so the dictionary fields and the range are
  // what the listing has to report.
  return velmora_testing::make_signed_pdf(
      {"<< /Type /Sig /SubFilter /adbe.pkcs7.detached /Name (Ann Smith) /Reason (Approved) "
       "/M (D:20260101120000Z) /ByteRange [0 0 0 @LEN@] /Contents <00> >>"});
}

// Keeps the handle of the current document in one place. An edit can answer with a new handle, and
// request() takes it over; calls made straight through send() pass `handle` themselves and do not
// update it.
class SignaturesDrive : public velmora_drive_test::DriveFixture {
 protected:
  // Returns the path so that a call can stand inside open() or a request.
  std::filesystem::path write(std::string_view name, std::string_view bytes) {
    auto path = dir / name;
    velmora_testing::write_file(path, bytes);
    return path;
  }
  // The name matters to the XFDF test, since an export writes the document's file name into its
  // output.
  std::filesystem::path blank(std::string_view name = "blank.pdf") {
    return write(name, velmora_testing::make_simple_pdf({{612, 792, "", ""}}));
  }
  // Sends a request record with the current handle; follows a new handle.
  Json request(DriveProcess& drive, std::string_view name, Json fields) {
    // Set last, so it replaces any handle the caller put in the fields.
    fields["handle"] = handle;
    Json a = send(drive, name, {{"request", fields}});
    // Answers come in two shapes: the document record itself, or a result with the record under
    // "document". An error has neither, so the handle stays as it was.
    if (a.contains("ok") && a["ok"].contains("handle")) handle = a["ok"]["handle"].get<std::uint64_t>();
    if (a.contains("ok") && a["ok"].contains("document"))
      handle = a["ok"]["document"]["handle"].get<std::uint64_t>();
    return a;
  }
  void open(DriveProcess& drive, const std::filesystem::path& path) {
    Json a = send(drive, "open_document", {{"path", path.string()}});
    // On failure this returns from the helper alone, and `handle` keeps its earlier value.
    ASSERT_TRUE(a.contains("ok")) << a;
    handle = a["ok"]["handle"].get<std::uint64_t>();
  }
  Json list_signatures(DriveProcess& drive) {
    return send(drive, "list_signatures_cmd", {{"handle", handle}});
  }
  static std::string black_pixels(int w, int h) {
    std::string rgba;
    // The length of 4 is needed because the literal starts with a null character and would
    // otherwise give an empty string. Each pixel is opaque black, so a 4 by 4 picture is 64 bytes
    // before encoding.
    for (int i = 0; i < w * h; ++i) rgba += std::string("\0\0\0\xff", 4);
    return velmora_testing::base64(rgba);
  }
  static std::string font_base64() { return velmora_testing::base64(velmora_testing::read_file(kFont)); }

  // Zero until open() has succeeded.
  std::uint64_t handle = 0;
};

TEST_F(SignaturesDrive, DrawnTypedAndPictureSignaturesShowWherePlaced) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  DriveProcess drive;
  open(drive, blank());
  // A drawn signature is placed by the page as ink.
  Json drawn = request(
      drive, "add_annotation_cmd",
      {{"pageIndex", 0},
       {"rect", {40, 640, 260, 760}},
       {"color", {0, 0, 0}},
       {"opacity", 1},
       {"annotation", {{"kind", "ink"}, {"strokes", {{{50, 700}, {250, 700}}, {{150, 650}, {150, 750}}}}}}});
  ASSERT_TRUE(drawn.contains("ok")) << drawn;
  // The corners come in any order: this is the box from (50, 60) to (250, 260).
  Json picture = request(drive, "add_image_signature_cmd",
                         {{"pageIndex", 0},
                          {"rect", {250, 260, 50, 60}},
                          {"width", 4},
                          {"height", 4},
                          {"rgbaBase64", black_pixels(4, 4)},
                          {"contents", "Signed"},
                          {"unknownKey", true}});
  // The extra "unknownKey" in the request is ignored, not refused.
  ASSERT_TRUE(picture.contains("ok")) << picture;
  // This command needs no document: it turns the text and font into a path and an aspect, which
  // the placing command below takes unchanged as its "signature".
  Json outline = send(drive, "outline_typed_signature_cmd",
                      {{"request", {{"fontBase64", font_base64()}, {"text", "  Ann Smith "}}}});
  ASSERT_TRUE(outline.contains("ok")) << outline;
  EXPECT_TRUE(outline["ok"]["path"].get<std::string>().starts_with("M"));
  // Width divided by height, used below to work out where the letters must end up.
  const float aspect = outline["ok"]["aspect"].get<float>();
  // The box is 250 wide and 200 high, so its width is the limit for any aspect above 1.25. The
  // height worked out below depends on that.
  EXPECT_GT(aspect, 3);
  // Without a colour the typed signature is black; it is fitted to the box's width.
  Json typed = request(drive, "add_vector_signature_cmd",
                       {{"pageIndex", 0}, {"rect", {320, 400, 570, 600}}, {"signature", outline["ok"]}});
  ASSERT_TRUE(typed.contains("ok")) << typed;
  EXPECT_EQ(typed["ok"]["can_undo"], true);

  Json listed = send(drive, "list_page_annotations", {{"handle", handle}, {"pageIndex", 0}});
  // Annotations are listed in the order they were placed: ink, picture, typed text.
  ASSERT_EQ(listed["ok"].size(), 3u) << listed;
  EXPECT_EQ(listed["ok"][0]["subtype"], "Ink");
  EXPECT_EQ(listed["ok"][1]["subtype"], "Stamp");
  // The corners were sent as (250, 260) and (50, 60) and come back with the lower-left one first.
  EXPECT_EQ(listed["ok"][1]["rect"], (Json{50, 60, 250, 260}));
  EXPECT_EQ(listed["ok"][1]["contents"], "Signed");
  EXPECT_EQ(listed["ok"][2]["subtype"], "Stamp");
  // The letters fill the width of 250, so their height is 250 / aspect, centred on the middle of
  // the box at y = 500. With an aspect of 5 that is a height of 50 and a bottom edge at 475.
  const float typed_height = 250 / aspect;
  EXPECT_NEAR(listed["ok"][2]["rect"][1].get<float>(), 500 - typed_height / 2, 0.01);

  const auto saved = dir / "signed-out.pdf";
  Json save = send(drive, "save_document_as", {{"handle", handle}, {"path", saved.string()}});
  ASSERT_TRUE(save.contains("ok")) << save;
  EXPECT_EQ(velmora_testing::qpdf_check(saved), "");
  const auto& pdfium = velmora_testing::PdfiumReader::get();
  ASSERT_TRUE(pdfium.ok()) << pdfium.problem();
  // The page is 612 points wide and is drawn 612 pixels wide, so one pixel is one point and the
  // checks below can use page coordinates.
  auto page = pdfium.render_grey(velmora_testing::read_file(saved), 0, 612);
  ASSERT_TRUE(page.has_value());
  // PDF counts y upwards from the bottom and the image counts rows down from the top: y = 700 is
  // row 92.
  auto at = [&](int x, int y) { return page->at(x, 792 - y); };
  // The middle of the picture's box, x 50 to 250 and y 60 to 260.
  EXPECT_LT(at(150, 160), 60) << "the picture";
  // The point where the two ink strokes cross.
  EXPECT_LT(at(150, 700), 128) << "the drawn cross";
  int dark = 0;  // the typed letters cover part of their box and nothing outside it
  for (int y = 400; y < 600; ++y)
    for (int x = 320; x < 570; ++x) dark += at(x, y) < 128;
  // Out of the 50,000 pixels in the box, enough must be dark to show that letters were drawn and
  // not just an empty stamp.
  EXPECT_GT(dark, 500);
  // A point between the picture, which ends at x = 250, and the typed box, which starts at x = 320
  // and y = 400.
  EXPECT_GT(at(300, 350), 200);
  // Three points above the top of the fitted letters, yet still inside the requested box, so this
  // fails if the letters are stretched to fill its height.
  EXPECT_GT(at(450, 500 + static_cast<int>(typed_height / 2) + 3), 200) << "above the typed signature";
}

TEST_F(SignaturesDrive, RefusedSignaturesChangeNothing) {
  DriveProcess drive;
  open(drive, blank());
  // Kept for the comparison at the end, after all the refusals.
  const std::uint64_t opened = handle;
  // Three characters without padding are not a complete base64 group. The check below covers the
  // start of the message, leaving the decoder's own detail open.
  Json bad_image = request(
      drive, "add_image_signature_cmd",
      {{"pageIndex", 0}, {"rect", {0, 0, 10, 10}}, {"width", 1}, {"height", 1}, {"rgbaBase64", "abc"}});
  ASSERT_TRUE(bad_image.contains("err")) << bad_image;
  EXPECT_TRUE(
      bad_image["err"]["Annot"].get<std::string>().starts_with("signature image is not valid base64: "))
      << bad_image;
  Json short_image = request(drive, "add_image_signature_cmd",
                             {{"pageIndex", 0},
                              {"rect", {0, 0, 10, 10}},
                              {"width", 2},
                              {"height", 2},
                              {"rgbaBase64", velmora_testing::base64(std::string(12, '\0'))}});
  // Two by two pixels of four bytes need 16 bytes, and the decoded data has 12. The base64 itself
  // is valid, so this is a separate check from the one above.
  EXPECT_EQ(short_image, (Json{{"err", {{"Annot", "signature image is 12 bytes, not 2\u00d72 RGBA"}}}}));
  // A corner beyond the range of a 32-bit number is refused as the request is read.
  Json huge_rect = request(drive, "add_image_signature_cmd",
                           {{"pageIndex", 0},
                            {"rect", {0, 0, 1e39, 10}},
                            {"width", 1},
                            {"height", 1},
                            {"rgbaBase64", black_pixels(1, 1)}});
  // The largest 32-bit float is about 3.4e38. This error is a plain string from reading the
  // arguments, unlike the {"Annot": ...} errors that the command itself gives.
  EXPECT_EQ(huge_rect, (Json{{"err",
                              "invalid args `request` for command `add_image_signature_cmd`: invalid value: "
                              "floating point `1e+39`, expected f32"}}));
  Json bad_path = request(
      drive, "add_vector_signature_cmd",
      {{"pageIndex", 0}, {"rect", {0, 0, 10, 10}}, {"signature", {{"path", "M 1 2 3"}, {"aspect", 1}}}});
  // A move takes a pair of coordinates, so three numbers are refused.
  EXPECT_EQ(bad_path, (Json{{"err", {{"Annot", "not a signature path: M with 3 numbers"}}}}));
  Json far_page = request(
      drive, "add_vector_signature_cmd",
      {{"pageIndex", 4}, {"rect", {0, 0, 10, 10}}, {"signature", {{"path", "M0 0 L1 1"}, {"aspect", 1}}}});
  // The blank document has one page, so index 0 is the one that exists.
  EXPECT_EQ(far_page, (Json{{"err", {{"Annot", "page index 4 out of range (document has 1 pages)"}}}}));
  Json no_rect =
      send(drive, "add_vector_signature_cmd",
           {{"request",
             {{"handle", handle}, {"pageIndex", 0}, {"signature", {{"path", "M0 0"}, {"aspect", 1}}}}}});
  ASSERT_TRUE(no_rect.contains("err"));
  // A missing rectangle is also caught while the arguments are read, so the error is again a plain
  // string, and it names the field.
  EXPECT_NE(no_rect["err"].get<std::string>().find("rect"), std::string::npos) << no_rect;

  // Two stages can fail: the first text does not decode at all, while the second decodes to the
  // signature bytes of a PNG image, which is no font.
  const std::pair<std::string, std::string> fonts[] = {
      {"not base64!", "signature font is not valid base64: "},
      {velmora_testing::base64("\x89PNG\r\n\x1a\n"), "not a font this app can read: "},
  };
  for (const auto& [font, prefix] : fonts) {
    Json outlined =
        send(drive, "outline_typed_signature_cmd", {{"request", {{"fontBase64", font}, {"text", "Ann"}}}});
    ASSERT_TRUE(outlined.contains("err")) << outlined;
    EXPECT_TRUE(outlined["err"]["Annot"].get<std::string>().starts_with(prefix)) << outlined;
  }
  Json missing = send(drive, "outline_typed_signature_cmd",
                      {{"request", {{"fontBase64", font_base64()}, {"text", "Ann \u6f22"}}}});
  // The letters of "Ann" are in the font, but one character without a glyph is enough to refuse
  // the whole text. The message names that character alone.
  EXPECT_EQ(missing, (Json{{"err", {{"Annot", "this font cannot write: \u6f22"}}}}));

  // Every refusal left the document under its handle, with nothing to undo.
  EXPECT_EQ(handle, opened);
  // An undo that fails shows that no refused request left a step behind.
  Json undo = send(drive, "undo_cmd", {{"handle", handle}});
  EXPECT_TRUE(undo.contains("err")) << undo;
  EXPECT_EQ(send(drive, "list_page_annotations", {{"handle", handle}, {"pageIndex", 0}}),
            (Json{{"ok", Json::array()}}));
}

TEST_F(SignaturesDrive, SignatureListingIsSoundOnlyBeforeAnEdit) {
  DriveProcess drive;
  open(drive, blank());
  // A document without signatures gives an empty list, not an error.
  EXPECT_EQ(list_signatures(drive), (Json{{"ok", Json::array()}}));
  // The handle was never given out, and the error repeats it.
  EXPECT_EQ(send(drive, "list_signatures_cmd", {{"handle", 999999}}),
            (Json{{"err", {{"UnknownHandle", 999999}}}}));

  // The second open in the same process makes the signed file the current document.
  open(drive, write("signed.pdf", signed_pdf()));
  const Json before = list_signatures(drive);
  // The whole answer is compared, so an extra or missing field fails too. A sound byte range says
  // nothing about the signature itself: isVerified is false even here. The time is passed on as
  // the PDF date string in the dictionary.
  EXPECT_EQ(before, (Json{{"ok",
                           {{{"subFilter", "adbe.pkcs7.detached"},
                             {"reason", "Approved"},
                             {"name", "Ann Smith"},
                             {"signingTime", "D:20260101120000Z"},
                             {"byteRangeIsStructurallySound", true},
                             {"isVerified", false}}}}}));
  Json placed = request(
      drive, "add_vector_signature_cmd",
      {{"pageIndex", 0}, {"rect", {0, 0, 10, 10}}, {"signature", {{"path", "M0 0 L1 1"}, {"aspect", 1}}}});
  ASSERT_TRUE(placed.contains("ok")) << placed;
  // request() has taken over the handle from the edit, so this lists the edited document.
  const Json after = list_signatures(drive);
  ASSERT_EQ(after["ok"].size(), 1u) << after;
  // The signature is still listed with the same count, but after the edit its byte range is no
  // longer reported as sound.
  EXPECT_EQ(after["ok"][0]["byteRangeIsStructurallySound"], false);
  EXPECT_EQ(after["ok"][0]["isVerified"], false);
}

TEST_F(SignaturesDrive, ExportsAndImportsXfdfFiles) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  DriveProcess drive;
  // The upper-case extension must reach the exported file reference unchanged.
  open(drive, write("Report.PDF", velmora_testing::make_markup_pdf()));
  const auto exported_path = dir / "notes.xfdf";
  Json exported = send(drive, "export_xfdf_cmd",
                       {{"request", {{"handle", handle}, {"outputPath", exported_path.string()}}}});
  ASSERT_TRUE(exported.contains("ok")) << exported;
  EXPECT_EQ(exported["ok"]["path"], exported_path.string());
  const std::string text = velmora_testing::read_file(exported_path);
  // The reference is the bare file name, without the folder the document was opened from.
  EXPECT_NE(text.find("  <f href=\"Report.PDF\"/>\n"), std::string::npos) << text;
  // The highlight, the note written inline in the page's Annots and the ink;
  // not the link or the widget.
  EXPECT_EQ(exported["ok"]["exported"], 3);

  open(drive, blank("fresh.pdf"));
  // The imported annotations belong to the document named in this answer, and request() switches
  // to it; the export and the listing below rely on that.
  Json imported = request(drive, "import_xfdf_cmd", {{"inputPath", exported_path.string()}});
  ASSERT_TRUE(imported.contains("ok")) << imported;
  EXPECT_EQ(imported["ok"]["imported"], 3);
  EXPECT_EQ(imported["ok"]["outOfRange"], 0);
  EXPECT_EQ(imported["ok"]["document"]["can_undo"], true);
  const auto again = dir / "again.xfdf";
  ASSERT_TRUE(
      send(drive, "export_xfdf_cmd", {{"request", {{"handle", handle}, {"outputPath", again.string()}}}})
          .contains("ok"));
  Json listed = send(drive, "list_page_annotations", {{"handle", handle}, {"pageIndex", 0}});
  // The three annotations come back in the order they were exported.
  ASSERT_EQ(listed["ok"].size(), 3u) << listed;
  EXPECT_EQ(listed["ok"][0]["subtype"], "Highlight");
  // The note comes back as the free text the annotation writer makes of it.
  EXPECT_EQ(listed["ok"][1]["subtype"], "FreeText");
  EXPECT_EQ(listed["ok"][1]["contents"], "Check this");
  EXPECT_EQ(listed["ok"][2]["subtype"], "Ink");
  // Exported once more, the copy gives the same records under its own file
  // name, the note now as free text.
  std::string again_text = velmora_testing::read_file(again);
  // The two exports differ in the name of their source file. "fresh.pdf" is 9 characters long; if
  // it were absent, find would return npos and replace would throw.
  again_text.replace(again_text.find("fresh.pdf"), 9, "Report.PDF");
  // Cuts out the first element of the given name, from its indentation to the newline after its
  // closing tag. That tail is the name plus 4 characters, for "</", ">" and the newline: 8 for
  // "text". The space after the name in the search keeps longer element names from matching.
  // Without such an element the text comes back unchanged.
  auto without = [](std::string xfdf, const std::string& element) {
    const auto start = xfdf.find("    <" + element + " ");
    const auto end = xfdf.find("</" + element + ">\n", start);
    if (start != std::string::npos && end != std::string::npos)
      xfdf.erase(start, end + element.size() + 4 - start);
    return xfdf;
  };
  EXPECT_NE(again_text.find("<contents>Check this</contents>\n    </freetext>"), std::string::npos)
      << again_text;
  // The note changed its type on the way, so it is taken out of both sides. What remains, the
  // highlight and the ink included, must be equal byte for byte.
  EXPECT_EQ(without(again_text, "freetext"), without(text, "text"));

  // An external entity is never read; records past the last page are counted.
  const auto outside =
      write("outside.xfdf",
            "<?xml version=\"1.0\"?><!DOCTYPE xfdf [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
            "<xfdf><annots><text page=\"3\" rect=\"0 0 1 1\"><contents>&x;</contents></text>"
            "<ink page=\"9\" rect=\"0 0 1 1\"/></annots></xfdf>");
  const std::uint64_t before = handle;
  Json far = request(drive, "import_xfdf_cmd", {{"inputPath", outside.string()}});
  ASSERT_TRUE(far.contains("ok")) << far;
  EXPECT_EQ(far["ok"]["imported"], 0);
  EXPECT_EQ(far["ok"]["skipped"], 0);
  // XFDF pages count from zero and the document has one page, so both 3 and 9 lie past its end.
  // They are counted here and not under "skipped".
  EXPECT_EQ(far["ok"]["outOfRange"], 2);
  // Nothing was added, so nothing changed: the same handle, no new undo step.
  EXPECT_EQ(handle, before);

  // Form data is counted as skipped, not imported; a document just opened
  // stays unchanged, with nothing to undo.
  open(drive, blank("form-data.pdf"));
  const std::uint64_t opened = handle;
  const auto form_data =
      write("form-data.xfdf",
            "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>"
            "<field name=\"name\"><value>Ann</value></field>"
            "<field name=\"address\"><field name=\"city\"><value>Oslo</value></field></field>"
            "<field name=\"empty\"/></fields>"
            "<annots><square page=\"0\" rect=\"0 0 9 9\"/></annots></xfdf>");
  Json data = request(drive, "import_xfdf_cmd", {{"inputPath", form_data.string()}});
  ASSERT_TRUE(data.contains("ok")) << data;
  EXPECT_EQ(data["ok"]["imported"], 0);
  // The file has four field elements and one square, yet the count is 3, so it is not simply the
  // number of elements.
  EXPECT_EQ(data["ok"]["skipped"], 3);
  EXPECT_EQ(data["ok"]["outOfRange"], 0);
  EXPECT_EQ(handle, opened);
  // An import that adds nothing must not mark the document as changed, or closing it could ask to
  // save.
  EXPECT_EQ(data["ok"]["document"]["is_dirty"], false);
  EXPECT_EQ(data["ok"]["document"]["can_undo"], false);

  const std::uint64_t kept = handle;
  // Well-formed XML with another root element is refused as a document error, and the message
  // names the missing root.
  Json plain = request(drive, "import_xfdf_cmd", {{"inputPath", write("plain.xml", "<root/>").string()}});
  EXPECT_EQ(plain, (Json{{"err",
                          {{"Doc",
                            "this doesn't look like an XFDF file: no <xfdf> root element \u2014 is "
                            "this an FDF or a plain XML file?"}}}}));
  Json absent = request(drive, "import_xfdf_cmd", {{"inputPath", (dir / "absent.xfdf").string()}});
  ASSERT_TRUE(absent.contains("err"));
  // A file that does not exist is reported as an Io error, apart from the Doc error for wrong
  // content.
  EXPECT_TRUE(absent["err"].contains("Io")) << absent;
  // The byte 0xE9 starts a three-byte sequence in UTF-8, but "<" follows it, so the file is not
  // valid UTF-8. That counts as a failure to read the file, before its XML matters.
  Json latin1 =
      request(drive, "import_xfdf_cmd", {{"inputPath", write("latin1.xfdf", "<xfdf>\xe9</xfdf>").string()}});
  EXPECT_TRUE(latin1["err"].contains("Io")) << latin1;
  // None of the refused imports above moved the test to another document.
  EXPECT_EQ(handle, kept);
  // The last two requests fail while their arguments are read: one lacks the path, the other is a
  // string where a record is expected.
  Json no_path = send(drive, "import_xfdf_cmd", {{"request", {{"handle", handle}}}});
  EXPECT_NE(no_path["err"].get<std::string>().find("inputPath"), std::string::npos) << no_path;
  Json not_record = send(drive, "import_xfdf_cmd", {{"request", "notes.xfdf"}});
  EXPECT_NE(not_record["err"].get<std::string>().find("expected struct ImportXfdfRequest"), std::string::npos)
      << not_record;
}

}  // namespace
