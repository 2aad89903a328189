// Files as a hostile sender or an unlucky disk makes them, through the
// command-script driver: encryption read from the trailer, the private
// working-copy folder and its clean-up after a crash, long names, failing
// splits and files that are not regular files.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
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

class Files : public velmora_drive_test::DriveFixture {
 protected:
  fs::path working_folder() const { return runtime_dir / "velmora"; }

  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> working_copies_of(pid_t pid) const {
    std::vector<std::string> found;
    for (const std::string& name : names_in(working_folder()))
      if (name.starts_with(fmt::format("velmora-working-{}-", pid))) found.push_back(name);
    return found;
  }

  static std::string rotate_cmd() {
    return cmd("rotate_pages_cmd", {{"handle", "$handle"}, {"pageIndices", {0}}, {"deltaDegrees", 90}});
  }
  static std::string save_cmd() { return cmd("save_document", {{"handle", "$handle"}}); }
  static std::string open_with(const fs::path& path, const std::string& password) {
    return cmd("open_document", {{"path", path.string()}, {"password", password}});
  }

  // `plain` encrypted by qpdf with the user password "user" (AES-256).
  fs::path qpdf_encrypted(const std::string& name, const std::string& plain) {
    const fs::path source = dir / ("plain-" + name);
    const fs::path out = dir / name;
    velmora_testing::write_file(source, plain);
    EXPECT_EQ(velmora_testing::run_program(
                  {"qpdf", "--encrypt", "user", "owner", "256", "--", source.string(), out.string()})
                  .exit_code,
              0);
    fs::remove(source);
    return out;
  }
};

std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// A one-page file whose first revision mentions /Encrypt in a string, with a
// second revision (a new Info dictionary) appended as an update.
std::string two_revisions_mentioning_encrypt() {
  velmora_testing::PdfBuilder b;
  const int pages = b.reserve();
  const int page = b.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 200 200] >>", pages));
  b.set(pages, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", page));
  const int catalog = b.add(fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pages));
  b.set_root(catalog);
  const int info = b.add("<< /Subject (how /Encrypt works) >>");
  b.set_info(info);
  std::string file = b.build();
  const std::size_t prev = std::stoul(file.substr(file.rfind("startxref") + 9));
  const std::size_t object_at = file.size();
  const int update = info + 1;
  file += fmt::format("{} 0 obj\n<< /Title (second revision) >>\nendobj\n", update);
  const std::size_t xref_at = file.size();
  file += fmt::format(
      "xref\n0 1\n0000000000 65535 f \n{} 1\n{:010} 00000 n \ntrailer\n<< /Size {} /Root {} 0 R /Info {} 0 R "
      "/Prev {} >>\nstartxref\n{}\n%%EOF\n",
      update, object_at, update + 1, catalog, update, prev, xref_at);
  return file;
}

TEST_F(Files, EncryptionIsReadFromTheTrailerAndAPlainFileIsNeverRewritten) {
  if (!velmora_testing::have_program("qpdf")) GTEST_SKIP() << "qpdf missing";
  const fs::path revised = dir / "revised.pdf";
  const std::string original = two_revisions_mentioning_encrypt();
  velmora_testing::write_file(revised, original);
  ASSERT_EQ(velmora_testing::qpdf_check(revised), "");
  ASSERT_EQ(count_of(original, "%%EOF"), 2u);

  // The trailer key written with a name escape still names the encryption.
  const fs::path escaped = qpdf_encrypted("escaped.pdf", velmora_testing::make_numbered_pdf(2));
  std::string locked = velmora_testing::read_file(escaped);
  const std::size_t key = locked.rfind("/Encrypt");
  ASSERT_NE(key, std::string::npos);
  locked.replace(key, 8, "/Encr#79pt");
  velmora_testing::write_file(escaped, locked);

  auto a = run({
      open_cmd(revised),
      save_cmd(),
      open_cmd(escaped),
      open_with(escaped, "user"),
      rotate_cmd(),
      save_cmd(),
  });
  ASSERT_TRUE(a[0].contains("ok")) << a[0];
  ASSERT_TRUE(a[1].contains("ok")) << a[1];
  // Saved without an edit: the same bytes, both revisions kept.
  EXPECT_EQ(velmora_testing::read_file(revised), original);

  EXPECT_EQ(a[2], Json({{"err", "PasswordRequired"}}));
  ASSERT_TRUE(a[3].contains("ok")) << a[3];
  ASSERT_TRUE(a[4].contains("ok")) << a[4];
  ASSERT_TRUE(a[5].contains("ok")) << a[5];
  // Saved encrypted again, with the edit.
  EXPECT_EQ(velmora_testing::run_program({"qpdf", "--requires-password", escaped.string()}).exit_code, 0);
  const auto checked = velmora_testing::run_program({"qpdf", "--password=user", "--check", escaped.string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
  const fs::path readable = dir / "readable.pdf";
  velmora_testing::run_program({"qpdf", "--password=user", "--decrypt", "--qdf", "--object-streams=disable",
                                escaped.string(), readable.string()});
  EXPECT_NE(velmora_testing::read_file(readable).find("/Rotate 90"), std::string::npos);
}

TEST_F(Files, WorkingCopiesLiveInAPrivateFolderOfThisUser) {
  const fs::path path = dir / "report.pdf";
  velmora_testing::write_file(path, velmora_testing::make_numbered_pdf(1));
  {
    DriveProcess driver;
    ASSERT_TRUE(driver.send(open_cmd(path)).value_or(Json())["ok"].is_object());
    EXPECT_EQ(fs::status(working_folder()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(working_copies_of(driver.pid()).size(), 1u);
  }

  // Without XDG_RUNTIME_DIR: a folder of this user in the temporary folder,
  // made private even when it was found open to others.
  velmora_testing::TempDir temp;
  const fs::path fallback = temp / fmt::format("velmora-{}", ::geteuid());
  fs::create_directory(fallback);
  fs::permissions(fallback, fs::perms(0755));
  ::unsetenv("XDG_RUNTIME_DIR");
  const char* old_tmpdir = ::getenv("TMPDIR");
  const std::string saved_tmpdir = old_tmpdir ? old_tmpdir : "";
  ::setenv("TMPDIR", temp.path().c_str(), 1);
  {
    DriveProcess driver;
    ASSERT_TRUE(driver.send(open_cmd(path)).value_or(Json())["ok"].is_object());
    EXPECT_EQ(fs::status(fallback).permissions(), fs::perms::owner_all);
    EXPECT_EQ(names_in(fallback).size(), 2u);  // the working copy and the instance's lock
  }
  if (old_tmpdir) {
    ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }

  // A link in the folder's place is refused, never followed.
  ::setenv("XDG_RUNTIME_DIR", runtime_dir.path().c_str(), 1);
  fs::remove_all(working_folder());
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, working_folder());
  auto refused = run({open_cmd(path)});
  EXPECT_EQ(refused[0], Json({{"err",
                               {{"Io", fmt::format("the working-copy folder {} is not a folder",
                                                   working_folder().string())}}}}));
  EXPECT_TRUE(names_in(elsewhere).empty());
}

TEST_F(Files, ACrashedInstancesWorkingCopiesGoAtTheNextStartButNeverALiveOnes) {
  if (!velmora_testing::have_program("qpdf")) GTEST_SKIP() << "qpdf missing";
  const fs::path locked = qpdf_encrypted("locked.pdf", velmora_testing::make_numbered_pdf(2));
  const fs::path plain = dir / "plain.pdf";
  velmora_testing::write_file(plain, velmora_testing::make_numbered_pdf(1));

  DriveProcess crashed;
  ASSERT_TRUE(crashed.send(open_with(locked, "user")).value_or(Json())["ok"].is_object());
  DriveProcess live;
  ASSERT_TRUE(live.send(open_cmd(plain)).value_or(Json())["ok"].is_object());
  const pid_t crashed_pid = crashed.pid();
  const auto decrypted = working_copies_of(crashed_pid);
  ASSERT_EQ(decrypted.size(), 1u);
  EXPECT_EQ(velmora_testing::run_program(
                {"qpdf", "--requires-password", (working_folder() / decrypted[0]).string()})
                .exit_code,
            2);  // the working copy is the decrypted document
  // A file named for a running process that is no instance (this test) stays too.
  const std::string foreign = fmt::format("velmora-working-{}-0-x.pdf", ::getpid());
  velmora_testing::write_file(working_folder() / foreign, "x");

  crashed.kill_hard();
  EXPECT_EQ(working_copies_of(crashed_pid), decrypted);  // nothing removed it yet

  run({});  // a new start
  EXPECT_TRUE(working_copies_of(crashed_pid).empty());
  EXPECT_FALSE(fs::exists(working_folder() / fmt::format("velmora-{}.lock", crashed_pid)));
  EXPECT_EQ(working_copies_of(live.pid()).size(), 1u);
  EXPECT_TRUE(fs::exists(working_folder() / foreign));

  // The live instance carries on with its document.
  EXPECT_TRUE(live.send(rotate_cmd()).value_or(Json())["ok"].is_object());
  EXPECT_TRUE(live.send(save_cmd()).value_or(Json())["ok"].is_object());
}

TEST_F(Files, AFileWithAVeryLongNameIsSavedInPlace) {
  const fs::path path = dir / (std::string(240, 'n') + ".pdf");  // 244 bytes
  velmora_testing::write_file(path, velmora_testing::make_numbered_pdf(2));
  auto a = run({open_cmd(path), rotate_cmd(), save_cmd()});
  ASSERT_TRUE(a[1].contains("ok")) << a[1];
  EXPECT_TRUE(a[2].contains("ok")) << a[2];
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{path.filename().string()});
  EXPECT_EQ(velmora_testing::qpdf_check(path), "");
  EXPECT_NE(velmora_testing::read_file(path).find("/Rotate 90"), std::string::npos);
}

TEST_F(Files, ASplitThatRunsOutOfSpaceLeavesNoPartBehind) {
  // Two small pages, then one whose content is far larger than the file-size
  // limit set below: the first two parts are written, the third fails.
  std::string big;
  while (big.size() < 256 * 1024) big += "0 0 m 100 100 l S\n";
  const fs::path path = dir / "report.pdf";
  velmora_testing::write_file(path, velmora_testing::make_simple_pdf({{}, {}, {.content = big}}));
  const fs::path out = dir / "parts";
  fs::create_directory(out);

  // A file-size limit fails writes as a full disk does; the driver must not be
  // stopped by the signal that comes with it.
  auto* const previous = ::signal(SIGXFSZ, SIG_IGN);
  DriveProcess driver;
  ::signal(SIGXFSZ, previous);
  ASSERT_TRUE(driver.send(open_cmd(path)).value_or(Json())["ok"].is_object());
  const rlimit limit{64 * 1024, 64 * 1024};
  ASSERT_EQ(::prlimit(driver.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  auto answer = driver.send(cmd(
      "split_document_cmd",
      {{"request",
        {{"handle", "$handle"}, {"mode", {{"kind", "everyN"}, {"n", 1}}}, {"outputDir", out.string()}}}}));
  // The error names the part that could not be written.
  EXPECT_EQ(answer.value_or(Json()),
            Json({{"err", {{"Io", (out / "report (part 3).pdf").string() + ": File too large"}}}}));
  EXPECT_TRUE(names_in(out).empty());
}

TEST_F(Files, OnlyRegularFilesOpenAndTheSizeLimitIsNamed) {
  const fs::path fifo = dir / "pipe.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = dir / "huge.pdf";
  velmora_testing::write_file(huge, "%PDF-1.7\n");
  fs::resize_file(huge, (std::uintmax_t{2} << 30) + 1);  // sparse: no space taken

  const std::string not_regular = "not a regular file (folders, pipes and devices cannot be opened)";
  DriveProcess driver;
  // Each answer must come at once: a pipe or a device is never read. Each
  // error names the file.
  const auto io_error = [](const fs::path& path, const std::string& text) {
    return Json({{"err", {{"Io", path.string() + ": " + text}}}});
  };
  EXPECT_EQ(driver.send(open_cmd(fifo), 20).value_or(Json()), io_error(fifo, not_regular));
  EXPECT_EQ(driver.send(open_cmd("/dev/zero"), 20).value_or(Json()), io_error("/dev/zero", not_regular));
  EXPECT_EQ(driver.send(open_cmd(huge), 20).value_or(Json()),
            io_error(huge, "the file is larger than 2 GiB, the most this program reads"));
  EXPECT_EQ(driver.send(open_cmd(dir.path()), 20).value_or(Json()), io_error(dir.path(), "Is a directory"));
}

}  // namespace
