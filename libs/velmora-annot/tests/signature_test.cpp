// Placed signatures and typed-signature outlines in real files, checked by
// qpdf and drawn by PDFium; outlines from real TrueType and OpenType fonts.

#include <gtest/gtest.h>

#include <cmath>

#include <velmora_annot/signature.hpp>
#include <velmora_testing/pdfium_reader.hpp>
#include <velmora_testing/testing.hpp>

namespace {

using namespace velmora_annot;
using namespace velmora_annot::signature;
using velmora_doc::Document;

Document blank_page() { return Document::from_bytes(velmora_testing::make_simple_pdf({{}})).value(); }

// Follows AP and N to the stream and copies its bytes as they are held, without decoding. The
// tests can therefore compare the drawing as text.
std::string appearance_of(const Document& doc, ObjectId stamp) {
  const auto& annot = *doc.dictionary(stamp).value();
  const auto* stream = doc.object(annot.get_dict("AP")->get_ref("N").value()).value();
  return std::string(stream->as_stream().data.view());
}

std::vector<float> rect_of(const Document& doc, ObjectId stamp) {
  std::vector<float> out;
  for (const auto& v : *doc.dictionary(stamp).value()->get_array("Rect")) out.push_back(*v.number());
  return out;
}

// All colour bytes are 0, so the picture is black; every fourth byte, from index 3, is the alpha.
// The product is computed in std::size_t, so large sizes do not wrap at 32 bits.
std::vector<std::uint8_t> pixels(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 0);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = alpha;
  return rgba;
}

std::vector<std::uint8_t> font_file(const char* path) {
  const std::string bytes = velmora_testing::read_file(path);
  return {bytes.begin(), bytes.end()};
}

// The two files differ in outline format: TrueType glyphs use quadratic curves, CFF glyphs cubic
// ones. Both fonts must be installed at these paths for the outline tests to run.
constexpr const char* kTrueType = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kOpenTypeCff = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

TEST(ImageSignature, IsFittedCentredAndMaskedOnlyWhenNeeded) {
  Document doc = blank_page();
  auto opaque = add_image_signature(doc, 0, pixels(2, 1), 2, 1, {{0, 0, 100, 100}, "", std::nullopt});
  ASSERT_TRUE(opaque.has_value()) << opaque.error().message();
  // A picture twice as wide as high fills the width of 100 and gets a height of 50. The 50 left
  // over is split evenly, so it runs from y = 25 to 75, and the matrix carries the same numbers.
  EXPECT_EQ(rect_of(doc, *opaque), (std::vector<float>{0, 25, 100, 75}));
  EXPECT_EQ(appearance_of(doc, *opaque), "q 100 0 0 50 0 25 cm /Im0 Do Q\n");
  const auto& annot = *doc.dictionary(*opaque).value();
  EXPECT_EQ(*annot.get_name("Subtype"), "Stamp");
  EXPECT_EQ(*annot.get_name("Name"), "Signature");
  ASSERT_NE(annot.get("Contents"), nullptr);  // empty, but given
  EXPECT_EQ(annot.get("Contents")->as_string().bytes, "");

  // Walks from the stamp through its form's resources to the picture and returns a copy of the
  // picture's dictionary, which stays valid when the next signature is added.
  auto image_of = [&](ObjectId stamp) {
    const pdfobj::Object* form =
        doc.object(doc.dictionary(stamp).value()->get_dict("AP")->get_ref("N").value()).value();
    const auto ref =
        form->as_stream().dict.get_dict("Resources")->get_dict("XObject")->get_ref("Im0").value();
    return doc.object(ref).value()->as_stream().dict;
  };
  EXPECT_FALSE(image_of(*opaque).contains("SMask"));
  // Alpha 254 is the smallest step away from opaque and already calls for a mask. With no contents
  // given, the key is left out instead of being written empty.
  auto see_through = add_image_signature(doc, 0, pixels(2, 1, 254), 2, 1, {{0, 0, 100, 100}, {}, {}});
  ASSERT_TRUE(see_through.has_value());
  EXPECT_TRUE(image_of(*see_through).contains("SMask"));
  EXPECT_FALSE(doc.dictionary(*see_through).value()->contains("Contents"));
}

TEST(ImageSignature, RefusesBuffersOfTheWrongSize) {
  struct Case {
    std::size_t bytes;
    std::uint32_t width, height;
    std::string message;
  };
  // The byte count must equal width × height × 4, so both a short and a half-filled buffer fail.
  // The empty picture is refused although its 0 bytes do match that product.
  const Case cases[] = {
      {7, 2, 1, "signature image is 7 bytes, not 2\u00d71 RGBA"},
      {12, 2, 2, "signature image is 12 bytes, not 2\u00d72 RGBA"},
      {0, 0, 0, "signature image is 0 bytes, not 0\u00d70 RGBA"},
      // width × height × 4 overflows to 16 in 64 bits and must not pass as 16 bytes
      {16, 0x80000000u, 0x80000002u, "signature image is 16 bytes, not 2147483648\u00d72147483650 RGBA"},
  };
  for (const Case& c : cases) {
    Document doc = blank_page();
    std::vector<std::uint8_t> rgba(c.bytes, 255);
    auto added = add_image_signature(doc, 0, rgba, c.width, c.height, {{0, 0, 10, 10}, {}, {}});
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().message(), c.message);
    // The size is checked before anything is put on the page, so a refusal leaves no annotation
    // behind.
    EXPECT_TRUE(doc.page_annotation_refs(0).value().empty());
  }
}

TEST(VectorSignature, IsFittedAndWrittenInSignatureUnits) {
  Document doc = blank_page();
  auto added = add_vector_signature(doc, 0, {"M 0 0 L 2 0 L 2 0.12345 Z", 2}, {1, 0, 0.5f},
                                    {{0, 0, 100, 100}, std::nullopt, "D:20260101"});
  ASSERT_TRUE(added.has_value()) << added.error().message();
  // The path is measured in units of the signature's height, so an aspect of 2 means 2 wide and 1
  // high. Fitted into 100 by 100 it becomes 100 by 50, centred at y = 25 to 75.
  EXPECT_EQ(rect_of(doc, *added), (std::vector<float>{0, 25, 100, 75}));
  // One unit is 50 points. Path y grows downwards, so the scale is negative and the origin sits at
  // the top edge, 75: the point (2, 0.1235) lands at x = 100, y = 75 - 6.175. Coordinates are
  // rounded to four decimals.
  EXPECT_EQ(appearance_of(doc, *added),
            "q 1 0 0.5 rg 50 0 0 -50 0 75 cm\n0 0 m\n2 0 l\n2 0.1235 l\nh\nf\nQ\n");
  EXPECT_EQ(doc.dictionary(*added).value()->get("M")->as_string().bytes, "D:20260101");

  // An aspect that is zero, negative or not a number cannot be used for fitting, and the signature
  // is then placed as a square.
  for (float aspect : {0.0f, -2.0f, std::nanf("")}) {
    auto square =
        add_vector_signature(doc, 0, {"M 0 0 L 1 1", aspect}, {0, 0, 0}, {{0, 0, 100, 100}, {}, {}});
    ASSERT_TRUE(square.has_value());
    EXPECT_EQ(rect_of(doc, *square), (std::vector<float>{0, 0, 100, 100})) << aspect;
  }
  // A box without height leaves no room for any aspect, so it is refused instead of being drawn
  // flat.
  auto flat = add_vector_signature(doc, 0, {"M 0 0 L 1 1", 1}, {0, 0, 0}, {{0, 0, 100, 0}, {}, {}});
  ASSERT_FALSE(flat.has_value());
  EXPECT_EQ(flat.error().kind, AnnotErrorKind::NoGeometry);
}

TEST(SignaturePath, ParsesTheLanguageAndNamesEachFault) {
  using P = PathOp;
  EXPECT_EQ(parse_path("M 0 0 L 1 1 Z").value(),
            (std::vector<PathOp>{{P::Move{0, 0}}, {P::Line{1, 1}}, {P::Close{}}}));
  // Commas and spaces are optional where a letter already separates the numbers.
  EXPECT_EQ(parse_path("M0,0L1,1").value(), (std::vector<PathOp>{{P::Move{0, 0}}, {P::Line{1, 1}}}));
  // A minus sign starts a new number, so "1-2" is 1 and -2, but inside an exponent it belongs to
  // the number: 1e-3 is 0.001. Tab and newline count as white space.
  EXPECT_EQ(parse_path("M1-2\tC1e-3 .5 0 0 0 0\n").value(),
            (std::vector<PathOp>{{P::Move{1, -2}}, {P::Cubic{0.001f, 0.5f, 0, 0, 0, 0}}}));
  // Commands are upper case only, and a carriage return is rejected although a newline is
  // accepted. 1e99 is well formed but too large for a float. A path without a drawn segment, such
  // as a lone Z, is reported as missing geometry, not as a syntax fault.
  const std::pair<std::string_view, std::string_view> faults[] = {
      {"M 1 2 3", "not a signature path: M with 3 numbers"},
      {"1 2 M 0 0", "not a signature path: numbers before any command"},
      {"m 0 0", "not a signature path: unexpected 'm'"},
      {"M 0 0\r", "not a signature path: unexpected '\\r'"},
      {"M 1e99 0", "not a signature path: not a finite number"},
      {"M 1.2.3 0", "not a signature path: not a number: 1.2.3"},
      {"M 0 0 L 1 1 Z 2", "not a signature path: Z with 1 numbers"},
      {"Z", "annotation has no geometry (empty quad/stroke list)"},
      {"", "annotation has no geometry (empty quad/stroke list)"},
  };
  for (const auto& [text, message] : faults) {
    auto parsed = parse_path(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error().message(), message);
  }
  // Four decimals with trailing zeros removed; a tiny negative gives "0" without its sign.
  const std::pair<float, std::string_view> units[] = {
      {0.12345f, "0.1235"}, {0.5f, "0.5"}, {1, "1"}, {-0.00001f, "0"}};
  for (const auto& [value, text] : units) EXPECT_EQ(unit(value), text);
}

TEST(PlacedSignatures, AreDrawnWherePlaced) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  const auto& pdfium = velmora_testing::PdfiumReader::get();
  ASSERT_TRUE(pdfium.ok()) << pdfium.problem();
  Document doc = blank_page();
  // A black picture in the lower left quarter, a filled black square in the upper right.
  ASSERT_TRUE(add_image_signature(doc, 0, pixels(4, 4), 4, 4, {{50, 50, 250, 250}, {}, {}}).has_value());
  ASSERT_TRUE(
      add_vector_signature(doc, 0, {"M0 0 L1 0 L1 1 L0 1 Z", 1}, {0, 0, 0}, {{350, 500, 550, 700}, {}, {}})
          .has_value());
  auto bytes = doc.save_incremental();
  ASSERT_TRUE(bytes.has_value());
  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "signed.pdf", bytes->view());
  EXPECT_EQ(velmora_testing::qpdf_check(dir / "signed.pdf"), "");

  auto page = pdfium.render_grey(bytes->view(), 0, 612);  // one pixel a point
  ASSERT_TRUE(page.has_value());
  // The page is 792 points high, so page point (150, 150) is read at row 642.
  auto at = [&](int x, int y) { return page->at(x, 792 - y); };  // page space to pixel rows
  // The first two points lie inside the picture and the square. The others lie between them or 10
  // points outside a corner, so a wrong size or offset would show. The limits of 60 and 200 leave
  // room for rendering differences.
  EXPECT_LT(at(150, 150), 60);
  EXPECT_LT(at(450, 600), 60);
  EXPECT_GT(at(300, 400), 200);
  EXPECT_GT(at(40, 40), 200);
  EXPECT_GT(at(560, 710), 200);
}

TEST(TypedSignature, OutlinesTextInSignatureUnits) {
  for (const char* path : {kTrueType, kOpenTypeCff}) {
    SCOPED_TRACE(path);
    const auto font = font_file(path);
    auto sig = outline_text(font, "  Ann Smith\n");
    ASSERT_TRUE(sig.has_value()) << sig.error().message();
    EXPECT_TRUE(sig->path.starts_with("M"));
    // The path language has no quadratic command, so the curves of the TrueType font have to
    // arrive as cubic ones.
    EXPECT_EQ(sig->path.find('Q'), std::string::npos);
    auto ops = parse_path(sig->path);
    ASSERT_TRUE(ops.has_value()) << ops.error().message();
    // Coordinates are rounded to four decimals, so a point on the edge may lie slightly outside
    // the box; one step of that rounding is allowed.
    const float slack = 1e-4f;
    auto inside = [&](float x, float y) {
      EXPECT_GE(x, -slack);
      EXPECT_LE(x, sig->aspect + slack);
      EXPECT_GE(y, -slack);
      EXPECT_LE(y, 1 + slack);
    };
    // Control points are held to the same box as end points. Close carries no coordinates, so it
    // has nothing to check.
    for (const PathOp& op : *ops) {
      if (const auto* m = std::get_if<PathOp::Move>(&op.op)) inside(m->x, m->y);
      if (const auto* l = std::get_if<PathOp::Line>(&op.op)) inside(l->x, l->y);
      if (const auto* c = std::get_if<PathOp::Cubic>(&op.op)) {
        inside(c->x1, c->y1);
        inside(c->x2, c->y2);
        inside(c->x, c->y);
      }
    }
    EXPECT_EQ(outline_text(font, "Ann Smith").value().path, sig->path);  // outer white space does not count
    // A second space between the words widens the signature by one space advance.
    const float one = outline_text(font, "a b").value().aspect,
                two = outline_text(font, "a  b").value().aspect;
    EXPECT_GT(two, one);
  }
}

TEST(TypedSignature, ReportsWhatCannotBeWritten) {
  const auto font = font_file(kTrueType);
  // White space alone leaves no outline to draw. For characters the font lacks, the message names
  // just those: the x is left out, and the repeated character appears twice.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"   ", "annotation has no geometry (empty quad/stroke list)"},
      {"", "annotation has no geometry (empty quad/stroke list)"},
      {"\u6f22 x \u6f22", "this font cannot write: \u6f22\u6f22"},
  };
  for (const auto& [text, message] : cases) {
    auto sig = outline_text(font, text);
    ASSERT_FALSE(sig.has_value()) << text;
    EXPECT_EQ(sig.error().message(), message);
  }
  // The bytes start like a PNG picture, a file someone could pick by mistake.
  const std::string png = "\x89PNG\r\n\x1a\n not a font";
  auto not_font =
      outline_text(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()), "Ann");
  ASSERT_FALSE(not_font.has_value());
  EXPECT_EQ(not_font.error().kind, AnnotErrorKind::FontUnreadable);
  // Only the fixed beginning of the message is compared; the detail behind it is left open.
  EXPECT_TRUE(not_font.error().message().starts_with("not a font this app can read: "))
      << not_font.error().message();
}

}  // namespace
