// pdfobj_corpus: runs every PDF under the given files and folders through
// load, whole save and incremental save (after touching one object), reloads
// both outputs and compares them object by object with what was loaded, and
// checks both with `qpdf --check` and with PDFium.
//
//   pdfobj_corpus [--pdfium LIB] [--no-qpdf] PATH...
//
// One line per file, then "N passed, M failed"; exit status 1 when any failed.
// A file's password, when it has one, is read from NAME.password beside it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <pdfobj/reader.hpp>
#include <pdfobj/writer.hpp>
#include <velmora_testing/corpus.hpp>
#include <velmora_testing/testing.hpp>

namespace fs = std::filesystem;

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Every object of `expected` must be in `actual` and deep-equal; `actual` holds no others.
std::optional<std::string> compare(const pdfobj::Graph& expected, const pdfobj::Graph& actual) {
  for (auto [id, object] : expected) {
    const pdfobj::Object* other = actual.find(id);
    if (!other) return fmt::format("object {} {} missing after reload", id.num, id.gen);
    if (!(*other == object)) return fmt::format("object {} {} differs after reload", id.num, id.gen);
  }
  if (actual.size() != expected.size())
    return fmt::format("{} objects after reload, {} expected", actual.size(), expected.size());
  return std::nullopt;
}

struct Checker {
  const velmora_testing::CorpusContext& context;

  std::string run(const fs::path& path) const {
    std::string input = velmora_testing::read_file(path);
    std::string password;
    fs::path password_file = path;
    password_file += ".password";
    if (std::error_code ec; fs::exists(password_file, ec)) {
      password = velmora_testing::read_file(password_file);
      while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
    }

    std::string why;
    std::optional<int> pages = context.pdfium_pages(input, password, &why);

    pdfobj::LoadOptions options;
    if (!password.empty()) options.password = password;
    auto loaded = pdfobj::load(bytes_of(input), options);
    if (!loaded) {
      if (pages) return "FAILED pdfium-only: PDFium opens it, pdfobj does not: " + loaded.error().message();
      return "ok (rejected by pdfobj and PDFium alike: " + loaded.error().message() + ")";
    }
    bool encrypted = loaded->encryption().has_value();

    int original_qpdf = 0;
    std::string qpdf_out;
    if (context.use_qpdf) original_qpdf = context.qpdf_status(input, password, &qpdf_out);

    auto check_output = [&](std::string_view what, const std::vector<std::uint8_t>& out,
                            const pdfobj::Graph& expected,
                            bool allow_warnings) -> std::optional<std::string> {
      auto again = pdfobj::load(std::span<const std::uint8_t>(out));
      if (!again) return fmt::format("{}: reload failed: {}", what, again.error().message());
      if (again->repaired()) return fmt::format("{}: reload needed repair", what);
      if (auto diff = compare(expected, *again)) return fmt::format("{}: {}", what, *diff);
      std::string text(out.begin(), out.end());
      if (context.use_qpdf) {
        std::string report;
        int status = context.qpdf_status(text, "", &report);
        if (status != 0 && !(allow_warnings && status == 3))
          return fmt::format("{}: qpdf --check exit {}: {}", what, status, report.substr(0, 400));
      }
      if (context.pdfium.ok()) {
        std::string pdfium_why;
        auto n = context.pdfium_pages(text, "", &pdfium_why);
        if (!n) return fmt::format("{}: PDFium cannot open it ({})", what, pdfium_why);
        // A mended page tree may show pages PDFium could not reach before; never fewer.
        if (pages && *n < *pages)
          return fmt::format("{}: PDFium counts {} pages, {} before", what, *n, *pages);
      }
      return std::nullopt;
    };

    pdfobj::Graph rewritten = *loaded;
    auto whole = pdfobj::save_full(rewritten);
    if (!whole) return "FAILED whole save: " + whole.error().message();
    // Damage that was in the input (broken content, a page tree with holes)
    // is still there after rewriting; qpdf may warn about it, not fail.
    const bool damaged = original_qpdf != 0 || loaded->repaired();
    // The rewritten graph describes the file written (its page tree mended).
    if (auto problem = check_output("whole save", *whole, rewritten, damaged)) return "FAILED " + *problem;

    if (encrypted) return "ok (encrypted: whole save only, an update cannot extend an encrypted file)";

    // Touch one object: the catalog gains an entry.
    pdfobj::Graph edited = *loaded;
    if (auto root = edited.trailer().get_ref("Root")) {
      if (pdfobj::Object* catalog = edited.find_mut(*root); catalog && catalog->is_dict())
        catalog->as_dict().set("VelmoraCorpusTouch", pdfobj::Object(true));
    }
    auto update = pdfobj::save_incremental(bytes_of(input), *loaded, edited);
    if (!update) return "FAILED incremental save: " + update.error().message();
    if (update->size() < input.size() || std::memcmp(update->data(), input.data(), input.size()) != 0)
      return "FAILED incremental save: the previous bytes changed";
    if (auto problem = check_output("incremental save", *update, edited, damaged))
      return "FAILED " + *problem;
    return "ok";
  }
};

}  // namespace

int main(int argc, char** argv) {
  return velmora_testing::run_corpus(argc, argv, "pdfobj_corpus",
                                     [](const fs::path& file, const velmora_testing::CorpusContext& context) {
                                       return Checker{context}.run(file);
                                     });
}
