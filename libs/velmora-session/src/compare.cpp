#include <velmora_session/compare.hpp>

#include <algorithm>
#include <memory>

#include <velmora_compare/compare.hpp>
#include <velmora_doc/document.hpp>
#include <velmora_session/atomic_file.hpp>
#include <velmora_session/convert.hpp>

#include "engine_rewrite.hpp"

namespace velmora_session::compare {
namespace {

using SharedFile = std::shared_ptr<const std::vector<std::uint8_t>>;

SessionResult<SharedFile> read_compared(const std::string& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return std::unexpected(SessionError::file_io(path, bytes.error()));
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
}

// The model of a file read whole, parsed where the bytes already are: a
// parse of a copy would hold every compared file twice.
SessionResult<velmora_doc::Document> model_of(const SharedFile& file) {
  auto doc = velmora_doc::Document::from_shared(pdfobj::SharedBytes(file, file->data(), file->size()));
  if (!doc) return std::unexpected(to_session_error(doc.error()));
  return std::move(*doc);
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
  SessionResult<void> open(const SharedFile& a, const SharedFile& b) {
    close();
    auto handle_a = engine_.open_shared(a, *a);
    if (!handle_a) return std::unexpected(to_session_error(handle_a.error()));
    auto handle_b = engine_.open_shared(b, *b);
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
                                                                    const SharedFile& a, const SharedFile& b,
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
  auto bytes_a = read_compared(request.path_a);
  if (!bytes_a) return std::unexpected(bytes_a.error());
  auto bytes_b = read_compared(request.path_b);
  if (!bytes_b) return std::unexpected(bytes_b.error());
  // The document models go before the pages are rendered: only the report is kept.
  auto text = [&]() -> SessionResult<velmora_compare::TextCompareReport> {
    auto doc_a = model_of(*bytes_a);
    if (!doc_a) return std::unexpected(doc_a.error());
    auto doc_b = model_of(*bytes_b);
    if (!doc_b) return std::unexpected(doc_b.error());
    // A damaged or amplified file is rendered from the model's rewrite, as an opened one is.
    for (auto [doc, bytes] : {std::pair{&*doc_a, &*bytes_a}, std::pair{&*doc_b, &*bytes_b}}) {
      if (!request.pixel_target_width || !detail::engine_reads_rewrite(doc->edited_graph())) continue;
      auto copy = *doc;
      auto rewrite = copy.save_full();
      if (!rewrite) return std::unexpected(to_session_error(rewrite.error()));
      *bytes =
          std::make_shared<const std::vector<std::uint8_t>>(rewrite->span().begin(), rewrite->span().end());
    }
    auto report = velmora_compare::compare_text(*doc_a, *doc_b);
    if (!report) return std::unexpected(doc_error(report.error()));
    return std::move(*report);
  }();
  if (!text) return std::unexpected(text.error());

  CompareReportDto dto;
  if (request.pixel_target_width) {
    auto pixels = compare_rendered(engine, *bytes_a, *bytes_b, *request.pixel_target_width);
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
