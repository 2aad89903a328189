// The annotation and text-selection commands as the page meets them, through
// the command-script driver: adding every kind, listing, deleting, undoing,
// selecting text, and the errors of each; outputs checked by qpdf and poppler.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <velmora_annot/annot.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

#include "drive_fixture.hpp"

namespace {

using velmora_drive_test::DriveProcess;
using velmora_json::Json;

// Two lines of 24-point Helvetica: "Hello annotated world" with its baseline
// at 700 and "Second line" at 660.
std::string two_line_pdf() {
  // Td is relative to the start of the current line, so 0 -40 takes the second line from 700 down
  // to 660. The second page has no content; tests use it as a blank page and as a valid page that
  // a given annotation is not on.
  return velmora_testing::make_simple_pdf(
      {{612, 792, "BT /F1 24 Tf 72 700 Td (Hello annotated world) Tj 0 -40 Td (Second line) Tj ET"},
       {612, 792, ""}});
}

// Holds the handle of the document under test. open() sets it, commit() and save_as() replace it
// from each successful answer, and list() and select() send whatever is current. A test that sends
// undo_cmd or delete_pages_cmd itself must store the new handle too, because a commit retires the
// old one.
class AnnotationsDrive : public velmora_drive_test::DriveFixture {
 protected:
  std::filesystem::path fixture() {
    auto path = dir / "marked.pdf";
    velmora_testing::write_file(path, two_line_pdf());
    return path;
  }

  // Runs a commit command and follows the handle it answers.
  Json commit(DriveProcess& drive, std::string_view name, Json request) {
    // Written into the by-value copy, so a request can be built without a handle and gets the
    // current one at the moment it is sent.
    request["handle"] = handle;
    Json a = send(drive, name, {{"request", request}});
    // An err answer leaves the handle alone, so a test can send a refused request and carry on
    // with the same document.
    if (a.contains("ok")) handle = a["ok"]["handle"].get<std::uint64_t>();
    return a;
  }
  Json list(DriveProcess& drive, std::uint32_t page = 0) {
    return send(drive, "list_page_annotations", {{"handle", handle}, {"pageIndex", page}});
  }
  // Works on page 0 only; tests that need another page or an old handle build the request by hand.
  // Coordinates are page points with y growing upwards, and the two corners may come in either
  // order.
  Json select(DriveProcess& drive, std::string_view name, float x0, float y0, float x1, float y1) {
    return send(drive, name,
                {{"request",
                  {{"handle", handle}, {"pageIndex", 0}, {"x0", x0}, {"y0", y0}, {"x1", x1}, {"y1", y1}}}});
  }
  void open(DriveProcess& drive, const std::filesystem::path& path) {
    Json a = send(drive, "open_document", {{"path", path.string()}});
    // A failed ASSERT returns from this helper and not from the test, which would go on with the
    // handle it had before.
    ASSERT_TRUE(a.contains("ok")) << a;
    handle = a["ok"]["handle"].get<std::uint64_t>();
  }
  std::filesystem::path save_as(DriveProcess& drive, std::string_view name) {
    auto out = dir / name;
    Json a = send(drive, "save_document_as", {{"handle", handle}, {"path", out.string()}});
    // EXPECT and not ASSERT, because a gtest ASSERT can't be used in a function that returns a
    // value.
    EXPECT_TRUE(a.contains("ok")) << a;
    // Saving answers with a handle as well, and later commands must use that one.
    if (a.contains("ok")) handle = a["ok"]["handle"].get<std::uint64_t>();
    EXPECT_EQ(velmora_testing::qpdf_check(out), "");
    return out;
  }
  // Builds a request for page 0 without a handle, which commit() fills in. Tests overwrite single
  // fields afterwards, such as pageIndex, color or contents. The default colour is a yellow whose
  // weak blue channel is what the pixel checks look for.
  static Json add_request(Json annotation, Json rect, float opacity = 1) {
    return {{"pageIndex", 0},
            {"rect", std::move(rect)},
            {"color", {1, 0.92, 0.23}},
            {"opacity", opacity},
            {"annotation", std::move(annotation)},
            {"modified", "D:20261217073000+00'00'"}};
  }

  std::uint64_t handle = 0;
};

// The RGB of the pixel at page point (x, y) of pdftoppm's 72 dpi rendering of page 1.
std::array<int, 3> poppler_pixel(const std::filesystem::path& path, int x, int y, int page_height) {
  // Without an output name pdftoppm writes the PPM image to standard output, so no temporary file
  // is needed.
  auto ppm = velmora_testing::run_program({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", path.string()});
  EXPECT_EQ(ppm.exit_code, 0) << ppm.err;
  std::size_t at = 0;
  int width = 0;
  // The PPM header is four fields parted by whitespace: the magic number, width, height and
  // maximum value. Field 1 is the width, the only one needed to find a pixel.
  for (int field = 0; field < 4; ++field) {
    while (at < ppm.out.size() && std::isspace(static_cast<unsigned char>(ppm.out[at]))) ++at;
    const std::size_t start = at;
    while (at < ppm.out.size() && !std::isspace(static_cast<unsigned char>(ppm.out[at]))) ++at;
    if (field == 1) width = std::stoi(ppm.out.substr(start, at - start));
  }
  // Exactly one whitespace byte follows the maximum value. Skipping more could eat pixel bytes
  // that happen to look like whitespace.
  ++at;
  // At 72 dpi one point is one pixel, but rows run downwards while page y runs upwards. On a 612
  // by 792 page, (75, 700) is row 92, so the offset is (92 * 612 + 75) * 3 = 169137 bytes into the
  // pixels. A y of 0 gives row 792, one past the last.
  const std::size_t pixel = at + (static_cast<std::size_t>(page_height - y) * width + x) * 3;
  // Covers points past the end and empty output after a failed run. -1 can't be a real channel
  // value, so it won't pass for a dark pixel.
  if (pixel + 2 >= ppm.out.size()) return {-1, -1, -1};
  return {static_cast<unsigned char>(ppm.out[pixel]), static_cast<unsigned char>(ppm.out[pixel + 1]),
          static_cast<unsigned char>(ppm.out[pixel + 2])};
}

TEST_F(AnnotationsDrive, HighlightFromTheSelectionListsDrawsDeletesAndUndoes) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf", "pdftoppm"}));
  DriveProcess drive;
  open(drive, fixture());
  EXPECT_EQ(list(drive), (Json{{"ok", Json::array()}}));

  // A drag from above-left of "Hello" to below-right of "Second line".
  Json selection = select(drive, "select_text_cmd", 70, 725, 190, 655);
  ASSERT_TRUE(selection.contains("ok")) << selection;
  const Json& quads = selection["ok"]["quads"];
  ASSERT_EQ(quads.size(), 2u) << selection;
  // A quad is left, bottom, right, top. The bottom of the first must lie above the top of the
  // second, with one point of leeway for boxes that touch.
  EXPECT_GT(quads[0][1].get<float>(), quads[1][3].get<float>() - 1) << "the upper line comes first";
  const std::string text = selection["ok"]["text"];
  EXPECT_TRUE(text.starts_with("Hello annotated world")) << text;
  EXPECT_TRUE(text.ends_with("Second line")) << text;
  // Compares the whole answer, so swapped corners must give the same quads in the same order as
  // well as the same text.
  EXPECT_EQ(select(drive, "select_text_cmd", 190, 655, 70, 725), selection) << "corners in either order";
  EXPECT_EQ(select(drive, "text_selection_quads_cmd", 70, 725, 190, 655), (Json{{"ok", quads}}));

  // Only the first line, as the page marks it.
  Json line = select(drive, "text_selection_quads_cmd", 72, 720, 300, 700);
  ASSERT_EQ(line["ok"].size(), 1u) << line;
  // A copy of the single quad, used both as the annotation's rect and as the value the listing
  // must give back.
  const Json q = line["ok"][0];
  Json added = commit(drive, "add_annotation_cmd",
                      add_request({{"kind", "highlight"}, {"quads", line["ok"]}}, q, 0.4f));
  ASSERT_TRUE(added.contains("ok")) << added;
  EXPECT_EQ(added["ok"]["is_dirty"], true);
  EXPECT_EQ(added["ok"]["can_undo"], true);

  Json listed = list(drive);
  ASSERT_EQ(listed["ok"].size(), 1u) << listed;
  const Json& entry = listed["ok"][0];
  EXPECT_EQ(entry["subtype"], "Highlight");
  EXPECT_EQ(entry["rect"], q);
  EXPECT_EQ(entry["contents"], nullptr);
  EXPECT_FALSE(entry.contains("link"));
  ASSERT_TRUE(entry["id"].is_array() && entry["id"].size() == 2u);

  auto drawn = save_as(drive, "highlighted.pdf");
  // Just below the baseline, where the letters leave the paper bare.
  const int below_baseline = static_cast<int>(q[1].get<float>()) + 3;
  // x = 75 lies under the "H", which starts at 72. With 40 % of (1, 0.92, 0.23) over white, red
  // stays 255, green comes to about 247 and blue to 0.6 * 255 + 0.4 * 59, about 176. Blue below
  // 200 is therefore what tells the highlight from bare paper.
  const auto under = poppler_pixel(drawn, 75, below_baseline, 792);
  EXPECT_GT(under[0], 200);
  EXPECT_GT(under[1], 190);
  EXPECT_LT(under[2], 200) << "yellowish under the words (40 % of yellow over white)";

  // The id comes from the listing taken before the save, so it has to stay valid across save_as().
  Json deleted = commit(drive, "delete_annotation_cmd", {{"pageIndex", 0}, {"annotationId", entry["id"]}});
  ASSERT_TRUE(deleted.contains("ok")) << deleted;
  EXPECT_EQ(list(drive), (Json{{"ok", Json::array()}}));
  auto cleared = save_as(drive, "cleared.pdf");
  const auto plain = poppler_pixel(cleared, 75, below_baseline, 792);
  EXPECT_GT(plain[2], 250) << "white again";

  // A save lies between the deletion and this undo. One annotation afterwards means that the undo
  // took back the deletion, so saving neither cleared the history nor counted as a step in it.
  Json undone = send(drive, "undo_cmd", {{"handle", handle}});
  ASSERT_TRUE(undone.contains("ok")) << undone;
  handle = undone["ok"]["handle"].get<std::uint64_t>();
  EXPECT_EQ(list(drive)["ok"].size(), 1u);
}

TEST_F(AnnotationsDrive, EveryKindIsAddedWithItsFields) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  DriveProcess drive;
  open(drive, fixture());
  const Json rect = {300, 300, 400, 400};
  struct Case {
    Json annotation;
    std::string subtype;
  };
  // The checks below pick entries by position: 2 is the ink, 3 the square and 5 the free text. Add
  // new cases at the end, or those indices shift.
  const std::vector<Case> cases = {
      {{{"kind", "underline"}, {"quads", {{72, 695, 300, 722}}}}, "Underline"},
      {{{"kind", "strikeOut"}, {"quads", {{72, 695, 300, 722}}}}, "StrikeOut"},
      {{{"kind", "ink"}, {"strokes", {{{310, 310}, {350, 390}, {390, 310}}}}}, "Ink"},
      {{{"kind", "square"}, {"lineWidth", 2}}, "Square"},
      {{{"kind", "circle"}, {"fill", nullptr}, {"lineWidth", 2}}, "Circle"},
      {{{"fontSize", 12}, {"text", "A short note"}, {"kind", "freeText"}}, "FreeText"},
  };
  for (const Case& c : cases) {
    Json request = add_request(c.annotation, rect);
    // Only the ink request sends contents. The free text must get its contents from its own text
    // field, which is checked separately below.
    if (c.subtype == "Ink") request["contents"] = "drawn";
    Json a = commit(drive, "add_annotation_cmd", request);
    ASSERT_TRUE(a.contains("ok")) << c.subtype << a;
  }
  Json listed = list(drive)["ok"];
  ASSERT_EQ(listed.size(), cases.size());
  // Annotations are listed in the order they were added, which is what lets the two lists be
  // compared index by index.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(listed[i]["subtype"], cases[i].subtype);
  EXPECT_EQ(listed[3]["rect"], (Json{300.0, 300.0, 400.0, 400.0})) << "a shape keeps the rectangle sent";
  EXPECT_EQ(listed[2]["contents"], "drawn");
  EXPECT_EQ(listed[5]["contents"], "A short note");
  const Json& note = listed[5]["rect"];
  // The rectangle sent was 300, 300, 400, 400. Left (index 0) and top (index 3) must stay, while
  // the right edge moves in to fit the short text.
  EXPECT_EQ(note[0], 300.0);
  EXPECT_EQ(note[3], 400.0) << "the fitted box keeps the top-left corner";
  EXPECT_LT(note[2].get<float>(), 400.0f) << "and hugs its text";
  save_as(drive, "kinds.pdf");
}

TEST_F(AnnotationsDrive, ColourAndOpacityAreClampedToTheirRange) {
  DriveProcess drive;
  open(drive, fixture());
  // Opacity 3 must become 1, and the fill (-3, 0.25, 7) must become (0, 0.25, 1). The 0.25 is in
  // range and has to pass unchanged; it is also exact in binary, so the comparison below needs no
  // tolerance.
  Json request =
      add_request({{"kind", "square"}, {"lineWidth", 1}, {"fill", {-3, 0.25, 7}}}, {10, 10, 90, 90}, 3);
  request["color"] = {2, -1, 0.5};
  ASSERT_TRUE(commit(drive, "add_annotation_cmd", request).contains("ok"));
  // An id is a pair of object number and generation. It is used below to find the same annotation
  // in the saved file, so the save must keep object numbers.
  const Json id = list(drive)["ok"][0]["id"];
  auto saved = save_as(drive, "clamped.pdf");
  auto doc = velmora_doc::Document::from_bytes(velmora_testing::read_file(saved)).value();
  const auto* annot = doc.dictionary({id[0].get<std::uint32_t>(), id[1].get<std::uint16_t>()}).value();
  // Expects numbers throughout: number() is dereferenced without a check, so this helper doesn't
  // suit arrays with other objects in them.
  auto numbers = [](const std::vector<pdfobj::Object>& list) {
    std::vector<double> out;
    for (const auto& e : list) out.push_back(*e.number());
    return out;
  };
  EXPECT_EQ(numbers(annot->get("C")->as_array()), (std::vector<double>{1, 0, 0.5}));
  EXPECT_EQ(*annot->get("CA")->number(), 1);
  // /AP /N is the normal appearance, the stream a viewer paints. Checking it as well as the
  // dictionary shows that the clamped fill reaches the drawing.
  const auto ap = *annot->get_dict("AP")->get_ref("N");
  const auto content = pdfobj::decode_content(doc.object(ap).value()->as_stream().data.view()).value();
  // rg sets the RGB fill colour. The check is tied to its place as the second operator, so a
  // change in the order of the appearance's operators breaks it.
  EXPECT_EQ(content.at(1).op, "rg");
  EXPECT_EQ(numbers(content.at(1).operands), (std::vector<double>{0, 0.25, 1})) << "the fill too";
}

TEST_F(AnnotationsDrive, RefusedRequestsChangeNothing) {
  DriveProcess drive;
  open(drive, fixture());
  const std::uint64_t opened = handle;
  // Requests that can't be read as arguments give a plain string under err. Requests that are read
  // but refused later give an object whose key names the source, such as Annot or Doc.
  auto args_error = [](std::string_view command, std::string_view message) {
    return Json{{"err", fmt::format("invalid args `request` for command `{}`: {}", command, message)}};
  };
  Json quads_none = commit(drive, "add_annotation_cmd",
                           add_request({{"kind", "highlight"}, {"quads", Json::array()}}, {0, 0, 1, 1}));
  EXPECT_EQ(quads_none, (Json{{"err", {{"Annot", "annotation has no geometry (empty quad/stroke list)"}}}}));
  // The quad list is empty here too, yet the answer is about the kind: the arguments are read
  // before the geometry is looked at.
  Json wrong_case = commit(drive, "add_annotation_cmd",
                           add_request({{"kind", "Highlight"}, {"quads", Json::array()}}, {0, 0, 1, 1}));
  EXPECT_EQ(wrong_case,
            args_error("add_annotation_cmd",
                       "unknown variant `Highlight`, expected one of `highlight`, `underline`, `strikeOut`, "
                       "`freeText`, `ink`, `square`, `circle`"));
  Json no_width = commit(drive, "add_annotation_cmd", add_request({{"kind", "square"}}, {0, 0, 10, 10}));
  EXPECT_EQ(no_width, args_error("add_annotation_cmd", "missing field `lineWidth`"));
  // 1e39 is an ordinary double but lies above the largest 32-bit float, about 3.4e38, so it must
  // be refused and not turned into infinity.
  Json huge = commit(drive, "add_annotation_cmd",
                     add_request({{"kind", "square"}, {"lineWidth", 1e39}}, {0, 0, 10, 10}));
  EXPECT_EQ(huge, args_error("add_annotation_cmd", "invalid value: floating point `1e+39`, expected f32"));
  // This request is valid and succeeds. It adds the one annotation that the deletions below aim
  // at, and its commit retires the handle kept in `opened`.
  Json past_page = commit(drive, "add_annotation_cmd",
                          add_request({{"kind", "highlight"}, {"quads", {{0, 0, 1, 1}}}}, {0, 0, 1, 1}));
  EXPECT_TRUE(past_page.contains("ok"));
  Json bad_page = add_request({{"kind", "highlight"}, {"quads", {{0, 0, 1, 1}}}}, {0, 0, 1, 1});
  bad_page["pageIndex"] = 5;
  EXPECT_EQ(commit(drive, "add_annotation_cmd", bad_page),
            (Json{{"err", {{"Annot", "page index 5 out of range (document has 2 pages)"}}}}));
  // The same bad page index is reported under Doc for free text, but under Annot for the highlight
  // above.
  Json bad_note = add_request({{"kind", "freeText"}, {"text", "x"}, {"fontSize", 12}}, {0, 0, 1, 1});
  bad_note["pageIndex"] = 5;
  EXPECT_EQ(commit(drive, "add_annotation_cmd", bad_note),
            (Json{{"err", {{"Doc", "page index 5 out of range (document has 2 pages)"}}}}));

  const Json id = list(drive)["ok"][0]["id"];
  // Page 1 exists, so the refusal is about the annotation not being on that page and not about the
  // page index.
  Json other_page = commit(drive, "delete_annotation_cmd", {{"pageIndex", 1}, {"annotationId", id}});
  EXPECT_EQ(other_page, (Json{{"err",
                               {{"Annot", fmt::format("annotation ({}, {}) is not on the given page's "
                                                      "/Annots array",
                                                      id[0].get<int>(), id[1].get<int>())}}}}));
  // 65536 plus the real generation has the same low 16 bits as the real one. If the number were
  // cut to 16 bits, it would match and delete the annotation; it must be refused instead.
  Json wide_generation = commit(drive, "delete_annotation_cmd",
                                {{"pageIndex", 0}, {"annotationId", {id[0], 65536 + id[1].get<int>()}}});
  EXPECT_EQ(wide_generation,
            args_error("delete_annotation_cmd",
                       fmt::format("invalid value: generation `{}`, expected a generation from 0 to 65535",
                                   65536 + id[1].get<int>())));
  EXPECT_EQ(list(drive)["ok"].size(), 1u) << "the annotation is still there";
  EXPECT_EQ(send(drive, "list_page_annotations", {{"handle", handle}, {"pageIndex", 9}}),
            (Json{{"err", {{"Annot", "page index 9 out of range (document has 2 pages)"}}}}));
  EXPECT_EQ(send(drive, "list_page_annotations", {{"handle", opened}, {"pageIndex", 0}}),
            (Json{{"err", {{"UnknownHandle", opened}}}}))
      << "the opened handle was retired by the commit";
  // Sent by hand because select() would use the current handle. For a retired handle this command
  // answers with an Engine text, where the listing answers UnknownHandle with the number.
  Json stale =
      send(drive, "select_text_cmd",
           {{"request", {{"handle", opened}, {"pageIndex", 0}, {"x0", 0}, {"y0", 0}, {"x1", 1}, {"y1", 1}}}});
  EXPECT_EQ(stale, (Json{{"err", {{"Engine", fmt::format("unknown document handle {}", opened)}}}}));
}

TEST_F(AnnotationsDrive, ListingsFollowPageEditsAndUndo) {
  DriveProcess drive;
  open(drive, fixture());
  Json square = add_request({{"kind", "square"}, {"lineWidth", 1}}, {10, 10, 60, 60});
  // The mark goes on the second page, so deleting the first one shifts its index from 1 to 0.
  square["pageIndex"] = 1;
  ASSERT_TRUE(commit(drive, "add_annotation_cmd", square).contains("ok"));
  EXPECT_EQ(list(drive, 0)["ok"].size(), 0u);
  EXPECT_EQ(list(drive, 1)["ok"].size(), 1u);
  // Does for answers of commands sent directly what commit() does for wrapped ones.
  // delete_pages_cmd and undo_cmd take their arguments at the top level, without a "request"
  // object.
  auto moved = [&](Json answer) {
    EXPECT_TRUE(answer.contains("ok")) << answer;
    if (answer.contains("ok")) handle = answer["ok"]["handle"].get<std::uint64_t>();
  };
  moved(send(drive, "delete_pages_cmd", {{"handle", handle}, {"pageIndices", {0}}}));
  EXPECT_EQ(list(drive, 0)["ok"].size(), 1u) << "the marked page is now the first";
  EXPECT_TRUE(list(drive, 1).contains("err"));
  moved(send(drive, "undo_cmd", {{"handle", handle}}));
  EXPECT_EQ(list(drive, 0)["ok"].size(), 0u);
  EXPECT_EQ(list(drive, 1)["ok"].size(), 1u);
}

TEST_F(AnnotationsDrive, SelectionNeedsTextNearBothCorners) {
  DriveProcess drive;
  open(drive, fixture());
  EXPECT_EQ(select(drive, "select_text_cmd", 400, 300, 500, 200),
            (Json{{"ok", {{"quads", Json::array()}, {"text", ""}}}}))
      << "empty paper";
  EXPECT_EQ(select(drive, "text_selection_quads_cmd", 400, 300, 500, 200), (Json{{"ok", Json::array()}}));
  // Both corners are the same point, so a click without a drag selects the one letter under it.
  Json one = select(drive, "select_text_cmd", 73, 710, 73, 710);
  ASSERT_EQ(one["ok"]["quads"].size(), 1u) << one;
  EXPECT_EQ(one["ok"]["text"], "H");
  // The left edge of "H" is at 72: 20 points out is still near, 20.5 is not.
  const float left = one["ok"]["quads"][0][0];
  // The second corner at x = 80 is still inside the "H", so the selection can't grow to a second
  // letter and only the distance of the first corner is tested.
  EXPECT_EQ(select(drive, "select_text_cmd", left - 20, 710, 80, 705)["ok"]["text"], "H");
  EXPECT_EQ(select(drive, "select_text_cmd", left - 20.5f, 710, 80, 705)["ok"]["text"], "");
  // Covers nearly the whole blank page: a page without text gives an empty selection and not an
  // error.
  Json blank = send(
      drive, "select_text_cmd",
      {{"request", {{"handle", handle}, {"pageIndex", 1}, {"x0", 0}, {"y0", 0}, {"x1", 600}, {"y1", 700}}}});
  EXPECT_EQ(blank, (Json{{"ok", {{"quads", Json::array()}, {"text", ""}}}}));
  EXPECT_EQ(select(drive, "select_text_cmd", 0, 0, 1, 1)["ok"]["text"], "");
  Json past =
      send(drive, "select_text_cmd",
           {{"request", {{"handle", handle}, {"pageIndex", 4}, {"x0", 0}, {"y0", 0}, {"x1", 1}, {"y1", 1}}}});
  EXPECT_EQ(past, (Json{{"err", {{"Engine", "page index 4 out of range (document has 2 pages)"}}}}));
}

TEST_F(AnnotationsDrive, InlineAnnotationsOfAnotherProducerAreListedAndDeleted) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  velmora_testing::PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // The annotations are written straight into /Annots as direct dictionaries, so in the file they
  // have no object number. The listing must still give each an id that delete_annotation_cmd
  // accepts.
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots ["
      "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /Contents (one) >> "
      "<< /Type /Annot /Subtype /Link /Rect [60 60 90 90] /A << /S /URI /URI (https://example.org/) >> >> "
      "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] >>] >>");
  b.set_root(1);
  auto path = dir / "inline.pdf";
  velmora_testing::write_file(path, b.build());
  DriveProcess drive;
  open(drive, path);
  Json listed = list(drive)["ok"];
  ASSERT_EQ(listed.size(), 3u) << listed;
  EXPECT_EQ(listed[0]["contents"], "one");
  EXPECT_EQ(listed[1]["link"], (Json{{"kind", "uri"}, {"uri", "https://example.org/"}}));
  Json deleted =
      commit(drive, "delete_annotation_cmd", {{"pageIndex", 0}, {"annotationId", listed[2]["id"]}});
  ASSERT_TRUE(deleted.contains("ok")) << deleted;
  Json after = list(drive)["ok"];
  ASSERT_EQ(after.size(), 2u) << after;
  EXPECT_EQ(after[0]["subtype"], "Square");
  EXPECT_EQ(after[1]["subtype"], "Link");
  // Object number 0 never names a usable object in a PDF, so any other value shows that the
  // remaining annotation can now be addressed.
  EXPECT_NE(after[0]["id"][0], 0) << "given an object of its own";
  save_as(drive, "owned.pdf");
}

TEST_F(AnnotationsDrive, CorpusFilesTakeEveryKind) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  for (std::string_view name : {"libreoffice-writer.pdf", "tex-twocolumn.pdf", "chromium-print.pdf",
                                "ghostscript-ps2pdf.pdf", "cairo-objstm.pdf"}) {
    SCOPED_TRACE(name);
    auto path = dir / name;
    // Works on a copy in the test's folder, so the corpus file itself is never written.
    std::filesystem::copy_file(velmora_testing::source_dir() / "tests/corpus" / name, path);
    DriveProcess drive;
    open(drive, path);
    // Corpus pages may bring annotations of their own, so the later counts are relative to this
    // one.
    const std::size_t before = list(drive)["ok"].size();
    for (Json annotation : {Json{{"kind", "highlight"}, {"quads", {{72, 600, 200, 620}}}},
                            Json{{"kind", "freeText"}, {"text", "Reviewed"}, {"fontSize", 12}},
                            Json{{"kind", "ink"}, {"strokes", {{{100, 100}, {150, 150}}}}},
                            Json{{"kind", "circle"}, {"lineWidth", 2}}}) {
      ASSERT_TRUE(
          commit(drive, "add_annotation_cmd", add_request(annotation, {72, 600, 200, 620})).contains("ok"));
    }
    Json listed = list(drive)["ok"];
    ASSERT_EQ(listed.size(), before + 4);
    // New annotations come after the existing ones, so index `before` is the highlight added first
    // in the loop above.
    ASSERT_TRUE(
        commit(drive, "delete_annotation_cmd", {{"pageIndex", 0}, {"annotationId", listed[before]["id"]}})
            .contains("ok"));
    EXPECT_EQ(list(drive)["ok"].size(), before + 3);
    save_as(drive, fmt::format("out-{}", name));
  }
}

}  // namespace
