// velmora-embed: packs a folder (the built front end) into the embedded file
// table that the program links in.
//
//   velmora-embed [--quality N] [--cache DIR] OUTPUT FOLDER
//
// Every regular file below FOLDER becomes one entry keyed by its path with a
// leading "/". Compression is the slow part of a build, so each compressed
// file is kept in the cache folder under the SHA-256 of its bytes and reused
// while the file does not change.
#include <velmora_shell/embedded_files.hpp>

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using velmora_shell::PackedFile;

namespace {

// A run's settings, filled in by read_options. The default quality of 11 is also the highest it
// accepts. With no cache folder set, compress does the full work for each file.
struct Options {
  int quality = 11;
  std::optional<fs::path> cache;
  fs::path output;
  fs::path folder;
};

// Gives nullopt unless exactly two positional arguments remain and the quality lies in 0 to 11;
// main answers that with the usage text. Flags may stand before, between or after the positional
// arguments.
std::optional<Options> read_options(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A flag in last place has no value to take, so it fails this test and ends in the "--"
    // branch, which refuses it.
    if (arg == "--quality" && i + 1 < argc) {
      options.quality = std::atoi(argv[++i]);
    } else if (arg == "--cache" && i + 1 < argc) {
      options.cache = argv[++i];
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2 || options.quality < 0 || options.quality > 11) return std::nullopt;
  options.output = positional[0];
  options.folder = positional[1];
  return options;
}

// An empty file is a success with an empty vector; nullopt means that the file could not be opened
// or read. compress relies on this to tell a cache miss from a hit.
std::optional<std::vector<std::uint8_t>> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Writes beside the target and then renames, so a reader of the path finds the earlier file or the
// new one, not a half-written one. The process id keeps two runs off each other's temporary file.
bool write_bytes_atomically(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  const fs::path temp = path.string() + ".tmp-" + std::to_string(::getpid());
  {
    // The inner block closes the stream, and so flushes it, before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // High half first: the byte 0xa7 becomes "a7", and the 32-byte digest 64 characters.
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

// Compresses one file, through the cache when there is one.
std::optional<std::vector<std::uint8_t>> compress(const std::vector<std::uint8_t>& bytes,
                                                  const Options& options) {
  fs::path cached;
  if (options.cache) {
    // The quality is part of the name because the same bytes pack differently at another setting.
    // The path is not, so a renamed file still hits.
    cached = *options.cache / (sha256_hex(bytes) + "-q" + std::to_string(options.quality) + ".br");
    if (auto hit = read_bytes(cached)) return hit;
  }
  auto packed = velmora_shell::brotli_compress(bytes, options.quality);
  if (!packed) return std::nullopt;
  if (options.cache) write_bytes_atomically(cached, *packed);  // a failed cache write only costs time
  return std::move(*packed);
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = read_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: velmora-embed [--quality 0-11] [--cache DIR] OUTPUT FOLDER\n");
    return 2;
  }
  std::error_code ec;
  if (!fs::is_directory(options->folder, ec)) {
    std::fprintf(stderr, "velmora-embed: %s is not a folder\n", options->folder.c_str());
    return 1;
  }
  if (options->cache) fs::create_directories(*options->cache, ec);

  std::vector<fs::path> sources;
  for (const auto& entry : fs::recursive_directory_iterator(options->folder, ec)) {
    if (entry.is_regular_file()) sources.push_back(entry.path());
  }
  if (ec) {
    std::fprintf(stderr, "velmora-embed: cannot list %s: %s\n", options->folder.c_str(),
                 ec.message().c_str());
    return 1;
  }
  // Largest first, so the long compressions do not end up last on one thread.
  std::sort(sources.begin(), sources.end(), [](const fs::path& a, const fs::path& b) {
    std::error_code e;
    return fs::file_size(a, e) > fs::file_size(b, e);
  });

  // Sized up front so that each worker fills its own slot without a lock, and entries keep the
  // order of sources whichever thread finishes first.
  std::vector<PackedFile> packed(sources.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex report;
  auto work = [&] {
    // The atomic counter hands out each index once. With 3 files, the claim that gets 3 ends its
    // worker. After a failure, the others finish the file in hand and stop.
    for (std::size_t i = next++; i < sources.size() && !failed; i = next++) {
      const auto bytes = read_bytes(sources[i]);
      const auto compressed = bytes ? compress(*bytes, *options) : std::nullopt;
      if (!compressed) {
        std::lock_guard lock(report);
        std::fprintf(stderr, "velmora-embed: cannot pack %s\n", sources[i].c_str());
        failed = true;
        return;
      }
      // For the folder dist, dist/assets/app.js gets the key "/assets/app.js". The last value is
      // the size before compression.
      packed[i] = PackedFile{"/" + fs::relative(sources[i], options->folder).generic_string(),
                             std::move(*compressed), bytes->size()};
    }
  };
  // hardware_concurrency may return 0, which becomes one thread; 32 becomes 16.
  const unsigned threads = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  // Past these joins, packed and failed can be read without a lock.
  for (auto& thread : pool) thread.join();
  if (failed) return 1;

  auto table = velmora_shell::write_table(std::move(packed));
  if (!table) {
    std::fprintf(stderr, "velmora-embed: %s\n", table.error().message().c_str());
    return 1;
  }
  // Written last, so a failure in listing, packing or building the table leaves an earlier output
  // untouched.
  if (!write_bytes_atomically(options->output, *table)) {
    std::fprintf(stderr, "velmora-embed: cannot write %s\n", options->output.c_str());
    return 1;
  }
  return 0;
}
