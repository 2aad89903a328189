// Compressed and password-protected copies of an open document: what the copy
// holds (read back by poppler, qpdf and PDFium), and that the open document
// and any file already at the target survive every failure.

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <sstream>

#include <velmora_session/compress.hpp>
#include <velmora_session/encrypt.hpp>
#include <velmora_testing/pdfium_reader.hpp>

#include "fixture.hpp"

namespace session_test {
namespace {

using velmora_session::compress::compress_document_to_path_impl;
using velmora_session::compress::CompressPreset;
using velmora_session::encrypt::encrypt_document_to_path_impl;
using velmora_session::encrypt::EncryptChoices;
using velmora_testing::read_file;

// The size is in the picture's own pixels, and the encoding is the word pdfimages prints for it,
// such as "jpeg".
struct ListedImage {
  int width = 0, height = 0;
  std::string encoding;
};

// `pdfimages -list`: one row per image drawn.
std::vector<ListedImage> listed_images(const fs::path& file, const std::string& password = {}) {
  std::vector<std::string> argv = {"pdfimages", "-list"};
  if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
  argv.push_back(file.string());
  auto listed = velmora_testing::run_program(argv);
  // An EXPECT, because a function that returns a value cannot use ASSERT. After a failure the rows
  // that could be read are still returned.
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  std::vector<ListedImage> out;
  std::istringstream lines(listed.out);
  std::string line;
  // Skips the column titles and the line of dashes under them. The second condition ends the loop
  // when the output is shorter than that.
  for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
  }
  while (std::getline(lines, line)) {
    std::istringstream row(line);
    std::string page, num, type, color, comp, bpc;
    ListedImage image;
    // The columns are split at white space and read in the order pdfimages prints them, and
    // whatever follows the encoding is left unread. The columns before and between the kept ones
    // must be read too, to get past them.
    row >> page >> num >> type >> image.width >> image.height >> color >> comp >> bpc >> image.encoding;
    out.push_back(image);
  }
  return out;
}

// The mean difference of grey levels between two renders of page 1.
double mean_difference(const std::string& a, const std::string& b) {
  // Both files are drawn by the same reader at the same width of 612, so pixels at the same index
  // belong to the same place on the page.
  const auto& pdfium = velmora_testing::PdfiumReader::get();
  auto first = pdfium.render_grey(a, 0, 612);
  auto second = pdfium.render_grey(b, 0, 612);
  EXPECT_TRUE(first && second);
  // 255 is the largest difference two grey levels can have, so a render that failed or came out at
  // another size exceeds any limit a test sets.
  if (!first || !second || first->pixels.size() != second->pixels.size()) return 255;
  double sum = 0;
  for (std::size_t i = 0; i < first->pixels.size(); ++i)
    sum += std::abs(first->pixels[i] - second->pixels[i]);
  return sum / static_cast<double>(first->pixels.size());
}

// The encryption qpdf reads from a file ("R = 6", "P = -4", ...).
std::string qpdf_encryption(const fs::path& file, const std::string& password) {
  // The exit code is not looked at. With a password qpdf refuses, the output lacks the line a test
  // searches for, and that search fails.
  return velmora_testing::run_program({"qpdf", "--password=" + password, "--show-encryption", file.string()})
      .out;
}

class Copies : public SessionFixture {
 protected:
  // Returns 0 after a failed open, with the failure already recorded. The error is read only when
  // the expectation fails, as gtest evaluates the streamed message only then.
  Handle open(const fs::path& path, const std::optional<std::string>& password = std::nullopt) {
    auto opened = open_document_with_password_impl(*state, path, password);
    EXPECT_TRUE(opened) << opened.error().message();
    return opened ? opened->handle : 0;
  }
};

TEST_F(Copies, PresetsReduceAPhotographToTheirResolution) {
  // 3000 × 2000 pixels drawn 288 × 192 points: 750 dpi.
  const std::string original = velmora_testing::make_photo_pdf(3000, 2000, 288, 192);
  const fs::path path = user_file("photo.pdf", original);
  const Handle handle = open(path);
  // Kept to show at the end that making copies does not change the document in the session.
  const std::string working_before = working_bytes(handle);
  // The drawn size is 288 / 72 = 4 inches by 192 / 72 = 2.67 inches. At 150 dpi that makes 600 ×
  // 400 pixels, and at 96 dpi 384 × 256.
  struct Case {
    CompressPreset preset;
    int width, height;
    std::uint32_t dpi;
  };
  for (const Case c :
       {Case{CompressPreset::Balanced, 600, 400, 150}, Case{CompressPreset::Smallest, 384, 256, 96}}) {
    // Both rounds use the same name, so the second also replaces a copy that is already there.
    const fs::path out = user_files / "smaller.pdf";
    auto stats = compress_document_to_path_impl(*state, handle, out, c.preset);
    ASSERT_OK(stats);
    EXPECT_EQ(stats->before_bytes, original.size());
    EXPECT_EQ(stats->after_bytes, fs::file_size(out));
    // Balanced keeps 240,000 of 6,000,000 pixels, one in 25, and Smallest fewer still, so a tenth
    // of the size leaves room for the rest of the file.
    EXPECT_LT(stats->after_bytes, stats->before_bytes / 10);
    // A picture brought down to a lower resolution counts as reduced and not also as re-encoded.
    EXPECT_EQ(stats->images_reduced, 1u);
    EXPECT_EQ(stats->images_reencoded, 0u);
    EXPECT_EQ(stats->reduced_to_dpi, c.dpi);

    // The picture is measured by poppler in the written file, so the figures in the statistics are
    // not taken at their word.
    const auto images = listed_images(out);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, c.width);
    EXPECT_EQ(images[0].height, c.height);
    EXPECT_EQ(images[0].encoding, "jpeg");
    EXPECT_EQ(velmora_testing::qpdf_check(out), "");
    // Fewer pixels and JPEG change the grey levels a little. A mean of 3 out of 255 allows for
    // that but not for a picture that is lost or misplaced.
    EXPECT_LT(mean_difference(original, read_file(out)), 3.0);
  }
  // The open document is as it was.
  EXPECT_EQ(working_bytes(handle), working_before);
  // Writing a copy is no edit: it adds no undo step and does not mark the document as changed.
  EXPECT_FALSE(info(handle).can_undo);
  EXPECT_FALSE(info(handle).is_dirty);
}

TEST_F(Copies, LosslessAndNothingToShrinkWriteTheEnginesSerialisation) {
  const fs::path path = user_file("plain.pdf", velmora_testing::make_numbered_pdf(2));
  const Handle handle = open(path);
  for (CompressPreset preset : {CompressPreset::Lossless, CompressPreset::Balanced}) {
    const fs::path out = user_files / "copy.pdf";
    auto stats = compress_document_to_path_impl(*state, handle, out, preset);
    ASSERT_OK(stats);
    EXPECT_EQ(stats->images_reduced + stats->images_reencoded, 0u);
    // With no picture reduced there is no resolution to report, so the value stays empty.
    EXPECT_FALSE(stats->reduced_to_dpi);
    EXPECT_EQ(velmora_testing::qpdf_check(out), "");
    EXPECT_NE(velmora_testing::pdftotext(out).find("Page 2"), std::string::npos);
  }
  // No document is open under this handle, and the error must name the handle that was asked for.
  auto unknown =
      compress_document_to_path_impl(*state, handle + 100, user_files / "x.pdf", CompressPreset::Lossless);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), SessionError::unknown_handle(handle + 100));
}

// Mended: a copy of a document opened with its password is protected as its
// saves are, never written in the clear.
TEST_F(Copies, CompressedCopyOfAPasswordOpenedDocumentStaysProtected) {
  auto encrypted = aes256_pdf(user_files.path(), velmora_testing::make_numbered_pdf(1));
  ASSERT_TRUE(encrypted);
  const fs::path path = user_file("secret.pdf", *encrypted);
  // Only the user password is given to the session, yet the copy must also open with the owner
  // password, as the last check shows.
  const Handle handle = open(path, "userpw");
  const fs::path out = user_files / "secret-small.pdf";
  ASSERT_OK(compress_document_to_path_impl(*state, handle, out, CompressPreset::Balanced));
  // An empty password must not open the copy, or anyone could read it.
  EXPECT_FALSE(qpdf_opens(out, ""));
  EXPECT_TRUE(qpdf_opens(out, "userpw"));
  EXPECT_TRUE(qpdf_opens(out, "ownerpw"));
}

TEST_F(Copies, EncryptedCopyUsesOnlyTheNewPasswordsAndPermissions) {
  auto encrypted = aes256_pdf(user_files.path(), velmora_testing::make_numbered_pdf(1));
  ASSERT_TRUE(encrypted);
  const Handle from_protected = open(user_file("secret.pdf", *encrypted), "userpw");
  const Handle plain = open(user_file("plain.pdf", velmora_testing::make_numbered_pdf(1)));
  struct Case {
    Handle handle;
    EncryptChoices choices;
    const char* p;
  };
  // P holds the permissions as bits of a signed number. With everything allowed only the two
  // lowest bits are clear, which gives -4. Denying all four choices also clears 4 (print), 8
  // (modify), 16 (copy), 32 (annotate), 256 (forms), 1024 (assembly) and 2048 (high-resolution
  // print), together 3388, and -4 - 3388 = -3392. The bit 512, for accessibility, stays set.
  const Case cases[] = {
      {plain, {.user_password = "open sesame"}, "P = -4"},
      {from_protected,
       {.user_password = "open sesame",
        .owner_password = "boss",
        .allow_print = false,
        .allow_modify = false,
        .allow_copy = false,
        .allow_annotate = false},
       "P = -3392"},
  };
  for (const Case& c : cases) {
    const fs::path out = user_files / "locked.pdf";
    auto stats = encrypt_document_to_path_impl(*state, c.handle, out, c.choices);
    ASSERT_OK(stats);
    EXPECT_EQ(stats->bytes, fs::file_size(out));
    const std::string shown = qpdf_encryption(out, "open sesame");
    // Revision 6 with AESv3 is the AES-256 encryption of PDF 2.0.
    EXPECT_NE(shown.find("R = 6"), std::string::npos) << shown;
    EXPECT_NE(shown.find(c.p), std::string::npos) << shown;
    EXPECT_NE(shown.find("stream encryption method: AESv3"), std::string::npos) << shown;
    EXPECT_TRUE(qpdf_opens(out, "open sesame"));
    // This is the password the protected source was opened with; it must not carry over to the
    // copy.
    EXPECT_FALSE(qpdf_opens(out, "userpw"));
    EXPECT_FALSE(qpdf_opens(out, "wrong"));
    // When no owner password is chosen, the user password serves as both, and qpdf then reports it
    // as the owner's.
    const std::string owner =
        c.choices.owner_password.empty() ? c.choices.user_password : c.choices.owner_password;
    EXPECT_NE(qpdf_encryption(out, owner).find("Supplied password is owner password"), std::string::npos);
    const auto& pdfium = velmora_testing::PdfiumReader::get();
    EXPECT_EQ(pdfium.open(read_file(out), "open sesame").page_count, 1);
    // The error has to be the one for a password, which tells a locked file from one PDFium cannot
    // read at all.
    EXPECT_EQ(pdfium.open(read_file(out), "wrong").error, velmora_testing::PdfiumReader::kErrorPassword);
  }
}

// Each choice of the dialog, allowed alone, allows what it names and nothing
// else, as an independent reader sees the saved copy.
TEST_F(Copies, EachPermissionChoiceAllowsOnlyWhatItNames) {
  const Handle handle = open(user_file("plain.pdf", velmora_testing::make_numbered_pdf(1)));
  // The wording of qpdf's own lines; each is followed by ": allowed" or ": not allowed". Every
  // kind is checked in every case, so a permission that slips in beside the chosen one is noticed.
  const std::vector<std::string> kinds = {"extract for any purpose",
                                          "print low resolution",
                                          "print high resolution",
                                          "modify document assembly",
                                          "modify forms",
                                          "modify annotations",
                                          "modify other"};
  struct Case {
    const char* name;
    // A pointer to the member lets one loop switch on a different choice in each case.
    bool EncryptChoices::*choice;
    std::vector<std::string> allowed;
  };
  const Case cases[] = {
      {"print", &EncryptChoices::allow_print, {"print low resolution", "print high resolution"}},
      {"modify", &EncryptChoices::allow_modify, {"modify document assembly", "modify other"}},
      {"copy", &EncryptChoices::allow_copy, {"extract for any purpose"}},
      {"annotate", &EncryptChoices::allow_annotate, {"modify forms", "modify annotations"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything starts denied. The owner password differs from the user's so that "pw" opens the
    // file as a user, which the ASSERT below confirms.
    EncryptChoices choices{.user_password = "pw",
                           .owner_password = "owner",
                           .allow_print = false,
                           .allow_modify = false,
                           .allow_copy = false,
                           .allow_annotate = false};
    choices.*c.choice = true;
    const fs::path out = user_files / "locked.pdf";
    ASSERT_OK(encrypt_document_to_path_impl(*state, handle, out, choices));
    const std::string shown = qpdf_encryption(out, "pw");
    ASSERT_NE(shown.find("Supplied password is user password"), std::string::npos) << shown;
    // Stays allowed in all four cases, even where copying is denied.
    EXPECT_NE(shown.find("extract for accessibility: allowed"), std::string::npos) << shown;
    for (const std::string& kind : kinds) {
      const bool expected = std::find(c.allowed.begin(), c.allowed.end(), kind) != c.allowed.end();
      // The colon belongs to the searched text: "modify other: allowed" does not occur within
      // "modify other: not allowed".
      EXPECT_NE(shown.find(kind + (expected ? ": allowed" : ": not allowed")), std::string::npos)
          << kind << "\n"
          << shown;
    }
  }
}

// A page tree that the encryption's own reading finds no page in, but that
// the document model mends and the window shows (its nodes untyped), is
// protected through the model's rewrite, pages and text alike; a file whose
// pages no reader finds is still refused.
TEST_F(Copies, EncryptedCopyOfAMendedPageTreeKeepsItsPages) {
  const fs::path corpus = velmora_testing::source_dir() / "tests/corpus";
  const Handle mended = open(user_file("untyped.pdf", read_file(corpus / "page-tree-untyped-nodes.pdf")));
  const fs::path out = user_files / "locked.pdf";
  ASSERT_OK(encrypt_document_to_path_impl(*state, mended, out, {.user_password = "pw"}));
  const auto& pdfium = velmora_testing::PdfiumReader::get();
  EXPECT_EQ(pdfium.open(read_file(out), "pw").page_count, 2);
  // The password option is added only when there is a password. The final "-" sends the text to
  // standard output instead of a file.
  const auto text = [](const fs::path& file, const char* password) {
    std::vector<std::string> argv = {"pdftotext"};
    if (*password) argv.insert(argv.end(), {"-upw", password});
    argv.insert(argv.end(), {file.string(), "-"});
    return velmora_testing::run_program(argv).out;
  };
  // The source is read by the same program, so the copy must give the same text, not just the same
  // number of pages.
  EXPECT_EQ(text(out, "pw"), text(corpus / "page-tree-untyped-nodes.pdf", ""));

  // This file still opens in the session; it is the encryption that has to refuse it.
  const Handle none = open(user_file("no-pages.pdf", read_file(corpus / "root-names-info.pdf")));
  auto refused =
      encrypt_document_to_path_impl(*state, none, user_files / "none.pdf", {.user_password = "pw"});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("no pages"), std::string::npos) << refused.error().message();
}

TEST_F(Copies, EncryptedCopyRefusesAnEmptyPasswordAndWritesNothing) {
  const Handle handle = open(user_file("plain.pdf", velmora_testing::make_numbered_pdf(1)));
  const fs::path out = user_files / "locked.pdf";
  // The default choices have an empty user password.
  auto refused = encrypt_document_to_path_impl(*state, handle, out, EncryptChoices{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SessionError::doc("A password is required."));
  EXPECT_FALSE(fs::exists(out));
}

// Mended: a copy is written beside its target and renamed over it, so a write
// that fails part-way (the file-size limit hit) leaves the file that was there
// whole -- here the open document's own file.
TEST_F(Copies, CopyThatFailsWhileWritingLeavesTheTargetWhole) {
  const std::string original = velmora_testing::make_numbered_pdf(3);
  const fs::path path = user_file("own.pdf", original);
  const Handle handle = open(path);

  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error that the code under test can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
  // again afterwards.
  limit.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  // Both calls run before any check. The limit holds for the whole process, and an ASSERT that
  // returned early would leave it in force for the tests that follow.
  auto compressed = compress_document_to_path_impl(*state, handle, path, CompressPreset::Lossless);
  auto encrypted = encrypt_document_to_path_impl(*state, handle, path, {.user_password = "pw"});
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  // Restored after the limit, so the signal stays ignored for as long as a write can still hit the
  // limit.
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(compressed);
  // The message names the target the caller asked for, not the file written beside it.
  EXPECT_EQ(compressed.error(), SessionError::io(path.string() + ": File too large"));
  ASSERT_FALSE(encrypted);
  EXPECT_EQ(encrypted.error(), SessionError::io(path.string() + ": File too large"));
  EXPECT_EQ(read_file(path), original);
  // The one entry is own.pdf itself, so neither failed attempt leaves its partly written file
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(user_files.path()), fs::directory_iterator()), 1);

  // Over the open file itself: replaced on disk, the session works on.
  ASSERT_OK(compress_document_to_path_impl(*state, handle, path, CompressPreset::Lossless));
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");
  // The handle still takes an edit after the file it was opened from has been replaced.
  EXPECT_OK(rotate(handle, 0));
}

}  // namespace
}  // namespace session_test
