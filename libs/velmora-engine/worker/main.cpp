// velmora-text-worker: reads the text of a stretch of a document's pages for
// the engine, which starts it (see text_workers.hpp). Its only argument is
// the folder of the PDFium library, empty for the system's library search.

#include <filesystem>
#include <optional>

#include "text_workers.hpp"

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> folder;
  if (argc > 1 && argv[1][0] != '\0') folder = argv[1];
  return velmora_engine::workers::serve(folder);
}
