// Small hostile inputs built here, through the command-script driver: files
// whose cross-reference sections declare millions of entries, annotation and
// picture bombs, a picture that is only headers, and a form value holding a
// NUL. Each ends in a clear error or a sound result, and nothing is lost.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

#include "drive_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using velmora_drive_test::DriveProcess;
using velmora_json::Json;

std::string be(std::uint64_t value, int bytes) {
  std::string out;
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
  return out;
}

// A one-page file whose cross-reference stream declares `declared` entries
// (all but the first few free), named by `sections` sections: the newest is
// the stream itself, each older one a classic table whose XRefStm names the
// same stream again.
std::string amplified_pdf(std::uint64_t declared, int sections) {
  std::string file = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (const char* body : {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"}) {
    offsets.push_back(file.size());
    file += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
  }
  const std::string drawing = "0 0 1 rg 50 50 100 100 re f";
  offsets.push_back(file.size());
  file += fmt::format("4 0 obj\n<< /Length {} >>\nstream\n{}\nendstream\nendobj\n", drawing.size(), drawing);
  const std::size_t stream_at = file.size();
  std::string entries = std::string("\0\0\0\xFF", 4);
  for (std::size_t at : offsets) entries += "\x01" + be(at, 2) + std::string(1, '\0');
  entries += "\x01" + be(stream_at, 2) + std::string(1, '\0');
  entries.resize(4 * declared, '\0');
  const std::string packed = velmora_testing::deflate(entries);
  file += fmt::format(
      "5 0 obj\n<< /Type /XRef /Size {} /W [1 2 1] /Root 1 0 R /Filter /FlateDecode /Length {} >>\nstream\n",
      declared, packed.size());
  file += packed + "\nendstream\nendobj\n";
  std::size_t newest = stream_at;
  for (int k = 1; k < sections; ++k) {
    const std::size_t at = file.size();
    file += fmt::format(
        "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 6 /Root 1 0 R /XRefStm {} /Prev {} >>\n",
        stream_at, newest);
    newest = at;
  }
  file += fmt::format("startxref\n{}\n%%EOF\n", newest);
  return file;
}

// A PNG of `width` x `height` transparent pixels (RGBA), its data deflated
// row by row so that the test never holds the pixels.
std::string blank_png(std::uint32_t width, std::uint32_t height) {
  auto chunk = [](std::string_view type, const std::string& data) {
    std::string body = std::string(type) + data;
    const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be(data.size(), 4) + body + be(crc, 4);
  };
  std::string png = "\x89PNG\r\n\x1A\n";
  png += chunk("IHDR", be(width, 4) + be(height, 4) + std::string("\x08\x06\x00\x00\x00", 5));
  z_stream z{};
  deflateInit(&z, 9);
  const std::string row(1 + std::size_t{4} * width, '\0');
  std::string packed;
  std::vector<unsigned char> out(1 << 16);
  for (std::uint32_t y = 0; y < height; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    z.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      packed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  png += chunk("IDAT", packed);
  png += chunk("IEND", "");
  return png;
}

class HostileDrive : public velmora_drive_test::DriveFixture {
 protected:
  fs::path write(std::string_view name, const std::string& bytes) {
    const fs::path path = dir / name;
    velmora_testing::write_file(path, bytes);
    return path;
  }
};

// Millions of declared entries for five objects, read once or named again by
// many sections: the engine gets the model's rewrite and answers at once; the
// page draws, an edit and a save give a sound file.
TEST_F(HostileDrive, AmplifiedCrossReferenceDataOpensAsASoundRewrite) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  struct Case {
    const char* name;
    std::uint64_t declared;
    int sections;
  };
  for (const Case& c : {Case{"one stream of 8 M entries", 8'000'000, 1},
                        Case{"16 sections naming one stream of 1 M entries", 1'000'000, 16}}) {
    SCOPED_TRACE(c.name);
    const std::string bytes = amplified_pdf(c.declared, c.sections);
    EXPECT_LT(bytes.size(), 40'000u);
    const fs::path path = write("amplified.pdf", bytes);
    DriveProcess drive;
    Json opened = send(drive, "open_document", {{"path", path.string()}});
    ASSERT_TRUE(opened.contains("ok")) << opened;
    EXPECT_EQ(opened["ok"]["page_count"], 1);
    const auto handle = opened["ok"]["handle"];
    auto drawn =
        drive.send(velmora_json::dump(Json{{"tile", fmt::format("{}/0/100", handle.get<std::uint64_t>())}}));
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ((*drawn)["status"], 200) << *drawn;
    Json rotated =
        send(drive, "rotate_pages_cmd", {{"handle", handle}, {"pageIndices", {0}}, {"deltaDegrees", 90}});
    ASSERT_TRUE(rotated.contains("ok")) << rotated;
    const fs::path saved = dir / "saved.pdf";
    Json written =
        send(drive, "save_document_as", {{"handle", rotated["ok"]["handle"]}, {"path", saved.string()}});
    ASSERT_TRUE(written.contains("ok")) << written;
    EXPECT_EQ(velmora_testing::qpdf_check(saved), "");
    // The saved file no longer carries the amplified table.
    EXPECT_LT(fs::file_size(saved), 4'000u);
    // The user's file is left as it was.
    EXPECT_EQ(velmora_testing::read_file(path), bytes);
    // Compared with itself page by page, it renders from the rewrite as well.
    Json compared =
        send(drive, "compare_documents_cmd",
             {{"request", {{"pathA", path.string()}, {"pathB", path.string()}, {"pixelTargetWidth", 200}}}});
    ASSERT_TRUE(compared.contains("ok")) << compared;
    EXPECT_EQ(compared["ok"]["pixelPages"][0]["differingPixels"], 0);
  }
}

TEST_F(HostileDrive, AnnotationBombsInXfdfAreRefusedNamingTheLimit) {
  DriveProcess drive;
  const fs::path blank = write("blank.pdf", velmora_testing::make_numbered_pdf(1));
  Json opened = send(drive, "open_document", {{"path", blank.string()}});
  ASSERT_TRUE(opened.contains("ok")) << opened;
  const auto handle = opened["ok"]["handle"];

  // 8 M numbers in one highlight's coords (16 MB), and one drawing of 70,000 points.
  std::string coords;
  coords.reserve(16u << 20);
  for (int i = 0; i < 8'000'000; ++i) coords += i % 2 ? "1 " : "2 ";
  std::string gesture;
  for (int i = 0; i < 70'000; ++i) gesture += "1,2;";
  struct Case {
    const char* name;
    std::string xfdf;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"coords",
       "<xfdf><annots><highlight page=\"0\" rect=\"0 0 9 9\" coords=\"" + coords + "\"/></annots></xfdf>",
       "this XFDF file holds more than can be imported: one <highlight> element marks more than 8192 areas, "
       "the most one annotation may mark"},
      {"gesture",
       "<xfdf><annots><ink page=\"0\" rect=\"0 0 9 9\"><inklist><gesture>" + gesture +
           "</gesture></inklist></ink></annots></xfdf>",
       "this XFDF file holds more than can be imported: one <ink> element has more than 65536 points, the "
       "most one annotation may have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path xfdf = write("bomb.xfdf", c.xfdf);
    Json imported =
        send(drive, "import_xfdf_cmd", {{"request", {{"handle", handle}, {"inputPath", xfdf.string()}}}});
    EXPECT_EQ(imported, (Json{{"err", {{"Doc", c.message}}}}));
  }
  // The document is as it was: nothing to undo.
  Json listed = send(drive, "list_page_annotations", {{"handle", handle}, {"pageIndex", 0}});
  ASSERT_TRUE(listed.contains("ok")) << listed;
  EXPECT_TRUE(listed["ok"].empty()) << listed;
}

TEST_F(HostileDrive, PicturesTooLargeOrWithoutDataAreRefused) {
  const fs::path huge = write("huge.png", blank_png(11000, 11000));
  EXPECT_LT(fs::file_size(huge), 600'000u);
  // Markers up to a frame header and the end: no picture data at all.
  const std::string frame =
      std::string("\xFF\xC0\x00\x11\x08\x00\x10\x00\x10\x03\x01\x11\x00\x02\x11\x01\x03\x11\x01", 19);
  const fs::path headers = write("headers.jpg", "\xFF\xD8" + frame + "\xFF\xD9");
  // The same with a scan header but nothing coded after it.
  const std::string scan = std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14);
  const fs::path empty_scan = write("empty-scan.jpg", "\xFF\xD8" + frame + scan + "\xFF\xD9");
  const fs::path out = dir / "pictures.pdf";
  auto request = [&](const fs::path& picture) {
    return cmd("create_pdf_from_images_cmd",
               {{"request",
                 {{"imagePaths", {picture.string()}}, {"outputPath", out.string()}, {"pageSize", "a4"}}}});
  };
  const auto answers = run({request(huge), request(headers), request(empty_scan)});
  EXPECT_EQ(answers[0],
            (Json{{"err",
                   {{"Doc",
                     "picture 1 is 11000 x 11000 pixels; a picture must have at most 50 million pixels"}}}}));
  for (int i : {1, 2}) {
    EXPECT_EQ(answers[i], (Json{{"err", {{"Doc", "picture 1 is not a JPEG or PNG that can go into a PDF"}}}}))
        << i;
  }
  EXPECT_FALSE(fs::exists(out));
}

// The engine takes values as NUL-terminated text: a value holding a NUL is
// refused whole, never cut short, and the field keeps its value.
TEST_F(HostileDrive, AFormValueHoldingANulIsRefusedNotCutShort) {
  velmora_testing::PdfBuilder b;
  const int helv = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int pages = b.reserve();
  const int page = b.reserve();
  const int field = b.add(fmt::format(
      "<< /Type /Annot /Subtype /Widget /P {} 0 R /FT /Tx /T (name) /V (Old) /Rect [100 700 300 720] "
      "/DA (/Helv 12 Tf 0 g) >>",
      page));
  b.set(page, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Annots [{} 0 R] >>", pages,
                          field));
  b.set(pages, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", page));
  b.set_root(b.add(fmt::format(
      "<< /Type /Catalog /Pages {} 0 R /AcroForm << /Fields [{} 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << "
      "/Helv {} 0 R >> >> >> >>",
      pages, field, helv)));
  const fs::path form = write("form.pdf", b.build());
  DriveProcess drive;
  Json opened = send(drive, "open_document", {{"path", form.string()}});
  ASSERT_TRUE(opened.contains("ok")) << opened;
  const auto handle = opened["ok"]["handle"];
  Json filled = send(drive, "fill_form_fields_cmd",
                     {{"request", {{"handle", handle}, {"values", {{"name", std::string("a\0b(c", 5)}}}}}});
  EXPECT_EQ(filled, (Json{{"err",
                           {{"Engine",
                             "render failed: the value for form field \"name\" holds a NUL character, "
                             "which a form field cannot keep"}}}}));
  Json listed = send(drive, "list_form_fields_cmd", {{"handle", handle}});
  ASSERT_TRUE(listed.contains("ok")) << listed;
  ASSERT_EQ(listed["ok"].size(), 1u);
  EXPECT_EQ(listed["ok"][0]["value"], "Old");
  // A value without one goes in whole, parenthesis and all.
  Json plain = send(drive, "fill_form_fields_cmd",
                    {{"request", {{"handle", handle}, {"values", {{"name", "ab(c"}}}}}});
  ASSERT_TRUE(plain.contains("ok")) << plain;
  listed = send(drive, "list_form_fields_cmd", {{"handle", plain["ok"]["handle"]}});
  ASSERT_TRUE(listed.contains("ok")) << listed;
  EXPECT_EQ(listed["ok"][0]["value"], "ab(c");
}

}  // namespace
