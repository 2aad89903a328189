// doc_corpus: for every PDF under the given files and folders, rotates page 1
// by 90 degrees and stamps the information dictionary as an edit of the
// document model does, saves incrementally and reloads. The output must be
// the input bytes followed by one update holding the changed page and the
// information dictionary; every other object (so every other page) must read
// back unchanged, and the output must pass `qpdf --check` and open in PDFium
// with the same page count.
//
//   doc_corpus [--pdfium LIB] [--no-qpdf] PATH...
//
// One line per file, then "N passed, M failed"; exit status 1 when any failed.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <pdfobj/reader.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_testing/testing.hpp>

namespace fs = std::filesystem;
using pdfobj::ObjectId;
using velmora_doc::Document;

namespace {

// The PDFium entry points this tool needs, declared from its public C API.
class Pdfium {
 public:
  explicit Pdfium(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    auto init = reinterpret_cast<void (*)()>(dlsym(handle_, "FPDF_InitLibrary"));
    load_ =
        reinterpret_cast<void* (*)(const void*, int, const char*)>(dlsym(handle_, "FPDF_LoadMemDocument"));
    count_ = reinterpret_cast<int (*)(void*)>(dlsym(handle_, "FPDF_GetPageCount"));
    close_ = reinterpret_cast<void (*)(void*)>(dlsym(handle_, "FPDF_CloseDocument"));
    last_error_ = reinterpret_cast<unsigned long (*)()>(dlsym(handle_, "FPDF_GetLastError"));
    if (!init || !load_ || !count_ || !close_ || !last_error_) {
      handle_ = nullptr;
      return;
    }
    init();
  }
  bool ok() const { return handle_ != nullptr; }

  // The page count, or why PDFium refused the file.
  std::optional<int> page_count(std::string_view bytes, std::string* why) const {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
      *why = "too large for PDFium";
      return std::nullopt;
    }
    void* doc = load_(bytes.data(), static_cast<int>(bytes.size()), nullptr);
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
      std::fprintf(stderr, "doc_corpus: %s: no such file or folder\n", a.c_str());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string id_text(ObjectId id) { return fmt::format("{} {}", id.num, id.gen); }

// The objects an update section holds: the "N G obj" headers after the base.
std::set<ObjectId> update_objects(std::string_view tail) {
  std::set<ObjectId> ids;
  static const std::regex header(R"((?:^|[\r\n])(\d+) (\d+) obj\b)");
  std::string text(tail);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), header); it != std::sregex_iterator(); ++it) {
    ids.insert(ObjectId{static_cast<std::uint32_t>(std::stoul((*it)[1])),
                        static_cast<std::uint16_t>(std::stoul((*it)[2]))});
  }
  return ids;
}

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

struct Checker {
  const Pdfium& pdfium;
  bool use_qpdf;
  fs::path scratch;

  // qpdf --check exit status: 0 clean, 3 warnings, 2 errors.
  int qpdf_status(const std::string& bytes, std::string* output) const {
    fs::path file = scratch / "check.pdf";
    velmora_testing::write_file(file, bytes);
    auto r = velmora_testing::run_program({"qpdf", "--check", file.string()});
    *output = r.out + r.err;
    return r.exit_code;
  }

  std::string run(const fs::path& path) const {
    std::string input = velmora_testing::read_file(path);
    std::string why;
    const std::optional<int> pdfium_pages = pdfium.ok() ? pdfium.page_count(input, &why) : std::nullopt;
    const int pdfium_count = pdfium_pages.value_or(-1);

    auto loaded = Document::from_bytes(input);
    if (!loaded) {
      std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
      if (pdfobj::is_encrypted(raw)) return "ok (encrypted with a password: the session decrypts it first)";
      if (pdfium_pages)
        return "FAILED PDFium opens it, the document model does not: " + loaded.error().message();
      return "ok (rejected by the document model and PDFium alike: " + loaded.error().message() + ")";
    }
    Document& doc = *loaded;
    auto pages = doc.page_count();
    if (!pages) {
      if (pdfium_count > 0)
        return fmt::format("FAILED the document model finds no pages, PDFium {}", pdfium_count);
      return "ok (no pages to rotate)";
    }
    if (pdfium_pages && static_cast<std::uint32_t>(pdfium_count) != *pages)
      return fmt::format("FAILED the document model counts {} pages, PDFium {}", *pages, pdfium_count);

    const pdfobj::Graph before = doc.edited_graph();
    const std::vector<ObjectId> page_ids = doc.page_ids();
    const int rotation = doc.page_rotation(0).value_or(0);
    int original_qpdf = 0;
    std::string report;
    if (use_qpdf) original_qpdf = qpdf_status(input, &report);

    // The edit of a rotate command: stamp, rotate.
    pdfobj::Dictionary info = doc.info();
    info.set("ModDate", pdfobj::literal("D:20261217000000Z"));
    doc.set_info(std::move(info));
    if (auto r = doc.rotate_page(0, 90); !r) return "FAILED rotate: " + r.error().message();

    auto out = doc.save_incremental();
    if (!out) {
      if (before.encryption()) return "ok (encrypted: an update cannot extend an encrypted file)";
      return "FAILED incremental save: " + out.error().message();
    }
    std::string output(out->view());
    if (output.size() < input.size() || std::memcmp(output.data(), input.data(), input.size()) != 0)
      return "FAILED the input bytes changed";
    std::string_view tail = std::string_view(output).substr(input.size());
    if (count_of(tail, "%%EOF") != 1 || count_of(tail, "startxref") != 1)
      return "FAILED not exactly one update";

    std::set<ObjectId> expected{page_ids[0]};
    if (auto info_id = doc.edited_graph().trailer().get_ref("Info")) expected.insert(*info_id);
    std::set<ObjectId> written = update_objects(tail);
    // An update cannot chain onto cross-reference data that had to be
    // rebuilt: it then restates every object, so the output stands alone.
    if (before.repaired()) {
      std::set<ObjectId> all;
      for (auto [id, object] : doc.edited_graph()) all.insert(id);
      if (written != all) return "FAILED the update after a repaired file does not restate every object";
    } else if (written != expected) {
      std::string list;
      for (ObjectId id : written) list += " " + id_text(id);
      return fmt::format("FAILED the update holds{}, expected the page {} and the information dictionary",
                         list, id_text(page_ids[0]));
    }

    auto reloaded = Document::from_bytes(out->span());
    if (!reloaded) return "FAILED reload: " + reloaded.error().message();
    if (reloaded->page_ids() != page_ids) return "FAILED the page list changed";
    if (reloaded->page_rotation(0).value_or(-1) != (rotation + 90) % 360)
      return fmt::format("FAILED page 1 reads back with rotation {}",
                         reloaded->page_rotation(0).value_or(-1));
    for (auto [id, object] : before) {
      if (expected.contains(id)) continue;
      const pdfobj::Object* again = reloaded->edited_graph().find(id);
      if (!again || !(*again == object)) return fmt::format("FAILED object {} changed", id_text(id));
    }

    if (use_qpdf) {
      int status = qpdf_status(output, &report);
      // The previous revision's own damage shows through an update.
      bool allow_warnings = original_qpdf != 0 || before.repaired();
      if (status != 0 && !(allow_warnings && status == 3))
        return fmt::format("FAILED qpdf --check exit {}: {}", status, report.substr(0, 400));
    }
    if (pdfium.ok()) {
      auto n = pdfium.page_count(output, &why);
      if (!n) return fmt::format("FAILED PDFium cannot open the output ({})", why);
      if (static_cast<std::uint32_t>(*n) != *pages)
        return fmt::format("FAILED PDFium counts {} pages in the output, {} before", *n, *pages);
    }
    return before.repaired() ? "ok (repaired input: the update restates every object)" : "ok";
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
    std::fprintf(stderr, "usage: doc_corpus [--pdfium LIB] [--no-qpdf] PATH...\n");
    return 2;
  }
  Pdfium pdfium(pdfium_path);
  if (!pdfium.ok()) std::fprintf(stderr, "doc_corpus: cannot load PDFium from %s\n", pdfium_path.c_str());
  if (use_qpdf && !velmora_testing::have_program("qpdf")) {
    std::fprintf(stderr, "doc_corpus: qpdf not found; its checks are skipped\n");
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
