#include <velmora_session/compare.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

#include <velmora_compare/compare.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_session/convert.hpp>
#include <velmora_session/paged_file.hpp>
#include <velmora_textedit/runs.hpp>

#include "engine_rewrite.hpp"

namespace velmora_session::compare {
namespace {

// One compared file: its model, parsed from bytes that are read into memory
// again a page at a time (a whole long file would otherwise stay in memory
// for the whole comparison), and what the engine renders it from.
struct ComparedFile {
  std::string path;
  PagedFile file;
  std::span<const std::uint8_t> bytes;  // the whole file once read
  std::optional<velmora_doc::Document> model;
  // The model's rewrite of a damaged or amplified file, which the engine
  // renders instead of the file, as it does for an opened one.
  std::optional<pdfobj::SharedBytes> rewrite;
};

SessionResult<ComparedFile> open_compared(const std::string& path) {
  auto file = PagedFile::open(path);
  if (!file) return std::unexpected(SessionError::file_io(path, file.error()));
  return ComparedFile{path, std::move(*file), {}, std::nullopt, std::nullopt};
}

// Reads and parses the file, then hands its bytes back: the model only points
// into them, and only the pages being compared are read into place again.
SessionResult<void> parse(ComparedFile& compared, bool for_engine) {
  auto bytes = compared.file.read();
  if (!bytes) return std::unexpected(SessionError::file_io(compared.path, bytes.error()));
  compared.bytes = bytes->span();
  auto doc = velmora_doc::Document::from_shared(std::move(*bytes));
  if (!doc) return std::unexpected(to_session_error(doc.error()));
  if (for_engine && detail::engine_reads_rewrite(doc->edited_graph())) {
    auto copy = *doc;
    auto rewrite = copy.save_full();
    if (!rewrite) return std::unexpected(to_session_error(rewrite.error()));
    compared.rewrite = std::move(*rewrite);
  }
  compared.file.release_all();
  compared.model = std::move(*doc);
  return {};
}

// The runs of one page, with the file's pieces the listing reads in memory.
SessionResult<std::vector<velmora_compare::ComparedRun>> page_runs(ComparedFile& compared,
                                                                   std::uint32_t page) {
  const velmora_doc::Document& doc = *compared.model;
  std::vector<std::span<const std::uint8_t>> pieces;
  if (auto streams = velmora_textedit::text_run_streams(doc, page)) {
    for (pdfobj::ObjectId id : *streams) {
      if (auto found = doc.object(id)) pieces.push_back((*found)->as_stream().data.span());
    }
  } else {
    pieces.push_back(compared.bytes);
  }
  if (std::error_code failure = compared.file.keep_only(pieces))
    return std::unexpected(SessionError::file_io(compared.path, failure));
  auto runs = velmora_compare::page_runs(doc, page);
  if (!runs) return std::unexpected(doc_error(runs.error()));
  return std::move(*runs);
}

// velmora_compare::compare_text over the two files, a page of each in memory at a time.
SessionResult<velmora_compare::TextCompareReport> compare_text(ComparedFile& a, ComparedFile& b) {
  auto count_a = a.model->page_count();
  if (!count_a) return std::unexpected(doc_error(velmora_compare::CompareError{count_a.error()}));
  auto count_b = b.model->page_count();
  if (!count_b) return std::unexpected(doc_error(velmora_compare::CompareError{count_b.error()}));
  const velmora_doc::Document::PageIndexScope pages_a(*a.model), pages_b(*b.model);
  auto report = velmora_compare::compare_runs_page_by_page(
      *count_a, *count_b, [&](std::uint32_t p) { return page_runs(a, p); },
      [&](std::uint32_t p) { return page_runs(b, p); });
  a.file.release_all();
  b.file.release_all();
  return report;
}

ComparedRunDto to_dto(velmora_compare::ComparedRun& run) {
  const auto& r = run.rect;
  return {std::move(run.text),
          {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]),
           static_cast<float>(r[3])}};
}

std::vector<ComparedRunDto> to_dto(std::vector<velmora_compare::ComparedRun>& runs) {
  std::vector<ComparedRunDto> out;
  out.reserve(runs.size());
  for (auto& run : runs) out.push_back(to_dto(run));
  return out;
}

// Both files opened in the engine, for as long as this lives.
class EnginePair {
 public:
  explicit EnginePair(const velmora_engine::Engine& engine) : engine_(engine) {}
  EnginePair(const EnginePair&) = delete;
  EnginePair& operator=(const EnginePair&) = delete;
  ~EnginePair() { close(); }

  // Opens A, then B; when B fails, A is closed again.
  SessionResult<void> open(const ComparedFile& a, const ComparedFile& b) {
    close();
    auto handle_a = open_one(a);
    if (!handle_a) return std::unexpected(to_session_error(handle_a.error()));
    auto handle_b = open_one(b);
    if (!handle_b) {
      engine_.close(*handle_a);
      return std::unexpected(to_session_error(handle_b.error()));
    }
    a_ = *handle_a;
    b_ = *handle_b;
    open_ = true;
    return {};
  }
  void close() {
    if (!open_) return;
    engine_.close(a_);
    engine_.close(b_);
    open_ = false;
  }
  velmora_engine::DocHandle a() const { return a_; }
  velmora_engine::DocHandle b() const { return b_; }

 private:
  // The engine reads the file itself, the very file the model was parsed from.
  velmora_engine::Result<velmora_engine::DocHandle> open_one(const ComparedFile& compared) const {
    if (compared.rewrite) return engine_.open_shared(compared.rewrite->owner(), compared.rewrite->span());
    return engine_.open(compared.file.open_file_path());
  }

  const velmora_engine::Engine& engine_;
  velmora_engine::DocHandle a_ = 0;
  velmora_engine::DocHandle b_ = 0;
  bool open_ = false;
};

// Renders both files through the engine and compares the pairs. The engine
// keeps what it parsed of every page it rendered until the document closes,
// so the pages go a stretch at a time through engine documents opened for
// that stretch alone; they live only for this comparison.
SessionResult<velmora_compare::PixelCompareReport> compare_rendered(const velmora_engine::Engine& engine,
                                                                    const ComparedFile& a,
                                                                    const ComparedFile& b,
                                                                    std::uint32_t width) {
  constexpr std::uint32_t kPagesPerOpening = 50;
  EnginePair pair(engine);
  if (auto opened = pair.open(a, b); !opened) return std::unexpected(opened.error());
  auto count_a = engine.page_count(pair.a());
  if (!count_a) return std::unexpected(doc_error(velmora_compare::CompareError{count_a.error()}));
  auto count_b = engine.page_count(pair.b());
  if (!count_b) return std::unexpected(doc_error(velmora_compare::CompareError{count_b.error()}));
  const std::uint32_t pages = std::max(*count_a, *count_b);
  velmora_compare::PixelCompareReport report;
  report.pages.reserve(pages);
  for (std::uint32_t first = 0; first < pages; first += kPagesPerOpening) {
    if (first > 0) {
      if (auto opened = pair.open(a, b); !opened) return std::unexpected(opened.error());
    }
    auto part = velmora_compare::compare_pixels(engine, pair.a(), pair.b(), width, first, kPagesPerOpening);
    pair.close();
    if (!part) return std::unexpected(doc_error(part.error()));
    report.pages.insert(report.pages.end(), part->pages.begin(), part->pages.end());
  }
  return report;
}

}  // namespace

SessionResult<CompareReportDto> compare_documents_impl(const velmora_engine::Engine& engine,
                                                       const CompareRequest& request) {
  // Both files are opened before either is read, so a missing second file is
  // told before anything about the first one's content.
  auto a = open_compared(request.path_a);
  if (!a) return std::unexpected(a.error());
  auto b = open_compared(request.path_b);
  if (!b) return std::unexpected(b.error());
  const bool rendered = request.pixel_target_width.has_value();
  if (auto parsed = parse(*a, rendered); !parsed) return std::unexpected(parsed.error());
  if (auto parsed = parse(*b, rendered); !parsed) return std::unexpected(parsed.error());
  auto text = compare_text(*a, *b);
  if (!text) return std::unexpected(text.error());
  // The models go before the pages are rendered: only the report is kept.
  a->model.reset();
  b->model.reset();

  CompareReportDto dto;
  if (request.pixel_target_width) {
    auto pixels = compare_rendered(engine, *a, *b, *request.pixel_target_width);
    if (!pixels) return std::unexpected(pixels.error());
    dto.pixel_pages.reserve(pixels->pages.size());
    for (const auto& page : pixels->pages) {
      dto.pixel_pages.push_back({page.page_index, page.differing_pixels, page.total_pixels, page.bbox});
    }
  }
  dto.page_count_a = text->page_count_a;
  dto.page_count_b = text->page_count_b;
  dto.text_pages.reserve(text->pages.size());
  for (auto& page : text->pages) {
    TextPageDiffDto out{page.page_index, std::move(page.added), std::move(page.removed), {}};
    out.changes.reserve(page.changes.size());
    for (auto& change : page.changes) out.changes.push_back({to_dto(change.removed), to_dto(change.added)});
    dto.text_pages.push_back(std::move(out));
  }
  return dto;
}

}  // namespace velmora_session::compare
