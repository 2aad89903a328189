#include "pdfium_binding.hpp"

#include <dlfcn.h>
#include <fmt/format.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <mutex>

namespace velmora_engine::pdfium {
namespace {

std::mutex g_bind_mutex;
bool g_bind_done = false;
PdfiumApi g_api;
std::atomic<const PdfiumApi*> g_bound{nullptr};

// A page's text takes PDFium tens of megabytes in many small blocks, freed
// when the page closes. By default the C library hands the freed top of the
// heap back at once and faults it in again for the next page, which costs
// more than reading the text; kept (up to a bound), the next page reuses it.
// Setting the trim threshold also fixes the size from which blocks are mapped
// on their own (and unmapped when freed) at its smallest, 128 KiB, where a
// page's larger buffers would fault in afresh every time: such blocks come
// from the heap too.
void keep_freed_heap_for_pages() {
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  ::mallopt(M_TOP_PAD, 16 << 20);
#endif
}

std::string last_dl_error(std::string_view fallback) {
  const char* text = dlerror();
  return text ? std::string(text) : std::string(fallback);
}

}  // namespace

const char* library_file_name() {
#if defined(__APPLE__)
  return "libpdfium.dylib";
#elif defined(_WIN32)
  return "pdfium.dll";
#else
  return "libpdfium.so";
#endif
}

std::expected<const PdfiumApi*, std::string> bind(const std::optional<std::filesystem::path>& folder) {
  std::lock_guard lock(g_bind_mutex);
  if (g_bind_done) return std::unexpected(std::string("PDFium is already bound in this process"));

  const std::string file =
      folder ? (*folder / library_file_name()).string() : std::string(library_file_name());
  // Kept local so PDFium's symbols never stand in for another library's.
  void* library = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!library) return std::unexpected(last_dl_error(fmt::format("cannot load {}", file)));

  PdfiumApi api;
  std::string missing;
#define VELMORA_PDFIUM_LOOKUP(name, ret, args)          \
  if (missing.empty()) {                                \
    void* symbol = dlsym(library, #name);               \
    if (symbol) {                                       \
      api.name = reinterpret_cast<ret(*) args>(symbol); \
    } else {                                            \
      missing = #name;                                  \
    }                                                   \
  }
  VELMORA_PDFIUM_FUNCTIONS(VELMORA_PDFIUM_LOOKUP)
#undef VELMORA_PDFIUM_LOOKUP
  if (!missing.empty()) {
    dlclose(library);
    return std::unexpected(fmt::format("{} has no function {}", file, missing));
  }

  // The library stays loaded for the life of the process.
  g_api = api;
  g_bind_done = true;
  keep_freed_heap_for_pages();
  LibraryConfig config{};
  config.version = 2;
  g_api.FPDF_InitLibraryWithConfig(&config);
  g_bound.store(&g_api, std::memory_order_release);
  return &g_api;
}

const PdfiumApi* bound_api() { return g_bound.load(std::memory_order_acquire); }

}  // namespace velmora_engine::pdfium
