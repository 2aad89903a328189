#pragma once
// Reading many pages' text at once in helper processes. PDFium is one per
// process and not safe across threads, so a long search or text export runs
// several copies of the helper program "velmora-text-worker", kept for the
// document and each handed stretches of its pages as it finishes the ones
// before; the engine takes their pages back in page order.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper_process.hpp"
#include "pdfium_api.hpp"
#include "text_worker_protocol.hpp"

namespace velmora_engine::workers {

/// The helper program's file name.
inline constexpr const char* kProgramName = "velmora-text-worker";

/// Reads page `index` of `doc` as the search and the text exports read it:
/// its text objects and form XObjects wholly outside the media box left out
/// (on a page loaded for this read alone) unless `request.keep_off_page`,
/// with `request.search` the matches of its query with the boxes of their
/// characters, with `request.scan` what its finders find with the boxes of
/// their characters, and with `request.areas` which of the page's areas show
/// text (a page without areas is then not loaded).
/// The engine's own search and scan and the helper all read pages through this.
PageRead read_page(const pdfium::PdfiumApi& api, pdfium::Document doc, std::uint32_t index,
                   const Request& request);

/// The helper program: the one the environment variable VELMORA_TEXT_WORKER
/// names (for tests), else the one beside PDFium in `pdfium_folder`, else the
/// one beside the running program. None when there is no such file.
std::optional<std::filesystem::path> find_program(const std::optional<std::filesystem::path>& pdfium_folder);

/// The cores free for helpers: those this process may run on (its affinity
/// mask), less those the machine's other runnable work keeps busy (the load
/// average), counting the core the engine reads on. The environment variable
/// VELMORA_FREE_CORES, when set, says it instead (for tests).
unsigned free_cores();

/// How many helpers read `pages` pages with `cores` cores free: none below
/// two (a helper cannot win where the engine reads its few pages faster
/// itself than helpers start, or where it would only take turns on the
/// engine's own core), at most one per free core and never more than eight.
unsigned helper_count(std::uint32_t pages, unsigned cores);
inline unsigned helper_count(std::uint32_t pages) { return helper_count(pages, free_cores()); }

struct Job {
  std::filesystem::path program;
  std::optional<std::filesystem::path> pdfium_folder;
  std::shared_ptr<const int> document_fd;  // read with pread, never changed; open while this lives
  Request request;                         // its pages are split among the helpers
  unsigned helpers = 0;
  Allowance allowance;  // a helper that takes longer fails
};

/// Hands one page to the engine; false stops the reading.
using TakePage = std::function<bool(PageRead&& read)>;

struct Outcome {
  /// The first page not handed over: the request's end when every page was,
  /// or where `take` stopped the reading, or where the helpers failed (could
  /// not start, ended early, answered nonsense), from where the caller reads
  /// on itself.
  std::uint32_t next = 0;
  bool stopped = false;  // `take` answered false
};

class Helper;

/// The helpers kept for one document: started when first needed, asked one
/// read after another, ended with this (or when a read fails or is stopped).
class Helpers {
 public:
  Helpers(std::filesystem::path program, std::optional<std::filesystem::path> pdfium_folder,
          std::shared_ptr<const int> document_fd);
  ~Helpers();
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

  /// Reads `request`'s pages with `count` helpers (starting those not yet
  /// running) and hands them to `take` in page order, as they come. A helper
  /// still without the page awaited at its deadline counts as failed. When
  /// the reading ends early, every helper is ended and waited for.
  Outcome read(const Request& request, unsigned count, const Allowance& allowance, const TakePage& take);
  std::size_t running() const { return helpers_.size(); }
  const std::filesystem::path& program() const { return program_; }

 private:
  std::filesystem::path program_;
  std::optional<std::filesystem::path> pdfium_folder_;
  std::shared_ptr<const int> document_fd_;  // held open while they run
  std::vector<std::unique_ptr<Helper>> helpers_;
};

/// Starts the job's helpers and hands their pages to `take` in page order, as
/// they come. A helper still without the page awaited at its deadline counts
/// as failed. Every helper is ended and waited for before this returns.
Outcome read_pages(const Job& job, const TakePage& take);

/// The helper program's body: answers the request on standard input (a
/// socket) about the document on descriptor 3 with PDFium from
/// `pdfium_folder`. The exit status is 0 when every record was written.
int serve(const std::optional<std::filesystem::path>& pdfium_folder);

}  // namespace velmora_engine::workers
