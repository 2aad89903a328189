// Opening, looking up, describing and closing documents.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include <velmora_metadata/properties.hpp>

#include "engine_rewrite.hpp"
#include "velmora_crypt/encrypt.hpp"
#include "velmora_session/atomic_file.hpp"
#include "velmora_session/convert.hpp"
#include "velmora_session/fd.hpp"
#include "velmora_session/session.hpp"
#include "velmora_session/working_folder.hpp"
#include "velmora_utf/utf.hpp"

namespace velmora_session {
namespace {

using WriteResult = std::expected<void, std::error_code>;

// Below this many bytes a working copy is written once its bytes are all at
// hand: the copy then takes less time than handing it to a thread and waiting
// for that thread to be scheduled.
constexpr std::uintmax_t kCopyAlongsideFrom = std::uintmax_t{1} << 20;

// Writes a new working copy on its own thread while its bytes are still being
// read: it is told the bytes read so far as they grow and writes what it has
// not written yet, so the copy ends soon after the last read. Without a thread
// of its own it writes them all when it is finished.
class WorkingCopyWriter {
 public:
  WorkingCopyWriter(std::filesystem::path path, bool own_thread) : path_(std::move(path)) {
    if (own_thread) thread_ = std::thread([this] { run(); });
  }
  ~WorkingCopyWriter() { finish(std::nullopt); }
  WorkingCopyWriter(const WorkingCopyWriter&) = delete;
  WorkingCopyWriter& operator=(const WorkingCopyWriter&) = delete;

  // `bytes` begins with every view offered before.
  void offer(const Snapshot& bytes) {
    {
      std::lock_guard lock(mutex_);
      latest_ = bytes;
    }
    wake_.notify_one();
  }

  // Waits for the copy to end with `last`; without it the copy is abandoned
  // and removed. Answers whether the file now holds exactly `last`.
  WriteResult finish(std::optional<Snapshot> last) {
    {
      std::lock_guard lock(mutex_);
      if (done_) return result_;
      if (last) latest_ = std::move(*last);
      abandoned_ = !last;
      done_ = true;
    }
    if (thread_.joinable()) {
      wake_.notify_one();
      thread_.join();
    } else if (last) {
      run();
    } else {
      result_ = std::unexpected(std::make_error_code(std::errc::operation_canceled));
    }
    return result_;
  }

 private:
  void run() {
    detail::Fd fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    std::error_code ec = fd.get() < 0 ? detail::last_error() : std::error_code{};
    std::size_t written = 0;
    for (;;) {
      Snapshot bytes;
      bool done = false;
      {
        std::unique_lock lock(mutex_);
        // After a failed write only the end is waited for.
        wake_.wait(lock, [&] { return done_ || (!ec && latest_.size() > written); });
        bytes = latest_;
        done = done_ && !abandoned_;
        if (done_ && (abandoned_ || ec)) break;
      }
      if (!ec && bytes.size() > written) {
        ec = detail::write_all(fd.get(), bytes.span().subspan(written));
        written = bytes.size();
      }
      if (done) {
        // A view shorter than what is written is not the copy of it.
        if (!ec && bytes.size() != written) ec = std::make_error_code(std::errc::invalid_argument);
        break;
      }
    }
    const bool created = fd.get() >= 0;
    if (created) {
      std::error_code close_ec = fd.close();
      if (!ec) ec = close_ec;
    }
    std::lock_guard lock(mutex_);
    if (abandoned_ || ec) {
      if (created) ::unlink(path_.c_str());
      result_ = std::unexpected(ec ? ec : std::make_error_code(std::errc::operation_canceled));
    } else {
      result_ = {};
    }
  }

  std::filesystem::path path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  Snapshot latest_;
  bool done_ = false;
  bool abandoned_ = false;
  WriteResult result_;
  std::thread thread_;  // last, so that it starts with everything above in place
};

// Undoes the visible effects of an open that failed part-way.
struct OpenCleanup {
  velmora_engine::Engine& engine;
  std::filesystem::path working_path;
  bool working_written = false;
  std::optional<Handle> handle;
  bool armed = true;
  // The working copy's write while the bytes are read and parsed; waited for
  // before anything is undone.
  std::unique_ptr<WorkingCopyWriter> writing;

  // Starts a new working copy whose bytes come through `offer`, written on
  // another thread when they are `expected_size` or more.
  WorkingCopyWriter& start_write(std::uintmax_t expected_size) {
    writing = std::make_unique<WorkingCopyWriter>(working_path, expected_size >= kCopyAlongsideFrom);
    return *writing;
  }
  // Writes `bytes` as the new working copy.
  void start_write(const Snapshot& bytes) { start_write(bytes.size()).offer(bytes); }
  // Waits for the write started last, which ends with `bytes`.
  WriteResult finish_write(const Snapshot& bytes) {
    WriteResult done = writing->finish(bytes);
    writing.reset();
    working_written = done.has_value();
    return done;
  }

  ~OpenCleanup() {
    writing.reset();  // abandons and removes an unfinished copy
    if (!armed) return;
    if (handle) engine.close(*handle);
    if (working_written) ::unlink(working_path.c_str());
  }
};

// A page box as the engine reads it: four numbers, normalised, with an area.
std::optional<velmora_doc::Box> plain_box(const velmora_doc::Document& doc, const pdfobj::Object& entry) {
  auto box = doc.number_array(entry);
  if (!box) return std::nullopt;
  const velmora_doc::Box b{std::min(box->x0, box->x1), std::min(box->y0, box->y1), std::max(box->x0, box->x1),
                           std::max(box->y0, box->y1)};
  if (!(b.x1 > b.x0 && b.y1 > b.y0)) return std::nullopt;
  return b;
}

// The size the engine gives each page (the crop box within the media box,
// turned by the page's rotation), read from the model's page tree: asking the
// engine makes it parse every page of the document on each answer. Pages the
// model and the engine might read differently (a malformed or empty box, an odd
// rotation, a user unit, a page list of another length) leave the answer to the
// engine.
std::optional<std::vector<PageSize>> page_sizes_from_model(const velmora_doc::Document& doc) {
  constexpr velmora_doc::Box kLetter{0, 0, 612, 792};
  std::vector<PageSize> sizes;
  bool readable = true;
  doc.visit_pages([&](velmora_doc::ObjectId, const pdfobj::Dictionary& dict,
                      const velmora_doc::Document::InheritedEntries& inherited) {
    if (!readable) return;
    readable = false;
    if (dict.get("UserUnit") != nullptr) return;
    velmora_doc::Box visible = kLetter;
    if (const pdfobj::Object* media = inherited("MediaBox")) {
      auto box = plain_box(doc, *media);
      if (!box) return;
      visible = *box;
    }
    if (const pdfobj::Object* crop_entry = inherited("CropBox")) {
      auto crop = plain_box(doc, *crop_entry);
      if (!crop) return;
      visible = {std::max(visible.x0, crop->x0), std::max(visible.y0, crop->y0),
                 std::min(visible.x1, crop->x1), std::min(visible.y1, crop->y1)};
      if (!(visible.x1 > visible.x0 && visible.y1 > visible.y0)) return;
    }
    std::int64_t quarter_turns = 0;
    if (const pdfobj::Object* rotate = inherited("Rotate")) {
      if (!rotate->is_int() || rotate->as_int() % 90 != 0) return;
      quarter_turns = rotate->as_int() / 90 % 4;
    }
    const float width = visible.x1 - visible.x0;
    const float height = visible.y1 - visible.y0;
    if (quarter_turns % 2 == 0) {
      sizes.push_back({width, height});
    } else {
      sizes.push_back({height, width});
    }
    readable = true;
  });
  if (!readable) return std::nullopt;
  return sizes;
}

}  // namespace

namespace detail {

// Whether the engine should get a rewrite of what the model read instead of
// the file's own bytes. The engine reads cross-reference data and repairs
// damaged files on its own, with no allowance of its own: a small file whose
// sections declare millions of entries for a handful of objects costs it
// seconds and gigabytes. Where the model's reader had to rebuild the file, or
// the declared entries are far more than the objects (beyond the million a
// large sound file may have), the engine reads the model's full rewrite.
bool engine_reads_rewrite(const pdfobj::Graph& graph) {
  constexpr std::uint64_t kPlainEntries = 1'000'000;
  constexpr std::uint64_t kEntriesPerObject = 4;
  if (graph.repaired()) return true;
  const std::uint64_t declared = graph.declared_xref_entries();
  return declared > kPlainEntries && declared / kEntriesPerObject > graph.size();
}

}  // namespace detail

SessionState::SessionState(std::shared_ptr<velmora_engine::Engine> engine,
                           std::unique_ptr<WorkingStore> store)
    : engine_(std::move(engine)), store_(std::move(store)) {}

SessionState::~SessionState() { close_all(); }

void SessionState::close_all() {
  DocTable closing;
  {
    auto table = docs.lock();
    closing.swap(*table);
  }
  for (auto& [handle, doc] : closing) {
    engine_->close(handle);
    if (doc.working_path != doc.user_path) store_->remove(doc.working_path);
    history.lock()->erase(doc.working_path);
  }
}

SessionResult<OpenDoc*> resolve_doc(DocTable& docs, Handle handle) {
  auto it = docs.find(handle);
  if (it == docs.end()) return std::unexpected(SessionError::unknown_handle(handle));
  return &it->second;
}

SessionResult<std::pair<Handle, OpenDoc>> OpenDoc::open_with_working_copy_password(
    const std::filesystem::path& user_path, velmora_engine::Engine& engine,
    const std::optional<std::string>& password) {
  const std::uint64_t id = NEXT_WORKING_ID.fetch_add(1);
  auto folder = working_folder();
  if (!folder) return std::unexpected(folder.error());
  const std::filesystem::path working_path =
      *folder / working_copy_name(user_path, static_cast<std::uint64_t>(::getpid()), id);

  // A plain file becomes its working copy byte for byte, so its earlier
  // revisions stay; that copy is written while the bytes are read and parsed,
  // as each takes about as long as copying the file.
  OpenCleanup cleanup{engine, working_path};
  // The size is a hint only (the file may change while it is read); what is
  // not a regular file is copied alongside.
  std::error_code size_error;
  const std::uintmax_t size_hint = std::filesystem::file_size(user_path, size_error);
  WorkingCopyWriter& copying = cleanup.start_write(size_error ? kCopyAlongsideFrom : size_hint);
  auto original = HeldBytes::read_file(user_path, [&](const Snapshot& so_far) { copying.offer(so_far); });
  if (!original) return std::unexpected(SessionError::file_io(user_path, original.error()));

  // Whether the file is encrypted is the parsed trailer's answer.
  auto parsed = velmora_doc::Document::from_shared(original->current());
  const bool encrypted = parsed ? parsed->edited_graph().encryption().has_value()
                                : velmora_crypt::is_encrypted(original->current().span());

  HeldBytes plain;
  std::optional<velmora_crypt::Protection> protection;
  if (encrypted) {
    // The working copy holds the decrypted bytes instead.
    if (cleanup.finish_write(original->current())) {
      ::unlink(working_path.c_str());
      cleanup.working_written = false;
    }
    // A file protected only by an owner password opens with the empty user
    // password, as in every reader; only a file that needs a password asks.
    auto decrypted =
        velmora_crypt::decrypt_document_keeping_protection(original->current().span(), password.value_or(""));
    if (!decrypted) {
      if (!password && decrypted.error().kind == velmora_crypt::CryptError::WrongPassword) {
        return std::unexpected(SessionError::password_required());
      }
      return std::unexpected(to_session_error(decrypted.error()));
    }
    plain = HeldBytes::copy_of(decrypted->bytes);
    protection = std::move(decrypted->protection);
    parsed = velmora_doc::Document::from_shared(plain.current());
  } else {
    // A password given for a plain file is ignored.
    plain = std::move(*original);
  }

  // What the reader refused for a limit (too many objects, entries or
  // decoded bytes) the engine, which has no such limits, does not get either.
  if (!parsed && parsed.error().kind == velmora_doc::DocErrorKind::Load &&
      parsed.error().cause.kind == pdfobj::ErrorKind::Limit) {
    return std::unexpected(to_session_error(parsed.error()));
  }
  // The engine decodes the whole metadata stream when it opens a file: a
  // decompression bomb there is refused before it gets the chance.
  if (parsed) {
    if (auto fits = velmora_metadata::check_packet_size(*parsed); !fits)
      return std::unexpected(doc_error(fits.error()));
  }

  // A damaged or amplified file: the working copy, the engine and the model
  // all take the model's sound rewrite of it.
  bool rewritten = false;
  if (parsed && detail::engine_reads_rewrite(parsed->edited_graph())) {
    auto rewrite = parsed->save_full();
    if (!rewrite) return std::unexpected(to_session_error(rewrite.error()));
    if (!encrypted && cleanup.finish_write(plain.current())) {
      ::unlink(working_path.c_str());
      cleanup.working_written = false;
    }
    plain = HeldBytes::copy_of(rewrite->span());
    parsed = velmora_doc::Document::from_shared(plain.current());
    rewritten = true;
  }

  const Snapshot& bytes = plain.current();
  if (encrypted || rewritten) cleanup.start_write(bytes);

  // The engine, the model and the history share the bytes just read.
  auto handle = engine.open_shared(bytes.owner(), bytes.span());
  if (handle) cleanup.handle = *handle;
  if (auto written = cleanup.finish_write(bytes); !written)
    return std::unexpected(SessionError::io(written.error()));
  if (!handle) return std::unexpected(to_session_error(handle.error()));

  if (!parsed) return std::unexpected(to_session_error(parsed.error()));
  cleanup.armed = false;
  return std::pair<Handle, OpenDoc>(*handle, OpenDoc{working_path, user_path, std::move(*parsed),
                                                     std::move(protection), false, 0, std::move(plain)});
}

SessionResult<OpenedDocumentInfo> open_document_with_password_impl(
    SessionState& state, const std::filesystem::path& path, const std::optional<std::string>& password) {
  auto opened = OpenDoc::open_with_working_copy_password(path, state.engine(), password);
  if (!opened) return std::unexpected(opened.error());
  const Handle handle = opened->first;
  const std::filesystem::path working_path = opened->second.working_path;
  opened->second.mark_saved(opened->second.held.current().span());
  {
    auto docs = state.docs.lock();
    docs->insert_or_assign(handle, std::move(opened->second));
  }
  return opened_document(state, working_path, handle);
}

SessionResult<OpenedDocumentInfo> opened_document(SessionState& state,
                                                  const std::filesystem::path& working_path, Handle handle) {
  OpenedDocumentInfo info;
  info.handle = handle;
  std::optional<std::vector<PageSize>> model_sizes;
  {
    auto docs = state.docs.lock();
    if (auto it = docs->find(handle); it != docs->end()) {
      info.file_path = velmora_utf::utf8_lossy(it->second.user_path.native());
      info.is_dirty = it->second.dirty;
      model_sizes = page_sizes_from_model(it->second.doc);
    }
  }
  auto count = state.engine().page_count(handle);
  if (!count) return std::unexpected(to_session_error(count.error()));
  info.page_count = *count;
  if (model_sizes && model_sizes->size() == *count) {
    info.page_sizes = std::move(*model_sizes);
  } else {
    auto sizes = state.engine().page_sizes(handle);
    if (!sizes) return std::unexpected(to_session_error(sizes.error()));
    info.page_sizes = std::move(*sizes);
  }
  {
    auto history = state.history.lock();
    if (auto it = history->find(working_path); it != history->end()) {
      info.can_undo = !it->second.undo.empty();
      info.can_redo = !it->second.redo.empty();
    }
  }
  return info;
}

void close_document_impl(SessionState& state, Handle handle) {
  std::optional<OpenDoc> removed;
  {
    auto docs = state.docs.lock();
    if (auto node = docs->extract(handle)) removed.emplace(std::move(node.mapped()));
  }
  state.engine().close(handle);
  if (!removed) return;
  if (removed->working_path != removed->user_path) state.store().remove(removed->working_path);
  state.history.lock()->erase(removed->working_path);
}

namespace {

std::size_t hash_of(std::span<const std::uint8_t> bytes) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

void OpenDoc::mark_saved(std::span<const std::uint8_t> bytes) {
  saved = SavedBytes{bytes.size(), hash_of(bytes)};
}

bool OpenDoc::holds_saved(std::span<const std::uint8_t> bytes) const {
  return saved && saved->size == bytes.size() && saved->hash == hash_of(bytes);
}

const std::vector<velmora_doc::ObjectId>& OpenDoc::current_page_objects() {
  const Snapshot& bytes = held.current();
  if (!page_objects || page_objects->bytes != bytes.data() || page_objects->size != bytes.size() ||
      page_objects->revision != revision) {
    page_objects = PageObjects{bytes.data(), bytes.size(), revision, doc.page_ids()};
  }
  return page_objects->ids;
}

}  // namespace velmora_session
