// The reload of every page's annotation list that the page runs after each
// open and edit (one listing per page, 2,000 of them) beside the commit of
// one page rotation, on the 2,000-page benchmark document.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <memory>

#include <velmora_engine/engine_handle.hpp>
#include <velmora_session/annotations.hpp>
#include <velmora_session/pages.hpp>
#include <velmora_session/session.hpp>
#include <velmora_testing/testing.hpp>

namespace fs = std::filesystem;

namespace {

// The benchmarks share one open session on a temporary copy of the document, set up on first use.
// Each rotation answers with a new handle, which is stored back here so that the next call, in the
// same benchmark or a later one, works on the newest state. Edits therefore pile up over the whole
// run instead of starting afresh for each benchmark.
struct Opened {
  // Members are destroyed in reverse order, so the session goes before this struct's hold on the
  // engine, and the folder with the opened file goes last.
  velmora_testing::TempDir dir;
  std::shared_ptr<velmora_engine::EngineHandle> engine;
  std::unique_ptr<velmora_session::SessionState> session;
  std::uint64_t handle = 0;
  std::uint32_t pages = 0;

  Opened() {
    const fs::path source = dir / "big.pdf";
    velmora_testing::write_file(source, velmora_testing::large_pdf_2000().bytes);
    auto spawned = velmora_engine::EngineHandle::spawn(velmora_testing::resource_dir());
    // There is no benchmark state to report to here, so a failed setup throws; the static in
    // opened() then stays unset and the next call tries again.
    if (!spawned) throw std::runtime_error(spawned.error().message());
    engine = std::make_shared<velmora_engine::EngineHandle>(std::move(*spawned));
    session = std::make_unique<velmora_session::SessionState>(engine);
    auto opened = velmora_session::open_document_with_password_impl(*session, source, std::nullopt);
    if (!opened) throw std::runtime_error(opened.error().message());
    handle = opened->handle;
    pages = opened->page_count;
  }
};

Opened& opened() {
  static Opened o;
  return o;
}

void BM_ReloadAnnotationLists(benchmark::State& st) {
  Opened& o = opened();
  std::size_t listed = 0;
  for (auto _ : st) {
    // Reset on each pass so that the label shows the annotations of one full listing, not a sum
    // over all iterations.
    listed = 0;
    for (std::uint32_t page = 0; page < o.pages; ++page) {
      auto list = velmora_session::annotations::list_page_annotations_impl(*o.session, o.handle, page);
      if (!list) {
        st.SkipWithError(list.error().message().c_str());
        return;
      }
      listed += list->size();
    }
  }
  st.SetLabel(fmt::format("{} pages, {} annotations", o.pages, listed));
}

// The reload as the page meets it: right after an edit, so the first listing
// finds the new document's pages.
void BM_ReloadAnnotationListsAfterEdit(benchmark::State& st) {
  Opened& o = opened();
  for (auto _ : st) {
    // The commit is needed to get a changed document but is kept out of the time, which covers the
    // listings alone.
    st.PauseTiming();
    auto committed = velmora_session::pages::rotate_pages_impl(*o.session, o.handle, {0}, 90);
    if (!committed) {
      st.SkipWithError(committed.error().message().c_str());
      return;
    }
    // Must come before the listings, so that they ask for the rotated document and not the one
    // before it.
    o.handle = committed->handle;
    st.ResumeTiming();
    for (std::uint32_t page = 0; page < o.pages; ++page) {
      auto list = velmora_session::annotations::list_page_annotations_impl(*o.session, o.handle, page);
      if (!list) {
        st.SkipWithError(list.error().message().c_str());
        return;
      }
    }
  }
}

// Times the same rotation that the benchmark above leaves out, so the two figures can be set side
// by side.
void BM_CommitRotatePage(benchmark::State& st) {
  Opened& o = opened();
  for (auto _ : st) {
    auto committed = velmora_session::pages::rotate_pages_impl(*o.session, o.handle, {0}, 90);
    if (!committed) {
      st.SkipWithError(committed.error().message().c_str());
      return;
    }
    o.handle = committed->handle;
  }
}

// Benchmarks run in the order registered, so this one lists the document before the other two have
// rotated it.
BENCHMARK(BM_ReloadAnnotationLists)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReloadAnnotationListsAfterEdit)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CommitRotatePage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
