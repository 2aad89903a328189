/*
 * Builds PDFs as byte strings in which a marker text sits in objects other than the page's plain
 * text. Most makers call start for objects 1 to 5 and add their own from 6 on; where the page tree
 * or Contents must differ, the objects are written out one by one. Object numbers inside the
 * dictionaries are literals, so inserting, dropping or reordering an add shifts what the later
 * references point to. Marker strings and coordinates are what tests can look for, so they have to
 * stay in step with the header's comments.
 */
#include "object_pages.hpp"

#include <fmt/format.h>

#include <velmora_testing/testing.hpp>

namespace redact_test {

using velmora_testing::PdfBuilder;

namespace {

constexpr std::string_view kHelvetica =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
constexpr std::string_view kPageText = "BT /F1 12 Tf 72 300 Td (Page text) Tj ET";

// Catalog 1 (with `catalog_extra`), pages 2, page 3 (with `page_entries`),
// content 4 and Helvetica 5; the caller adds from 6 on.
PdfBuilder start(std::string_view page_entries, std::string_view content,
                 std::string_view catalog_extra = "") {
  // The order of these adds fixes the numbers 1 to 5 that the literals here and in the callers
  // use. Helvetica is added even when the page's own resources don't name it, so that the caller's
  // first object is 6 in either case.
  PdfBuilder b;
  b.add(fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>", catalog_extra));
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] {} /Contents 4 0 R >>",
                    page_entries));
  b.add_stream("", content);
  b.add(std::string(kHelvetica));
  b.set_root(1);
  return b;
}

// A form 200 × 20 that shows `text` in Helvetica.
std::string appearance(std::string_view text) { return fmt::format("BT /F1 12 Tf 2 5 Td ({}) Tj ET", text); }
// The box is as large as the 200 × 20 Rects of the annotations, so the appearance is shown
// unscaled. The form brings its own font resources and doesn't rely on the page's.
constexpr std::string_view kAppearanceDict =
    "/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F1 5 0 R >> >>";

}  // namespace

std::string annotation_page(const std::string& rect) {
  PdfBuilder b = start("/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 9 0 R]", kPageText);
  // `rect` is pasted in as PDF syntax. Passing "7 0 R" makes it refer to the array added next.
  b.add(fmt::format("<< /Type /Annot /Subtype /FreeText /Rect {} /DA (/F1 12 Tf 0 g) /AP << /N 8 0 R >> >>",
                    rect));
  // Added whatever `rect` says, so that the appearance stays object 8 and the second annotation
  // object 9 when the Rect is written directly.
  b.add("[100 500 300 520]");
  b.add_stream(kAppearanceDict, appearance("AnnotSecret"), true);
  b.add(
      "<< /Type /Annot /Subtype /FreeText /Rect [100 100 300 120] /DA (/F1 12 Tf 0 g) /AP << /N 10 0 R >> "
      ">>");
  b.add_stream(kAppearanceDict, appearance("Kept note"), true);
  return b.build();
}

std::string two_widget_field_page() {
  PdfBuilder b = start("/Resources << /Font << /F1 5 0 R >> >> /Annots [7 0 R 8 0 R]", kPageText,
                       "/AcroForm << /Fields [6 0 R] /DA (/F1 12 Tf 0 g) >>");
  // The value is held once, in the parent field, and drawn again in the appearances 9 and 10, so
  // the same text stands in three objects. Neither widget has a V of its own.
  b.add("<< /FT /Tx /T (name) /V (WidgetSecret) /Kids [7 0 R 8 0 R] >>");
  b.add(
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /P 3 0 R /Rect [100 500 300 520] /AP << /N 9 0 R >> "
      ">>");
  b.add(
      "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /P 3 0 R /F 2 /Rect [100 100 300 120] /AP << /N 10 0 R "
      ">> "
      ">>");
  b.add_stream(kAppearanceDict, appearance("WidgetSecret"), true);
  b.add_stream(kAppearanceDict, appearance("WidgetSecret"), true);
  return b.build();
}

std::string soft_mask_page(bool in_form) {
  constexpr std::string_view kMasked =
      "q /GS0 gs 0 0 1 rg 50 450 400 100 re f Q BT /F1 12 Tf 72 300 Td (Page text) Tj ET";
  constexpr std::string_view kStates = "/ExtGState << /GS0 6 0 R >> /Font << /F1 5 0 R >>";
  // Inside a form, the graphics state and font move from the page's resources to those of form 8,
  // and the page content just draws that form. A reader that looks for GS0 in the page alone won't
  // find it.
  PdfBuilder b = in_form ? start("/Resources << /XObject << /Fm0 8 0 R >> >>", "/Fm0 Do")
                         : start(fmt::format("/Resources << {} >>", kStates), kMasked);
  b.add("<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 7 0 R >> >>");
  // The group paints white letters on a black backdrop, so by luminosity the blue rectangle shows
  // through in the shape of the letters. They start at (100, 500), inside the rectangle's x
  // 50..450, y 450..550. The q and Q around the fill keep the mask off "Page text".
  b.add_stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /CS /DeviceGray >> "
      "/Resources << /Font << /F1 5 0 R >> >>",
      "1 g BT /F1 24 Tf 100 500 Td (MaskSecret) Tj ET", true);
  if (in_form)
    b.add_stream(
        fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << {} >>", kStates),
        kMasked, true);
  return b.build();
}

std::string image_extras_page() {
  PdfBuilder b = start("/Resources << /XObject << /Im0 6 0 R >> /Font << /F1 5 0 R >> >>",
                       "q 160 0 0 160 100 400 cm /Im0 Do Q BT /F1 12 Tf 72 300 Td (Page text) Tj ET");
  // 16 × 16 samples of 8 bits need exactly the 256 bytes given below. The matrix in the content
  // scales the image to 160 points, so one sample covers 10 × 10 points.
  b.add_stream(
      "/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Alternates [<< /Image 7 0 R >>] /OPI << /1.3 << /Type /OPI /Version 1.3 /F (OpiSecret.tif) /Size [16 "
      "16] "
      "/CropRect [0 0 16 16] /Position [0 0 0 16 16 16 16 0] >> >> /Metadata 8 0 R",
      std::string(256, '\x40'));
  // The text is 16 characters long, one byte for each of the 4 × 4 samples; a new text must keep
  // that length.
  b.add_stream(
      "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8",
      "AltSecretPixels!", true);
  b.add_stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta><dc:title>MetaSecret</dc:title></x:xmpmeta>",
               true);
  return b.build();
}

std::string inherited_resources_page(int pages) {
  constexpr std::string_view kContent =
      "q 1 0 0 1 100 500 cm /Fm0 Do Q BT /F1 12 Tf 72 300 Td (Page text) Tj ET";
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  // Fonts and XObjects are named here and in neither page, so both pages find Fm0 by inheritance.
  // `pages` must be 1 or 2: a larger number would raise Count without adding a kid.
  b.add(
      fmt::format("<< /Type /Pages /Kids [3 0 R{}] /Count {} /Resources << /Font << /F1 5 0 R >> /XObject << "
                  "/Fm0 6 0 R >> "
                  ">> >>",
                  pages == 2 ? " 7 0 R" : "", pages));
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
  b.add_stream("", kContent);
  b.add(std::string(kHelvetica));
  b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 300 100] /Resources << /Font << /F1 5 0 R >> >>",
               "BT /F1 12 Tf 0 10 Td (InheritedSecret beside) Tj ET", true);
  if (pages == 2) {
    // The second page is object 7 with a content stream of its own, 8, but it shares form 6, so a
    // change to that form in place shows on both pages.
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R >>");
    b.add_stream("", kContent);
  }
  b.set_root(1);
  return b.build();
}

std::string marked_content_page(bool inline_list) {
  const std::string list =
      inline_list ? "<< /ActualText (MarkSecretA) /Contents (MarkSecretC) /T (MarkSecretT) >>" : "/MC0";
  PdfBuilder b = start("/Resources << /Font << /F1 5 0 R >> /Properties << /MC0 6 0 R >> >>",
                       fmt::format("/Span {} BDC BT /F1 12 Tf 72 600 Td (Hidden words) Tj ET EMC "
                                   "BT /F1 12 Tf 72 500 Td (Other line) Tj ET",
                                   list));
  // Object 6 exists in both cases because the resources name it. With an inline list it holds no
  // marker and the content doesn't use it; otherwise it is the one place where the markers stand.
  b.add(inline_list ? "<< /MCID 0 >>" : "<< /ActualText (MarkSecret) /Alt (MarkSecretAlt) >>");
  return b.build();
}

std::string not_a_dictionary_page(const std::string& kind) {
  constexpr std::string_view kText = "BT /F1 12 Tf 72 600 Td (Visible Secretline here) Tj ET";
  if (kind == "contents") {
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents [4 0 R 6 0 R] >>");
    b.add_stream("", kText);
    b.add(std::string(kHelvetica));
    // Written with add and not add_stream: a dictionary with a Length but no stream data, standing
    // as the second element of Contents.
    b.add("<< /Length 0 >>");
    b.set_root(1);
    return b.build();
  }
  if (kind == "form") {
    // The matrix puts the form's box over x 100..400, y 580..680, across the text line at y 600.
    PdfBuilder b = start("/Resources << /Font << /F1 5 0 R >> /XObject << /Fm0 6 0 R >> >>",
                         fmt::format("q 1 0 0 1 100 580 cm /Fm0 Do Q {}", kText));
    b.add("<< /Type /XObject /Subtype /Form /BBox [0 0 300 100] >>");
    return b.build();
  }
  // Reached for "resources" and for any other `kind`, so a misspelt name builds this page too. F1
  // can't be looked up here, as the array holds no font dictionary.
  PdfBuilder b = start("/Resources 6 0 R", kText);
  b.add("[/PDF /Text]");
  return b.build();
}

}  // namespace redact_test
