// pdfobj_corpus: runs every PDF under the given files and folders through
// load, whole save and incremental save (after touching one object), reloads
// both outputs and compares them object by object with what was loaded, and
// checks both with `qpdf --check` and with PDFium.
//
//   pdfobj_corpus [--pdfium LIB] [--no-qpdf] PATH...
//
// One line per file, then "N passed, M failed"; exit status 1 when any failed.
// A file's password, when it has one, is read from NAME.password beside it.
#include <dlfcn.h>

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
#include <velmora_testing/testing.hpp>

namespace fs = std::filesystem;

namespace {

// The few PDFium entry points this tool needs, declared from its public C API.
class Pdfium {
 public:
  explicit Pdfium(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    init_ = reinterpret_cast<void (*)()>(dlsym(handle_, "FPDF_InitLibrary"));
    load_ =
        reinterpret_cast<void* (*)(const void*, int, const char*)>(dlsym(handle_, "FPDF_LoadMemDocument"));
    count_ = reinterpret_cast<int (*)(void*)>(dlsym(handle_, "FPDF_GetPageCount"));
    close_ = reinterpret_cast<void (*)(void*)>(dlsym(handle_, "FPDF_CloseDocument"));
    last_error_ = reinterpret_cast<unsigned long (*)()>(dlsym(handle_, "FPDF_GetLastError"));
    if (!init_ || !load_ || !count_ || !close_ || !last_error_) {
      handle_ = nullptr;
      return;
    }
    init_();
  }
  bool ok() const { return handle_ != nullptr; }

  // The page count, or the PDFium error code as text.
  std::optional<int> page_count(const std::string& bytes, const std::string& password,
                                std::string* why) const {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
      *why = "too large for PDFium";
      return std::nullopt;
    }
    void* doc =
        load_(bytes.data(), static_cast<int>(bytes.size()), password.empty() ? nullptr : password.c_str());
    if (!doc) {
      *why = fmt::format("PDFium error {}", last_error_());
      return std::nullopt;
    }
    int n = count_(doc);
    close_(doc);
    return n;
  }

 private:
  void* handle_ = nullptr;
  void (*init_)() = nullptr;
  void* (*load_)(const void*, int, const char*) = nullptr;
  int (*count_)(void*) = nullptr;
  void (*close_)(void*) = nullptr;
  unsigned long (*last_error_)() = nullptr;
};

bool is_pdf(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".pdf";
}

std::vector<fs::path> collect(const std::vector<std::string>& args) {
  std::vector<fs::path> files;
  for (const auto& a : args) {
    fs::path p(a);
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec);
           it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file(ec) && is_pdf(it->path())) files.push_back(it->path());
      }
    } else if (fs::is_regular_file(p, ec)) {
      files.push_back(p);
    } else {
      std::fprintf(stderr, "pdfobj_corpus: %s: no such file or folder\n", a.c_str());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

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
  const Pdfium& pdfium;
  bool use_qpdf;
  fs::path scratch;

  // qpdf --check exit status: 0 clean, 3 warnings, 2 errors.
  int qpdf_status(const std::string& bytes, const std::string& password, std::string* output) const {
    fs::path file = scratch / "check.pdf";
    velmora_testing::write_file(file, bytes);
    std::vector<std::string> argv{"qpdf", "--check"};
    if (!password.empty()) argv.push_back("--password=" + password);
    argv.push_back(file.string());
    auto r = velmora_testing::run_program(argv);
    *output = r.out + r.err;
    return r.exit_code;
  }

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
    std::optional<int> pages = pdfium.ok() ? pdfium.page_count(input, password, &why) : std::nullopt;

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
    if (use_qpdf) original_qpdf = qpdf_status(input, password, &qpdf_out);

    auto check_output = [&](std::string_view what, const std::vector<std::uint8_t>& out,
                            const pdfobj::Graph& expected,
                            bool allow_warnings) -> std::optional<std::string> {
      auto again = pdfobj::load(std::span<const std::uint8_t>(out));
      if (!again) return fmt::format("{}: reload failed: {}", what, again.error().message());
      if (again->repaired()) return fmt::format("{}: reload needed repair", what);
      if (auto diff = compare(expected, *again)) return fmt::format("{}: {}", what, *diff);
      std::string text(out.begin(), out.end());
      if (use_qpdf) {
        std::string report;
        int status = qpdf_status(text, "", &report);
        if (status != 0 && !(allow_warnings && status == 3))
          return fmt::format("{}: qpdf --check exit {}: {}", what, status, report.substr(0, 400));
      }
      if (pdfium.ok()) {
        std::string pdfium_why;
        auto n = pdfium.page_count(text, "", &pdfium_why);
        if (!n) return fmt::format("{}: PDFium cannot open it ({})", what, pdfium_why);
        if (pages && *n != *pages)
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
    if (auto problem = check_output("whole save", *whole, *loaded, damaged)) return "FAILED " + *problem;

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
  std::string pdfium_path = (velmora_testing::resource_dir() / "libpdfium.so").string();
  bool use_qpdf = true;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--pdfium" && i + 1 < argc) {
      pdfium_path = argv[++i];
    } else if (a == "--no-qpdf") {
      use_qpdf = false;
    } else {
      paths.push_back(a);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: pdfobj_corpus [--pdfium LIB] [--no-qpdf] PATH...\n");
    return 2;
  }
  Pdfium pdfium(pdfium_path);
  if (!pdfium.ok()) std::fprintf(stderr, "pdfobj_corpus: cannot load PDFium from %s\n", pdfium_path.c_str());
  if (use_qpdf && !velmora_testing::have_program("qpdf")) {
    std::fprintf(stderr, "pdfobj_corpus: qpdf not found; its checks are skipped\n");
    use_qpdf = false;
  }
  velmora_testing::TempDir scratch;
  Checker checker{pdfium, use_qpdf, scratch.path()};
  int passed = 0, failed = 0;
  for (const auto& file : collect(paths)) {
    std::string result = checker.run(file);
    bool ok = result.rfind("ok", 0) == 0;
    (ok ? passed : failed)++;
    std::printf("%s: %s\n", file.string().c_str(), result.c_str());
    std::fflush(stdout);
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 && pdfium.ok() ? 0 : 1;
}
