// Reading pages' text in helper processes: the same hits as the engine's own
// reading, whatever the helpers do; a helper that fails hands its pages back.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <velmora_testing/testing.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine_fixture.hpp"
#include "text_workers.hpp"

namespace velmora_engine {
namespace {

using testing::engine;
using testing::error_text;
using testing::OpenPdf;

// Helpers start however loaded the machine running the tests is; the test
// of how many start says otherwise where it asks.
[[maybe_unused]] const int kFreeCores = ::setenv("VELMORA_FREE_CORES", "8", 0);

// `pages` pages of 70 lines from the top down, the last ones below the
// page; "needle" on every fifth line of every third page, and on a line of
// its own off the page's bottom; every tenth page empty.
std::string many_pages(int pages) {
  std::vector<velmora_testing::PageSpec> specs;
  for (int p = 0; p < pages; ++p) {
    std::string content;
    if (p % 10 != 9) {
      content = "BT /F1 10 Tf 12 TL 40 760 Td\n";
      for (int line = 0; line < 70; ++line) {
        const bool needle = p % 3 == 0 && line % 5 == 0;
        content +=
            fmt::format("(Page {} line {}: {} the brown fox) '\n", p + 1, line, needle ? "needle" : "hay");
      }
      content += "ET\nBT /F1 10 Tf 40 -200 Td (needle below the page) Tj ET\n";
    }
    specs.push_back({.content = content});
  }
  return velmora_testing::make_simple_pdf(specs);
}

std::vector<SearchHit> search(DocHandle handle, std::string_view query, std::size_t max_hits,
                              PageRange pages = {}) {
  auto hits = engine().search_document(handle, query, false, true, max_hits, pages);
  EXPECT_TRUE(hits) << error_text(hits);
  return hits.value_or(std::vector<SearchHit>{});
}

bool same_hits(const std::vector<SearchHit>& a, const std::vector<SearchHit>& b) {
  return std::ranges::equal(a, b, [](const SearchHit& x, const SearchHit& y) {
    return x.page_index == y.page_index && x.char_start == y.char_start && x.char_end == y.char_end &&
           x.context_before == y.context_before && x.context_match == y.context_match &&
           x.context_after == y.context_after && x.quads == y.quads;
  });
}

// The engine's own reading of the first `pages` pages, a page a request (too
// few for helpers).
std::vector<std::vector<char32_t>> page_by_page(DocHandle handle, std::uint32_t pages) {
  std::vector<std::vector<char32_t>> read;
  for (std::uint32_t p = 0; p < pages; ++p) {
    auto chars = engine().pages_chars_on_page(handle, {p, 1});
    EXPECT_TRUE(chars && chars->size() == 1) << error_text(chars);
    read.push_back(chars && chars->size() == 1 ? std::move(chars->front()) : std::vector<char32_t>{});
  }
  return read;
}

// No child process is left behind, running or unreaped.
void expect_no_children() {
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The running children of every thread of this process, in order.
std::vector<pid_t> children() {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::istringstream listed(velmora_testing::read_file(task.path() / "children"));
    for (pid_t pid; listed >> pid;) pids.push_back(pid);
  }
  std::ranges::sort(pids);
  return pids;
}

// The descriptors of this process that hold a copy of a document's bytes
// made for the helpers.
int document_copies() {
  int copies = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec && target.string().starts_with("/memfd:velmora-document")) ++copies;
  }
  return copies;
}

// Helpers only where they can win: enough pages for each, and cores free
// beside the engine's own, never more than the cores this process may use.
TEST(TextWorkers, HelpersStartOnlyWithPagesAndCoresToSpare) {
  struct Case {
    std::uint32_t pages;
    unsigned cores;
    unsigned helpers;
  };
  for (const Case& c : std::vector<Case>{
           {2000, 8, 8}, {2000, 32, 8}, {2000, 3, 3}, {2000, 1, 0}, {2000, 0, 0}, {40, 8, 2}, {31, 8, 0}})
    EXPECT_EQ(workers::helper_count(c.pages, c.cores), c.helpers)
        << c.pages << " pages, " << c.cores << " cores";

  // Pinned to one core, as `taskset -c 0` runs it, the engine reads alone.
  const char* set = std::getenv("VELMORA_FREE_CORES");
  const std::string told = set ? set : "8";
  ::unsetenv("VELMORA_FREE_CORES");
  cpu_set_t all, one;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_GE(workers::free_cores(), 1u);
  EXPECT_LE(workers::free_cores(), static_cast<unsigned>(CPU_COUNT(&all)));
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    CPU_SET(cpu, &one);
    break;
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(workers::free_cores(), 1u);
  EXPECT_EQ(workers::helper_count(2000), 0u);
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  ::setenv("VELMORA_FREE_CORES", told.c_str(), 1);
}

TEST(TextWorkers, SearchThroughHelpersAnswersWhatTheEngineReadsItself) {
  ASSERT_TRUE(workers::find_program(velmora_testing::resource_dir()));
  OpenPdf doc(many_pages(96));
  std::vector<std::vector<SearchHit>> ours;
  const std::vector<std::pair<std::size_t, PageRange>> cases = {
      {500, {}}, {7, {}}, {500, {5, 60}}, {40, {30, 66}}, {500, {90, 100}}};
  for (const auto& [max_hits, pages] : cases) ours.push_back(search(doc.handle(), "needle", max_hits, pages));
  EXPECT_EQ(ours[0].size(), 29u * 13);  // 13 lines on each page, never the line below it
  EXPECT_EQ(ours[1].size(), 7u);
  // The copy of the bytes the helpers read is one, kept with them.
  EXPECT_LE(document_copies(), 1);

  const velmora_testing::TextHelperProgram none("/nonexistent/velmora-text-worker");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [max_hits, pages] = cases[i];
    EXPECT_TRUE(same_hits(search(doc.handle(), "needle", max_hits, pages), ours[i])) << i;
  }
  // The helpers, and their copy of the bytes, went once there were none to
  // be found.
  expect_no_children();
  EXPECT_EQ(document_copies(), 0);
}

TEST(TextWorkers, PagesReadTogetherAreEachPageReadAlone) {
  OpenPdf doc(many_pages(96));
  const std::vector<std::vector<char32_t>> alone = page_by_page(doc.handle(), 96);
  const auto expect_pages = [&](PageRange pages, std::uint32_t first, std::uint32_t count) {
    auto together = engine().pages_chars_on_page(doc.handle(), pages);
    ASSERT_TRUE(together) << error_text(together);
    EXPECT_TRUE(std::ranges::equal(*together, std::span(alone).subspan(first, count)))
        << pages.first << "+" << pages.count;
  };
  for (int round = 0; round < 2; ++round) {
    // With the helpers, then with none to be found.
    const velmora_testing::TextHelperProgram program(
        round == 0 ? workers::find_program(velmora_testing::resource_dir())->c_str()
                   : "/nonexistent/velmora-text-worker");
    expect_pages({}, 0, 96);
    // The helpers are kept for the document: the same processes read every
    // stretch asked after the first.
    const std::vector<pid_t> helpers = children();
    EXPECT_EQ(helpers.empty(), round == 1);
    expect_pages({10, 50}, 10, 50);
    expect_pages({90, 100}, 90, 6);
    expect_pages({96, 5}, 96, 0);
    expect_pages({0, 96}, 0, 96);
    EXPECT_EQ(children(), helpers);
  }
  {
    // Ended with the document.
    OpenPdf other(many_pages(96));
    EXPECT_TRUE(engine().pages_chars_on_page(other.handle(), {}));
    EXPECT_FALSE(children().empty());
  }
  EXPECT_TRUE(engine().page_count(doc.handle()));  // answered after the close
  expect_no_children();
  auto unknown = engine().pages_chars_on_page(987654321, {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unknown document handle 987654321");
}

// A long read through a document opened on shared bytes a stretch at a time,
// each closed before the next opens, keeps the same helpers throughout; any
// other request in between ends them.
TEST(TextWorkers, HelpersCarryOverToTheSameBytesOpenedAgain) {
  auto bytes = std::make_shared<const Bytes>(testing::to_bytes(many_pages(96)));
  const std::span<const std::uint8_t> span(*bytes);
  std::vector<pid_t> first;
  for (int stretch = 0; stretch < 3; ++stretch) {
    auto opened = engine().open_shared(bytes, span);
    ASSERT_TRUE(opened) << error_text(opened);
    auto read = engine().pages_chars_on_page(*opened, {static_cast<std::uint32_t>(stretch) * 32, 32});
    ASSERT_TRUE(read && read->size() == 32) << error_text(read);
    if (stretch == 0) first = children();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(children(), first) << stretch;
    engine().close(*opened);
  }
  EXPECT_FALSE(children().empty());
  EXPECT_FALSE(engine().page_sizes(987654321));  // another request
  expect_no_children();
}

// Text comes in its order however its page is turned: PDFium orders it as
// the page shows it, and gave the lines of a page shown running down the
// screen last first, and the words of one shown upside down out of order. So
// in the helpers and in the engine alike; pages whose text shows upright read
// as before, and reading leaves each page turned as it was.
TEST(TextWorkers, TextComesInItsOrderHoweverThePageIsTurned) {
  const std::string lines =
      "BT /F1 12 Tf 100 500 Td (First) Tj 40 0 Td (line) Tj -40 -14 Td (Second line.) Tj 7 Tf 3 Ts (1) Tj "
      "ET";
  const std::string plain = "BT /F1 12 Tf 100 500 Td (First line) Tj 0 -14 Td (Second line.) Tj ET";
  const std::vector<velmora_testing::PageSpec> kinds = {
      {.content = plain, .extra = "/Rotate 90"},
      {.content = "q 0 -1 1 0 0 792 cm " + plain + " Q"},
      {.content = lines},
      {.content = lines, .extra = "/Rotate 90"},
      {.content = lines, .extra = "/Rotate 180"},
      {.content = lines, .extra = "/Rotate 270"},
      {.content = "q 0 -1 1 0 0 792 cm " + lines + " Q"},
      {.content = "q 0 1 -1 0 612 0 cm " + lines + " Q", .extra = "/Rotate 90"},
      {.content = "q -1 0 0 -1 612 792 cm " + lines + " Q BT /F1 12 Tf 100 100 Td (Label) Tj ET",
       .extra = "/Rotate 180"},
      // Upright lines, and more labels (but less text) set turned a quarter.
      {.content = plain +
                  [] {
                    std::string labels;
                    for (int i = 0; i < 12; ++i)
                      labels += fmt::format(" BT /F1 8 Tf 0 1 -1 0 {} 100 Tm (Q) Tj ET", 100 + 20 * i);
                    return labels;
                  }()},
  };
  std::vector<velmora_testing::PageSpec> specs;
  for (int copy = 0; copy < 10; ++copy) specs.insert(specs.end(), kinds.begin(), kinds.end());
  OpenPdf doc(velmora_testing::make_simple_pdf(specs));
  const auto sizes = engine().page_sizes(doc.handle());
  ASSERT_TRUE(sizes) << error_text(sizes);
  // (Where the content itself is turned, PDFium sets the raised mark on a
  // line of its own.)
  const std::u32string read = U"First line\r\nSecond line.";
  auto together = engine().pages_chars_on_page(doc.handle(), {});
  ASSERT_TRUE(together) << error_text(together);
  ASSERT_EQ(together->size(), specs.size());
  for (std::uint32_t p = 0; p < specs.size(); ++p) {
    const std::u32string got((*together)[p].begin(), (*together)[p].end());
    EXPECT_EQ(got.substr(0, read.size()), read) << p;
    auto alone = engine().page_chars(doc.handle(), p);
    ASSERT_TRUE(alone) << error_text(alone);
    EXPECT_EQ(std::u32string(alone->begin(), alone->end()), got) << p;
  }
  const auto after = engine().page_sizes(doc.handle());
  ASSERT_TRUE(after) << error_text(after);
  ASSERT_EQ(after->size(), sizes->size());
  for (std::size_t p = 0; p < after->size(); ++p) {
    EXPECT_EQ((*after)[p].width, (*sizes)[p].width) << p;
    EXPECT_EQ((*after)[p].height, (*sizes)[p].height) << p;
  }
  EXPECT_EQ((*after)[0].width, 792);
}

// A memory file holding `pdf`, closed on destruction.
struct MemoryFile {
  explicit MemoryFile(const std::string& pdf)
      : fd(new int(::memfd_create("test", MFD_CLOEXEC)), [](const int* held) {
          ::close(*held);
          delete held;
        }) {
    EXPECT_EQ(::write(*fd, pdf.data(), pdf.size()), static_cast<ssize_t>(pdf.size()));
  }
  std::shared_ptr<const int> fd;
};

TEST(TextWorkers, HelpersHandEveryPageOverInOrderOrHandBackWhatTheyFailed) {
  const std::string pdf = many_pages(40);
  OpenPdf doc(pdf);
  const std::vector<std::vector<char32_t>> own = page_by_page(doc.handle(), 40);
  MemoryFile file(pdf);
  workers::Job job{*workers::find_program(velmora_testing::resource_dir()), velmora_testing::resource_dir(),
                   file.fd, workers::Request{.first = 2, .count = 37}, 4};
  std::vector<std::uint32_t> order;
  auto outcome = workers::read_pages(job, [&](workers::PageRead&& read) {
    order.push_back(read.page);
    EXPECT_TRUE(read.status == workers::PageStatus::Read && read.chars == own[read.page]) << read.page;
    return true;
  });
  EXPECT_EQ(outcome.next, 39u);
  EXPECT_FALSE(outcome.stopped);
  ASSERT_EQ(order.size(), 37u);
  for (std::uint32_t i = 0; i < 37; ++i) EXPECT_EQ(order[i], i + 2);

  // Stopped by the taker on the fifth page: no helper runs on.
  order.clear();
  outcome = workers::read_pages(job, [&](workers::PageRead&& read) {
    order.push_back(read.page);
    return order.size() < 5;
  });
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.next, 7u);
  expect_no_children();

  // Helpers that fail, each way: nothing they said is believed, and their
  // pages come back to the caller.
  job.program = VELMORA_BROKEN_TEXT_WORKER;
  for (const char* mode : {"exit", "crash", "garbage", "wrong-page", "bad-match", "bad-area", "bad-finder",
                           "finders-mismatch", "truncated", "early-end"}) {
    ::setenv("VELMORA_BROKEN_WORKER", mode, 1);
    order.clear();
    outcome = workers::read_pages(job, [&](workers::PageRead&& read) {
      order.push_back(read.page);
      return true;
    });
    EXPECT_EQ(outcome.next, 2u) << mode;
    EXPECT_TRUE(order.empty()) << mode;
    expect_no_children();
  }
  ::unsetenv("VELMORA_BROKEN_WORKER");
}

// The password of an encrypted document reaches the helpers (on their
// socket, never on their command line).
TEST(TextWorkers, HelpersOpenAnEncryptedDocumentWithItsPassword) {
  ASSERT_TRUE(velmora_testing::installed({"qpdf"}));
  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "plain.pdf", many_pages(48));
  const auto encrypted =
      velmora_testing::run_program({"qpdf", "--encrypt", "secret", "owner", "256", "--",
                                    (dir / "plain.pdf").string(), (dir / "locked.pdf").string()});
  ASSERT_EQ(encrypted.exit_code, 0) << encrypted.err;
  const std::string locked = velmora_testing::read_file(dir / "locked.pdf");

  MemoryFile file(locked);
  workers::Job job{*workers::find_program(velmora_testing::resource_dir()), velmora_testing::resource_dir(),
                   file.fd, workers::Request{.first = 0, .count = 48, .password = "secret"}, 3};
  std::uint32_t taken = 0;
  const auto count = [&](workers::PageRead&&) { return ++taken > 0; };
  EXPECT_EQ(workers::read_pages(job, count).next, 48u);
  EXPECT_EQ(taken, 48u);
  job.request.password.reset();
  EXPECT_EQ(workers::read_pages(job, count).next, 0u);

  auto opened = engine().open_bytes_with_password(testing::to_bytes(locked), "secret");
  ASSERT_TRUE(opened) << error_text(opened);
  const std::vector<SearchHit> helped = search(*opened, "needle", 500);
  EXPECT_EQ(helped.size(), 14u * 13);
  {
    const velmora_testing::TextHelperProgram none("/nonexistent/velmora-text-worker");
    EXPECT_TRUE(same_hits(search(*opened, "needle", 500), helped));
  }
  engine().close(*opened);
  expect_no_children();
}

TEST(TextWorkers, ASearchWhoseHelpersFailAnswersAsTheEngineAlone) {
  OpenPdf doc(many_pages(64));
  std::vector<SearchHit> alone;
  {
    const velmora_testing::TextHelperProgram none("/nonexistent/velmora-text-worker");
    alone = search(doc.handle(), "needle", 500);
  }
  ASSERT_EQ(alone.size(), 20u * 13);
  for (const char* mode : {"exit", "crash", "garbage", "wrong-page", "truncated", "early-end"}) {
    const velmora_testing::TextHelperProgram broken(VELMORA_BROKEN_TEXT_WORKER, mode);
    EXPECT_TRUE(same_hits(search(doc.handle(), "needle", 500), alone)) << mode;
    expect_no_children();
  }
}

// A helper that answers nothing is ended at its deadline, and its pages are
// read here: the search answers as the engine alone does, rather than never.
TEST(TextWorkers, ASilentHelperIsEndedAtItsDeadlineAndItsPagesReadHere) {
  const std::string pdf = many_pages(32);
  OpenPdf doc(pdf);
  std::vector<SearchHit> alone;
  {
    const velmora_testing::TextHelperProgram none("/nonexistent/velmora-text-worker");
    alone = search(doc.handle(), "needle", 500);
  }
  ASSERT_EQ(alone.size(), 10u * 13);  // every third page but the tenth
  {
    const velmora_testing::TextHelperProgram silent(VELMORA_BROKEN_TEXT_WORKER, "silent");
    EXPECT_TRUE(same_hits(search(doc.handle(), "needle", 500), alone));
    expect_no_children();
  }

  // Silent after reading its request, or without reading a request larger
  // than the socket holds: given a short time, each is ended and its pages
  // come back to the caller.
  MemoryFile file(pdf);
  workers::Job job{
      VELMORA_BROKEN_TEXT_WORKER,
      velmora_testing::resource_dir(),
      file.fd,
      workers::Request{.first = 0, .count = 32, .search = true, .query = std::string(workers::kMaxText, 'q')},
      2,
      workers::Allowance{std::chrono::milliseconds(200), std::chrono::milliseconds(10)}};
  for (const char* mode : {"silent", "silent-unread"}) {
    ::setenv("VELMORA_BROKEN_WORKER", mode, 1);
    const auto outcome = workers::read_pages(job, [&](workers::PageRead&&) { return true; });
    EXPECT_EQ(outcome.next, 0u) << mode;
    expect_no_children();
  }
  ::unsetenv("VELMORA_BROKEN_WORKER");
}

// The helpers end with the program that started them, however it ends.
TEST(TextWorkers, NoHelperOutlivesItsOwner) {
  const std::string pdf = many_pages(64);
  const pid_t owner = ::fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    // Waits on four silent helpers for as long as they are given.
    ::setenv("VELMORA_BROKEN_WORKER", "silent", 1);
    MemoryFile file(pdf);
    const workers::Job job{VELMORA_BROKEN_TEXT_WORKER, velmora_testing::resource_dir(), file.fd,
                           workers::Request{.first = 0, .count = 64}, 4};
    workers::read_pages(job, [](workers::PageRead&&) { return true; });
    ::_exit(0);
  }
  const auto children = [&] {
    std::vector<pid_t> pids;
    std::istringstream listed(
        velmora_testing::read_file(fmt::format("/proc/{}/task/{}/children", owner, owner)));
    for (pid_t pid; listed >> pid;) pids.push_back(pid);
    return pids;
  };
  std::vector<pid_t> helpers;
  for (int tries = 0; tries < 200 && helpers.size() < 4; ++tries) {
    ::usleep(50'000);
    helpers = children();
  }
  ::kill(owner, SIGKILL);
  ASSERT_EQ(::waitpid(owner, nullptr, 0), owner);
  ASSERT_EQ(helpers.size(), 4u);
  // Gone, or ended and not yet reaped by whoever took them over.
  const auto ended = [](pid_t pid) {
    std::error_code ec;
    const auto stat = fmt::format("/proc/{}/stat", pid);
    if (!std::filesystem::exists(stat, ec)) return true;
    const std::string text = velmora_testing::read_file(stat);
    const auto state = text.rfind(')');
    return state != std::string::npos && text.size() > state + 2 && text[state + 2] == 'Z';
  };
  for (const pid_t helper : helpers) {
    bool gone = false;
    for (int tries = 0; tries < 100 && !(gone = ended(helper)); ++tries) ::usleep(50'000);
    EXPECT_TRUE(gone) << helper;
    if (!gone) ::kill(helper, SIGKILL);
  }
}

// A scan's finders cross to the helper whole; a request past the limits is
// refused, not read.
TEST(TextWorkers, AScanRequestCarriesItsFindersWithinTheLimits) {
  const auto decode = [](const workers::Request& request) {
    const std::string bytes = workers::encode_request(request);
    return workers::decode_request(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  };
  const workers::Request scan{
      .first = 3,
      .count = 40,
      .keep_off_page = true,
      .scan = ScanFinders{{velmora_patterns::Pattern::Email, velmora_patterns::Pattern::Iban},
                          {"secret", "Ünïcode term"},
                          true,
                          false}};
  const auto read = decode(scan);
  ASSERT_TRUE(read && read->scan);
  EXPECT_TRUE(read->keep_off_page);
  EXPECT_FALSE(read->search);
  EXPECT_EQ(read->scan->patterns, scan.scan->patterns);
  EXPECT_EQ(read->scan->terms, scan.scan->terms);
  EXPECT_TRUE(read->scan->match_case);
  EXPECT_FALSE(read->scan->whole_word);
  EXPECT_EQ(workers::encode_request(*read), workers::encode_request(scan));

  const std::vector<std::pair<const char*, ScanFinders>> refused = {
      {"too many terms", {{}, std::vector<std::string>(workers::kMaxTerms + 1, "t"), false, false}},
      {"terms too long together",
       {{},
        {std::string(workers::kMaxText / 2 + 1, 'a'), std::string(workers::kMaxText / 2, 'b')},
        false,
        false}},
      {"unknown pattern",
       {{static_cast<velmora_patterns::Pattern>(workers::kPatternKinds)}, {}, false, false}},
      {"too many patterns",
       {std::vector<velmora_patterns::Pattern>(workers::kPatternKinds + 1), {}, false, false}},
  };
  for (const auto& [why, finders] : refused) {
    workers::Request request = scan;
    request.scan = finders;
    EXPECT_FALSE(decode(request)) << why;
  }
  // The longest request the limits allow is read whole.
  workers::Request longest = scan;
  longest.query = std::string(workers::kMaxText, 'q');
  longest.password = std::string(workers::kMaxText, 'p');
  longest.scan->terms =
      std::vector<std::string>(workers::kMaxTerms, std::string(workers::kMaxText / workers::kMaxTerms, 't'));
  longest.scan->patterns.resize(workers::kPatternKinds);
  EXPECT_LE(workers::encode_request(longest).size(), workers::kMaxRequestBytes);
  EXPECT_TRUE(decode(longest));
}

// The areas asked about cross to the helper in page order and on the
// request's pages; anything else is refused.
TEST(TextWorkers, AnAreaRequestCarriesItsAreasInPageOrder) {
  const auto decode = [](const workers::Request& request) {
    const std::string bytes = workers::encode_request(request);
    return workers::decode_request(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  };
  const workers::Request asked{.first = 3,
                               .count = 40,
                               .keep_off_page = true,
                               .areas = {{3, {0, 0, 10, 10}}, {3, {5, 5, 20, 20}}, {42, {-1, -2, 3.5f, 4}}}};
  const auto read = decode(asked);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->areas.size(), 3u);
  EXPECT_EQ(read->areas[2].page, 42u);
  EXPECT_EQ(read->areas[2].rect, (Quad{-1, -2, 3.5f, 4}));
  EXPECT_EQ(workers::encode_request(*read), workers::encode_request(asked));

  const std::vector<std::pair<const char*, std::vector<PageArea>>> refused = {
      {"out of page order", {{5, {}}, {4, {}}}},
      {"before the first page", {{2, {}}}},
      {"past the last page", {{43, {}}}},
      {"too many", std::vector<PageArea>(workers::kMaxAreas + 1, PageArea{3, {}})},
  };
  for (const auto& [why, areas] : refused) {
    workers::Request request = asked;
    request.areas = areas;
    EXPECT_FALSE(decode(request)) << why;
  }
  workers::Request most = asked;
  most.areas.assign(workers::kMaxAreas, PageArea{10, {1, 2, 3, 4}});
  most.query = std::string(workers::kMaxText, 'q');
  most.password = std::string(workers::kMaxText, 'p');
  EXPECT_LE(workers::encode_request(most).size(), workers::kMaxRequestBytes);
  EXPECT_TRUE(decode(most));
}

// Which areas show text: through helpers, the engine alone and failing
// helpers answer alike, in the order asked, text off the page included.
TEST(TextWorkers, AreasShowingTextAnswerAlikeWithHelpersOrWithout) {
  OpenPdf doc(many_pages(64));
  std::vector<PageArea> areas;
  for (std::uint32_t page = 64; page-- > 0;) {
    areas.push_back({page, {30, 700, 300, 770}});    // the first lines (none on an empty page)
    areas.push_back({page, {400, 10, 600, 30}});     // nothing there
    areas.push_back({page, {30, -230, 300, -170}});  // the line below the page
  }
  areas.push_back({5, {30, 700, 300, 770}});  // asked twice
  auto helped = engine().areas_showing_text(doc.handle(), areas);
  ASSERT_TRUE(helped) << error_text(helped);
  for (std::size_t i = 0; i + 1 < areas.size(); ++i)
    EXPECT_EQ((*helped)[i], i % 3 != 1 && areas[i].page % 10 != 9) << areas[i].page << " " << i % 3;
  EXPECT_TRUE(helped->back());
  {
    const velmora_testing::TextHelperProgram none("/nonexistent/velmora-text-worker");
    auto alone = engine().areas_showing_text(doc.handle(), areas);
    ASSERT_TRUE(alone) << error_text(alone);
    EXPECT_EQ(*alone, *helped);
  }
  for (const char* mode : {"exit", "crash", "garbage", "wrong-page", "bad-area", "truncated", "early-end"}) {
    const velmora_testing::TextHelperProgram broken(VELMORA_BROKEN_TEXT_WORKER, mode);
    auto again = engine().areas_showing_text(doc.handle(), areas);
    ASSERT_TRUE(again) << mode << error_text(again);
    EXPECT_EQ(*again, *helped) << mode;
    expect_no_children();
  }
  // Areas on a few pages far apart: each helper takes a share of those pages.
  std::vector<PageArea> scattered;
  for (std::uint32_t page = 0; page < 48; ++page) scattered.push_back({page, {30, 700, 300, 770}});
  scattered.push_back({63, {30, -230, 300, -170}});
  auto few = engine().areas_showing_text(doc.handle(), scattered);
  ASSERT_TRUE(few) << error_text(few);
  {
    const velmora_testing::TextHelperProgram none("/nonexistent/velmora-text-worker");
    auto alone = engine().areas_showing_text(doc.handle(), scattered);
    ASSERT_TRUE(alone) << error_text(alone);
    EXPECT_EQ(*alone, *few);
  }
  EXPECT_EQ(std::ranges::count(*few, true), 48 - 4 + 1);  // every tenth page is empty

  areas.push_back({64, {0, 0, 10, 10}});
  auto past = engine().areas_showing_text(doc.handle(), areas);
  ASSERT_FALSE(past);
  EXPECT_NE(error_text(past).find("64"), std::string::npos) << error_text(past);
}

// An annotation's appearance over an area shows there, its Rect read as
// PDFium reads it; one without an appearance draws nothing.
TEST(TextWorkers, AreasShowTheAnnotationsDrawnOverThem) {
  velmora_testing::PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 7 0 R 8 0 R] >>");
  b.add("<< /Type /Annot /Subtype /FreeText /Rect 5 0 R /DA (/Helv 12 Tf) /AP << /N 6 0 R >> >>");
  b.add("[100 500 300 520]");
  b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20]", "0 0 200 20 re f");
  b.add("<< /Type /Annot /Subtype /Text /Rect [100 300 300 320] >>");
  b.add(
      "<< /Type /Annot /Subtype /FreeText /Rect [100 400 300 420 0] /DA (/Helv 12 Tf) /AP << /N 6 0 R >> >>");
  b.set_root(1);
  OpenPdf doc(b.build());
  const std::vector<PageArea> areas = {
      {0, {150, 505, 160, 515}}, {0, {150, 305, 160, 315}}, {0, {0, 0, 50, 50}}, {0, {150, 405, 160, 415}}};
  auto shown = engine().areas_showing_text(doc.handle(), areas);
  ASSERT_TRUE(shown) << error_text(shown);
  // PDFium places no annotation whose Rect has five numbers.
  EXPECT_EQ(*shown, (std::vector<bool>{true, false, false, false}));
}

}  // namespace
}  // namespace velmora_engine
