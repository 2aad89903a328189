#include "text_workers.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include <velmora_engine/text_geometry.hpp>

#include "helper_process.hpp"
#include "open_document.hpp"
#include "pdfium_binding.hpp"

namespace velmora_engine::workers {
namespace {

// Fewer pages than this to a helper, and starting it costs more than it saves.
constexpr std::uint32_t kPagesPerHelper = 16;
// A read is handed out in stretches of about this many pages, at most this
// many a helper, each helper with at most this many asked at a time.
constexpr std::size_t kPagesPerStretch = 6;
constexpr std::size_t kStretchesPerHelper = 6;
constexpr std::size_t kStretchesQueued = 2;
constexpr unsigned kMostHelpers = 8;
// A helper whose pages wait unread beyond this is not read from until the
// engine has taken them (it waits on its socket meanwhile).
constexpr std::size_t kMostWaitingBytes = std::size_t{32} << 20;
constexpr std::size_t kCompactBytes = std::size_t{1} << 20;
constexpr int kDocumentFd = 3;

bool is_program(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

// A stretch of a request's pages asked of one helper, first to end (not
// included), and the areas asked about on them.
struct Stretch {
  std::uint32_t first = 0, next = 0, end = 0;
  std::vector<PageArea> areas;
  bool scan = false;
  bool stopped = false;  // a page did not load: the helper reads no further of it
};

// One running helper, kept for a document: it is handed stretches one after
// another (the next queued behind the one it reads) and answers them in turn.
class Helper {
 public:
  Helper() = default;
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  // The helper is ended (whatever it is doing) with its process, so none
  // outlives the reading.
  ~Helper() {
    process_.end();
    if (socket_ >= 0) ::close(socket_);
  }

  bool start(const std::filesystem::path& program, const std::optional<std::filesystem::path>& pdfium_folder,
             int document_fd) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    socket_ = ends[0];
    // The socket as standard input, the document as descriptor 3, nothing
    // else of this process: output and errors go nowhere.
    const int descriptors[] = {ends[1], -1, -1, document_fd};
    static_assert(std::size(descriptors) == kDocumentFd + 1);
    const bool started =
        process_.start(program, {pdfium_folder ? pdfium_folder->string() : std::string()}, descriptors);
    ::close(ends[1]);
    // Neither a request nor an answer may hold the reading up: each goes as
    // far as the socket takes it, within the helper's time.
    return started && ::fcntl(socket_, F_SETFL, O_NONBLOCK) == 0;
  }

  // Asks for the pages [first, end) of `request`, after those asked before.
  void ask(const Request& request, std::uint32_t first, std::uint32_t end) {
    Request part = request;
    part.first = first;
    part.count = end - first;
    // Of the areas, only those on these pages.
    const auto page_of = [](const PageArea& area) { return area.page; };
    part.areas.assign(std::ranges::lower_bound(request.areas, first, {}, page_of),
                      std::ranges::lower_bound(request.areas, end, {}, page_of));
    // The password, if any, goes this way too, never on the command line.
    request_ += framed_request(part);
    std::fill(part.query.begin(), part.query.end(), '\0');
    stretches_.push_back({first, first, end, std::move(part.areas), part.scan.has_value()});
  }
  // Stretches asked and not yet answered to their end mark.
  std::size_t asked() const { return stretches_.size(); }

  bool wants_output() const { return sent_ < request_.size(); }
  // Sends what the socket takes of the requests; false when the helper failed.
  bool write_more() {
    const ssize_t sent = ::send(socket_, request_.data() + sent_, request_.size() - sent_, MSG_NOSIGNAL);
    if (sent < 0) return errno == EINTR || errno == EAGAIN;
    sent_ += static_cast<std::size_t>(sent);
    if (sent_ == request_.size()) {
      std::fill(request_.begin(), request_.end(), '\0');  // it may hold the password
      request_.clear();
      sent_ = 0;
    }
    return true;
  }

  int socket() const { return socket_; }
  bool open() const { return !at_end_of_input_; }
  std::size_t waiting_bytes() const { return waiting_bytes_; }
  bool wants_input(bool next_is_mine) const {
    return open() && (next_is_mine || waiting_bytes_ < kMostWaitingBytes);
  }

  // Reads what the socket holds; false when the helper failed (it ended, or
  // the socket failed, or it answered nonsense).
  bool read_more() {
    std::uint8_t chunk[1 << 16];
    const ssize_t got = ::read(socket_, chunk, sizeof chunk);
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0) {
      at_end_of_input_ = true;
      return false;
    }
    // What was parsed goes once it is all of the buffer or a sizeable part.
    if (consumed_ > 0 && (consumed_ == buffer_.size() || consumed_ >= kCompactBytes)) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
      consumed_ = 0;
    }
    buffer_.insert(buffer_.end(), chunk, chunk + got);
    return parse();
  }

  // The page `page`, when it has come; none while it has not.
  std::optional<PageRead> take(std::uint32_t page) {
    if (ready_.empty() || ready_.front().page != page) return std::nullopt;
    PageRead read = std::move(ready_.front());
    ready_.pop_front();
    waiting_bytes_ -= read.chars.size() * 4;
    return read;
  }

 private:
  // Parses the complete records buffered; false on nonsense: a record out of
  // order or about no stretch asked, an end mark before a stretch's last
  // page, or an answer about an area the page was not asked about.
  bool parse() {
    while (true) {
      PageRead read;
      std::size_t taken = 0;
      const Parsed parsed = parse_record(std::span(buffer_).subspan(consumed_), read, taken);
      if (parsed == Parsed::Incomplete) return true;
      if (parsed == Parsed::Bad || stretches_.empty()) return false;
      consumed_ += taken;
      Stretch& stretch = stretches_.front();
      if (parsed == Parsed::End) {
        if (stretch.next != stretch.end && !stretch.stopped) return false;
        stretches_.pop_front();
        continue;
      }
      if (stretch.stopped || read.page != stretch.next || stretch.next >= stretch.end) return false;
      // A scan's page says which finder found each match; no other does.
      if (read.finders.size() != (stretch.scan ? read.matches.size() : 0)) return false;
      if (!read.shown.empty()) {
        const auto [from, to] = std::ranges::equal_range(stretch.areas, read.page, {}, &PageArea::page);
        if (read.shown.back() >= static_cast<std::size_t>(to - from)) return false;
      }
      ++stretch.next;
      stretch.stopped = read.status == PageStatus::NoPage;
      waiting_bytes_ += read.chars.size() * 4;
      ready_.push_back(std::move(read));
    }
  }

  HelperProcess process_;
  int socket_ = -1;
  std::string request_;
  std::size_t sent_ = 0;
  std::deque<Stretch> stretches_;
  std::vector<std::uint8_t> buffer_;
  std::size_t consumed_ = 0;
  std::deque<PageRead> ready_;
  std::size_t waiting_bytes_ = 0;
  bool at_end_of_input_ = false;
};

namespace {

// An annotation drawn over an area shows what its appearance holds there as
// much as the page's own text would.
void mark_drawn_annotations(const pdfium::PdfiumApi& api, pdfium::Page page, std::span<const Quad> rects,
                            std::vector<bool>& shown) {
  const int count = api.FPDFPage_GetAnnotCount(page);
  for (int i = 0; i < count; ++i) {
    ScopedAnnotation annot(api.FPDFPage_GetAnnot(page, i), api.FPDFPage_CloseAnnot);
    pdfium::RectF r{};
    if (!annot || !api.FPDFAnnot_HasKey(annot.get(), "AP") || !api.FPDFAnnot_GetRect(annot.get(), &r))
      continue;
    const float left = std::min(r.left, r.right), right = std::max(r.left, r.right);
    const float bottom = std::min(r.top, r.bottom), top = std::max(r.top, r.bottom);
    for (std::size_t k = 0; k < rects.size(); ++k) {
      const auto [x0, y0, x1, y1] = rects[k];
      if (x0 < right && left < x1 && y0 < top && bottom < y1) shown[k] = true;
    }
  }
}

}  // namespace

PageRead read_page(const pdfium::PdfiumApi& api, pdfium::Document doc, std::uint32_t index,
                   const Request& request) {
  PageRead read;
  read.page = index;
  std::vector<Quad> rects;
  if (!request.areas.empty()) {
    const auto [from, to] = std::ranges::equal_range(request.areas, index, {}, &PageArea::page);
    // A page without areas is not even loaded.
    if (from == to) return read;
    for (auto at = from; at != to; ++at) rects.push_back(at->rect);
  }
  ScopedPage page(api.FPDF_LoadPage(doc, static_cast<int>(index)), api.FPDF_ClosePage);
  if (!page) {
    read.status = PageStatus::NoPage;
    return read;
  }
  if (!request.keep_off_page) leave_out_off_page_objects(api, page.get());
  ScopedTextPage text = load_text_page(api, page.get());
  if (!text) {
    read.status = PageStatus::NoText;
    return read;
  }
  read.chars = page_chars_from_text(api, text.get());
  if (!rects.empty()) {
    std::vector<bool> shown = rects_showing_text(read.chars, char_boxes_from_text(api, text.get()), rects);
    mark_drawn_annotations(api, page.get(), rects, shown);
    for (std::uint32_t i = 0; i < shown.size(); ++i)
      if (shown[i]) read.shown.push_back(i);
    read.chars.clear();  // the answer is which areas show text, not what
  } else if (request.search) {
    read.matches = find_matches(read.chars, request.query, request.match_case, request.whole_word);
    // Only the matched characters' boxes make the hits' rectangles.
    if (!read.matches.empty()) read.boxes = char_boxes_from_text(api, text.get(), read.matches);
  } else if (request.scan) {
    // What every finder found, overlaps and all, with the boxes of its
    // characters: the caller chooses among the ranges and picks boxes by
    // character.
    // Which of the white space PDFium guessed from gaps between glyphs: a term
    // is found across such a space too.
    std::vector<bool> guessed;
    if (!request.scan->terms.empty()) {
      guessed.assign(read.chars.size(), false);
      for (std::size_t i = 0; i < read.chars.size(); ++i) {
        if (is_white_space(read.chars[i]))
          guessed[i] = api.FPDFText_IsGenerated(text.get(), static_cast<int>(i)) == 1;
      }
    }
    for (const ScanMatch& found : scan_matches(read.chars, *request.scan, guessed)) {
      read.matches.emplace_back(found.first, found.last);
      read.finders.push_back(found.pattern ? static_cast<std::uint32_t>(*found.pattern) : kTermFinder);
    }
    if (!read.matches.empty()) read.boxes = char_boxes_from_text(api, text.get(), read.matches);
  }
  return read;
}

std::optional<std::filesystem::path> find_program(const std::optional<std::filesystem::path>& pdfium_folder) {
  if (const char* named = std::getenv("VELMORA_TEXT_WORKER"); named && *named) {
    const std::filesystem::path path(named);
    return is_program(path) ? std::optional(path) : std::nullopt;
  }
  if (pdfium_folder && is_program(*pdfium_folder / kProgramName)) return *pdfium_folder / kProgramName;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && is_program(self.parent_path() / kProgramName)) return self.parent_path() / kProgramName;
  return std::nullopt;
}

unsigned free_cores() {
  if (const char* told = std::getenv("VELMORA_FREE_CORES"); told && *told)
    return std::max(0, std::atoi(told));
  unsigned allowed = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) allowed = std::max(1, CPU_COUNT(&set));
  // The load counts the machine's runnable tasks, this engine's among them.
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  double load = 0;
  if (online <= 0 || ::getloadavg(&load, 1) != 1) return allowed;
  const double idle = static_cast<double>(online) - load + 1.0;
  return std::clamp(static_cast<unsigned>(std::max(0.0, idle)), 1u, allowed);
}

unsigned helper_count(std::uint32_t pages, unsigned cores) {
  const unsigned count = std::min({cores, kMostHelpers, static_cast<unsigned>(pages / kPagesPerHelper)});
  return count >= 2 ? count : 0;
}

Helpers::Helpers(std::filesystem::path program, std::optional<std::filesystem::path> pdfium_folder,
                 std::shared_ptr<const int> document_fd)
    : program_(std::move(program)),
      pdfium_folder_(std::move(pdfium_folder)),
      document_fd_(std::move(document_fd)) {}

Helpers::~Helpers() = default;

Outcome Helpers::read(const Request& request, unsigned count, const Allowance& allowance,
                      const TakePage& take) {
  const std::uint32_t first = request.first;
  const std::uint32_t end = first + request.count;
  Outcome outcome{first, false};
  if (count == 0 || request.count == 0) return outcome;
  // The pages worth a share: every page, or asked about areas only those that
  // have some (the others are not read).
  std::vector<std::uint32_t> pages;
  if (request.areas.empty()) {
    pages.resize(request.count);
    std::iota(pages.begin(), pages.end(), first);
  } else {
    for (const PageArea& area : request.areas)
      if (pages.empty() || pages.back() != area.page) pages.push_back(area.page);
  }
  // A few stretches a helper, handed out as helpers finish the ones before,
  // so that a helper with slower pages does not hold the others up.
  const std::size_t stretches =
      std::clamp<std::size_t>(pages.size() / kPagesPerStretch, std::min<std::size_t>(count, pages.size()),
                              std::size_t{count} * kStretchesPerHelper);
  std::vector<std::uint32_t> starts;
  for (std::size_t i = 0; i < stretches; ++i) {
    const std::uint32_t at = i == 0 ? first : pages[i * pages.size() / stretches];
    if (at < end && (starts.empty() || at > starts.back())) starts.push_back(at);
  }
  count = static_cast<unsigned>(std::min<std::size_t>(count, starts.size()));
  while (helpers_.size() < count) {
    auto helper = std::make_unique<Helper>();
    if (!helper->start(program_, pdfium_folder_, *document_fd_)) {
      helpers_.clear();
      return outcome;
    }
    helpers_.push_back(std::move(helper));
  }
  // Which helper reads each stretch, and by when its pages are due.
  std::vector<std::size_t> reader(starts.size(), count);
  std::vector<Clock::time_point> due(starts.size());
  std::size_t asked = 0;
  const auto stretch_end = [&](std::size_t k) { return k + 1 < starts.size() ? starts[k + 1] : end; };
  const auto hand_out = [&] {
    std::size_t waiting = 0;
    for (const auto& helper : helpers_) waiting += helper->waiting_bytes();
    for (unsigned i = 0; i < count && asked < starts.size() && waiting < kMostWaitingBytes; ++i) {
      Helper& helper = *helpers_[i];
      while (helper.asked() < kStretchesQueued && asked < starts.size()) {
        helper.ask(request, starts[asked], stretch_end(asked));
        reader[asked] = i;
        due[asked] = allowance.deadline(Clock::now(), (stretch_end(asked) - starts[asked]) * helper.asked());
        ++asked;
      }
    }
  };
  // Whatever ends the reading early ends the helpers too: what they were
  // asked is not answered in full.
  const auto fail = [&] {
    helpers_.clear();
    return outcome;
  };
  hand_out();
  std::size_t current = 0;  // the stretch holding outcome.next
  std::vector<pollfd> waits;
  std::vector<std::size_t> waiting;
  while (outcome.next < end) {
    if (outcome.next >= stretch_end(current)) {
      ++current;
      // Its pages are awaited from now on: at least a page's share of time
      // for each, however long it was queued.
      due[current] =
          std::max(due[current], Clock::now() + allowance.page * (stretch_end(current) - starts[current]));
      continue;
    }
    if (reader[current] < count) {
      if (auto read = helpers_[reader[current]]->take(outcome.next)) {
        ++outcome.next;
        if (!take(std::move(*read))) {
          outcome.stopped = true;
          return fail();
        }
        continue;
      }
      // The helper holding the next page ended without it, or it is late:
      // the caller reads on from here, as every helper is ended.
      if (!helpers_[reader[current]]->open()) return fail();
      if (Clock::now() >= due[current]) return fail();
    }
    hand_out();
    const Clock::time_point deadline =
        reader[current] < count ? due[current] : Clock::now() + allowance.start;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // The next page has not come: read from every helper that may send more,
    // and send the rest of their requests.
    waits.clear();
    waiting.clear();
    for (std::size_t i = 0; i < count; ++i) {
      Helper& helper = *helpers_[i];
      const short events = static_cast<short>((helper.wants_input(i == reader[current]) ? POLLIN : 0) |
                                              (helper.wants_output() ? POLLOUT : 0));
      if (events == 0) continue;
      waits.push_back({helper.socket(), events, 0});
      waiting.push_back(i);
    }
    const int waited = ::poll(waits.data(), waits.size(),
                              static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000)));
    if (waited < 0 && errno != EINTR) return fail();
    // Nothing came in a helper's start-up time while the next stretch waits
    // for one to finish what it was asked before: they are stuck.
    if (waited == 0 && reader[current] == count) return fail();
    for (std::size_t k = 0; waited > 0 && k < waits.size(); ++k) {
      Helper& helper = *helpers_[waiting[k]];
      const short got = waits[k].revents;
      if ((got & (POLLOUT | POLLERR | POLLHUP)) != 0 && helper.wants_output() && !helper.write_more())
        return fail();
      if ((got & (POLLIN | POLLERR | POLLHUP)) != 0 && helper.wants_input(waiting[k] == reader[current]) &&
          !helper.read_more())
        return fail();
    }
  }
  return outcome;
}

Outcome read_pages(const Job& job, const TakePage& take) {
  Helpers helpers(job.program, job.pdfium_folder, job.document_fd);
  return helpers.read(job.request, job.helpers, job.allowance, take);
}

int serve(const std::optional<std::filesystem::path>& pdfium_folder) {
  const pdfium::PdfiumApi* api = nullptr;
  std::unique_ptr<OpenDocument> document;
  std::string input;
  Writer out;
  const auto flush = [&] {
    const bool sent = send_all(0, out.bytes().data(), out.bytes().size());
    out.bytes().clear();
    return sent;
  };
  // One request after another, about the same document, until the engine
  // closes the socket.
  while (true) {
    const Received received = receive_request(0, input);
    if (received == Received::Closed) return 0;
    if (received == Received::Bad) return 2;
    const auto request =
        decode_request(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
    std::fill(input.begin(), input.end(), '\0');  // it may hold the password
    if (!request) return 2;
    if (!document) {
      auto bound = pdfium::bind(pdfium_folder);
      if (!bound) return 3;
      api = *bound;
      auto loaded =
          OpenDocument::load_fd(*api, kDocumentFd, request->password ? request->password->c_str() : nullptr);
      if (!loaded) return 4;
      document = std::move(*loaded);
    }
    for (std::uint32_t page = request->first; page - request->first < request->count; ++page) {
      const PageRead read = read_page(*api, document->doc(), page, *request);
      encode_page(out, read);
      if (out.bytes().size() >= (1u << 20) && !flush()) return 5;
      if (read.status == PageStatus::NoPage) break;
    }
    out.u32(kEndMark);
    if (!flush()) return 5;
  }
}

}  // namespace velmora_engine::workers
