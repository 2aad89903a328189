// The image survey, compressed copies and password-protected copies as the
// page asks for them, through the command-script driver; the copies are read
// back by qpdf and poppler.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <velmora_json/json.hpp>
#include <velmora_testing/testing.hpp>

#include "drive_fixture.hpp"

namespace {

using velmora_json::Json;
namespace fs = std::filesystem;

// Commands are built as text before any document is open, so they refer to it as "$handle". Each
// test puts open_cmd first in the same run(), which is why its checks begin at answers[1].
class CompressDrive : public velmora_drive_test::DriveFixture {
 protected:
  fs::path write(std::string_view name, const std::string& bytes) {
    auto path = dir / name;
    velmora_testing::write_file(path, bytes);
    return path;
  }
  static std::string survey() { return cmd("image_survey_cmd", {{"handle", "$handle"}}); }
  // Without a preset the field is left out and not sent as null; the command then answers with the
  // lossless preset.
  static std::string compress(const fs::path& out, std::optional<std::string> preset) {
    Json request{{"handle", "$handle"}, {"outputPath", out.string()}};
    if (preset) request["preset"] = *preset;
    return cmd("compress_document_cmd", {{"request", request}});
  }
  // Takes the choices by value and adds handle and path, so a test writes only the password and
  // permission fields it is about.
  static std::string encrypt(const fs::path& out, Json choices) {
    choices["handle"] = "$handle";
    choices["outputPath"] = out.string();
    return cmd("encrypt_document_cmd", {{"request", choices}});
  }
  static Json args_error(std::string_view command, std::string_view message) {
    return Json{{"err", fmt::format("invalid args `request` for command `{}`: {}", command, message)}};
  }
};

TEST_F(CompressDrive, SurveySuggestsBalancedOnlyAboveTheMargin) {
  struct Case {
    std::string pdf;
    Json answer;
  };
  // 165 × 110 pixels drawn 72 × 48 points is 165 dpi; 166 × 111 is 166 dpi.
  const Case cases[] = {
      {velmora_testing::make_numbered_pdf(1),
       {{"images", 0}, {"adjustable", 0}, {"maxDpi", nullptr}, {"suggested", "lossless"}}},
      {velmora_testing::make_photo_pdf(165, 110, 72, 48),
       {{"images", 1}, {"adjustable", 1}, {"maxDpi", 165}, {"suggested", "lossless"}}},
      {velmora_testing::make_photo_pdf(166, 111, 72, 48),
       {{"images", 1}, {"adjustable", 1}, {"maxDpi", 166}, {"suggested", "balanced"}}},
  };
  for (const Case& c : cases) {
    // Each round overwrites survey.pdf and then opens it in a new run.
    auto answers = run({open_cmd(write("survey.pdf", c.pdf)), survey()});
    EXPECT_EQ(answers[1], (Json{{"ok", c.answer}})) << answers[1];
    // Comparing Json values ignores the order of keys. Position 1, right after the opening brace,
    // shows that "images" is written first.
    EXPECT_EQ(velmora_json::dump(answers[1]["ok"]).find("\"images\""), 1u) << "keys in order";
  }
}

TEST_F(CompressDrive, CompressedCopyReportsItsSizesAndCounts) {
  // 1500 pixels across 288 points, which is 4 inches, make 375 dpi. That is well above the 150 dpi
  // of the balanced preset, so the image has to be reduced.
  const std::string original = velmora_testing::make_photo_pdf(1500, 1000, 288, 192);
  const fs::path path = write("photo.pdf", original);
  const fs::path balanced = dir / "balanced.pdf";
  const fs::path lossless = dir / "lossless.pdf";
  // The refused "tiny" request names the same output as the lossless copy before it. The size and
  // qpdf checks below run after both, so they also show that the refusal left that copy intact.
  auto answers = run({open_cmd(path), compress(balanced, "balanced"), compress(lossless, std::nullopt),
                      compress(lossless, "tiny"), cmd("undo_cmd", {{"handle", "$handle"}})});
  const Json& stats = answers[1]["ok"];
  ASSERT_TRUE(stats.is_object()) << answers[1];
  // Compared as text so that key order counts; the doubled braces are fmt's way of writing single
  // ones.
  EXPECT_EQ(velmora_json::dump(stats),
            fmt::format("{{\"beforeBytes\":{},\"afterBytes\":{},\"preset\":\"balanced\",\"imagesReduced\":1,"
                        "\"imagesReencoded\":0,\"reducedToDpi\":150}}",
                        original.size(), fs::file_size(balanced)));
  EXPECT_EQ(velmora_testing::qpdf_check(balanced), "");

  const Json& plain = answers[2]["ok"];
  EXPECT_EQ(plain["preset"], "lossless");
  EXPECT_EQ(plain["imagesReduced"], 0);
  EXPECT_TRUE(plain["reducedToDpi"].is_null());
  EXPECT_EQ(plain["afterBytes"], fs::file_size(lossless));
  EXPECT_EQ(velmora_testing::qpdf_check(lossless), "");

  EXPECT_EQ(answers[3],
            args_error("compress_document_cmd",
                       "unknown variant `tiny`, expected one of `lossless`, `balanced`, `smallest`"));
  // Nothing was committed: there is nothing to undo, and the user's file is untouched.
  EXPECT_TRUE(answers[4].contains("err")) << answers[4];
  EXPECT_EQ(velmora_testing::read_file(path), original);
}

TEST_F(CompressDrive, EncryptedCopyWithDefaultsAndRefusals) {
  const fs::path path = write("plain.pdf", velmora_testing::make_numbered_pdf(2));
  const fs::path out = dir / "locked.pdf";
  // The three refused requests share this path, so one exists() check at the end shows that none
  // of them wrote a file.
  const fs::path never = dir / "never.pdf";
  auto answers =
      run({open_cmd(path), encrypt(out, {{"userPassword", "s3cret"}}), encrypt(never, {{"userPassword", ""}}),
           encrypt(never, {{"userPassword", "s3cret"}, {"allowPrint", nullptr}}),
           encrypt(never, {{"ownerPassword", "x"}}), survey()});
  ASSERT_TRUE(answers[1].contains("ok")) << answers[1];
  EXPECT_EQ(answers[1]["ok"], (Json{{"bytes", fs::file_size(out)}}));
  const auto shown =
      velmora_testing::run_program({"qpdf", "--password=s3cret", "--show-encryption", out.string()}).out;
  // Revision 6 is the AES-256 scheme. P = -4 has every bit set but the lowest two, which are
  // reserved, so nothing is forbidden when no permission is sent.
  EXPECT_NE(shown.find("R = 6"), std::string::npos) << shown;
  EXPECT_NE(shown.find("P = -4"), std::string::npos) << shown;
  // Only a user password was given, and it must also open the file with owner rights.
  EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << shown;
  EXPECT_NE(
      velmora_testing::run_program({"pdftotext", "-upw", "s3cret", out.string(), "-"}).out.find("Page 2"),
      std::string::npos);

  // An empty password is a valid argument that is refused later, so the error is a Doc object; a
  // missing one below fails while the arguments are read.
  EXPECT_EQ(answers[2], (Json{{"err", {{"Doc", "A password is required."}}}}));
  // allowPrint may be left out, as in the first request, but an explicit null is refused.
  EXPECT_EQ(answers[3], args_error("encrypt_document_cmd", "invalid type: null, expected a boolean"));
  EXPECT_EQ(answers[4], args_error("encrypt_document_cmd", "missing field `userPassword`"));
  EXPECT_FALSE(fs::exists(never));
  EXPECT_TRUE(answers[5].contains("ok")) << "the document stays open under its handle";
}

}  // namespace
