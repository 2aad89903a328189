#pragma once
// A session holding one open document whose handle follows every commit,
// undo and redo; the timed loops of opening, undoing and redoing; and the
// process's resident memory, for the session benchmarks.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <velmora_engine/engine_handle.hpp>
#include <velmora_session/pages.hpp>
#include <velmora_session/session.hpp>

namespace velmora_bench {

struct OpenedSession {
  velmora_session::SessionState session;
  std::uint64_t handle = 0;

  OpenedSession(std::shared_ptr<velmora_engine::EngineHandle> engine, const std::filesystem::path& source)
      : session(std::move(engine)) {
    auto opened = velmora_session::open_document_with_password_impl(session, source, std::nullopt);
    if (!opened) throw std::runtime_error(opened.error().message());
    handle = opened->handle;
  }

  // Turns the first page a quarter turn: one commit.
  void rotate() {
    auto committed = velmora_session::pages::rotate_pages_impl(session, handle, {0}, 90);
    if (!committed) throw std::runtime_error(committed.error().message());
    handle = committed->handle;
  }
  void undo() { handle = velmora_session::undo_impl(session, handle).value().handle; }
  void redo() { handle = velmora_session::redo_impl(session, handle).value().handle; }
};

// Opens `source` in a fresh session each iteration; closing it is not timed.
inline void time_opens(benchmark::State& st, const std::shared_ptr<velmora_engine::EngineHandle>& engine,
                       const std::filesystem::path& source) {
  for (auto _ : st) {
    velmora_session::SessionState session(engine);
    auto opened = velmora_session::open_document_with_password_impl(session, source, std::nullopt);
    if (!opened) {
      st.SkipWithError(opened.error().message().c_str());
      return;
    }
    st.PauseTiming();
    session.close_all();
    st.ResumeTiming();
  }
}

// The undo (or the redo) of one rotation of `source`, timed alone while the
// other step puts the state back.
inline void time_history_steps(benchmark::State& st,
                               const std::shared_ptr<velmora_engine::EngineHandle>& engine,
                               const std::filesystem::path& source, bool undo) {
  OpenedSession s(engine, source);
  s.rotate();
  for (auto _ : st) {
    if (undo) {
      s.undo();
      st.PauseTiming();
      s.redo();
      st.ResumeTiming();
    } else {
      st.PauseTiming();
      s.undo();
      st.ResumeTiming();
      s.redo();
    }
  }
}

// The process's resident memory in bytes.
inline double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

}  // namespace velmora_bench
