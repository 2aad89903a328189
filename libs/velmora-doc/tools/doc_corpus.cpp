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
#include <velmora_testing/corpus.hpp>
#include <velmora_testing/testing.hpp>

namespace fs = std::filesystem;
using pdfobj::ObjectId;
using velmora_doc::Document;

namespace {

// The PDFium entry points this tool needs, declared from its public C API.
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
  const velmora_testing::CorpusContext& context;

  std::string run(const fs::path& path) const {
    std::string input = velmora_testing::read_file(path);
    std::string why;
    const std::optional<int> pdfium_pages = context.pdfium_pages(input, "", &why);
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
    // What the model mended in a damaged page tree on loading (a catalog
    // found, nodes typed or moved into objects of their own) goes out with
    // the first update; PDFium reads that tree as the model does only then.
    std::set<ObjectId> mended;
    if (auto raw = pdfobj::load(input)) {
      for (ObjectId id : pdfobj::changed_objects(doc.edited_graph(), *raw)) mended.insert(id);
      if (!mended.empty() || !(doc.edited_graph().trailer().get("Root") && raw->trailer().get("Root") &&
                               *doc.edited_graph().trailer().get("Root") == *raw->trailer().get("Root")))
        mended.insert(ObjectId{0, 0});  // a marker: the model reads the tree anew
    }
    const bool tree_mended = !mended.empty();
    mended.erase(ObjectId{0, 0});
    if (pdfium_pages && static_cast<std::uint32_t>(pdfium_count) != *pages &&
        !(tree_mended && static_cast<std::uint32_t>(pdfium_count) < *pages))
      return fmt::format("FAILED the document model counts {} pages, PDFium {}", *pages, pdfium_count);

    const pdfobj::Graph before = doc.edited_graph();
    const std::vector<ObjectId> page_ids = doc.page_ids();
    const int rotation = doc.page_rotation(0).value_or(0);
    int original_qpdf = 0;
    std::string report;
    if (context.use_qpdf) original_qpdf = context.qpdf_status(input, "", &report);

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
    expected.insert(mended.begin(), mended.end());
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
      return fmt::format(
          "FAILED the update holds{}, expected the page {}, the information dictionary and what loading "
          "mended",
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

    if (context.use_qpdf) {
      int status = context.qpdf_status(output, "", &report);
      // The previous revision's own damage shows through an update.
      bool allow_warnings = original_qpdf != 0 || before.repaired();
      if (status != 0 && !(allow_warnings && status == 3))
        return fmt::format("FAILED qpdf --check exit {}: {}", status, report.substr(0, 400));
    }
    if (context.pdfium.ok()) {
      auto n = context.pdfium_pages(output, "", &why);
      if (!n) return fmt::format("FAILED PDFium cannot open the output ({})", why);
      if (static_cast<std::uint32_t>(*n) != *pages)
        return fmt::format("FAILED PDFium counts {} pages in the output, {} before", *n, *pages);
    }
    return before.repaired() ? "ok (repaired input: the update restates every object)" : "ok";
  }
};

}  // namespace

int main(int argc, char** argv) {
  return velmora_testing::run_corpus(argc, argv, "doc_corpus",
                                     [](const fs::path& file, const velmora_testing::CorpusContext& context) {
                                       return Checker{context}.run(file);
                                     });
}
