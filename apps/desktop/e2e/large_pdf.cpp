// Writes the benchmarks' large document to a file, for the end-to-end tests
// and the whole-process benchmarks:
//   velmora_e2e_large_pdf PATH [PAGES [MEDIABOX]]   (2,000 pages unless told)
// A MEDIABOX such as "0 -3300 612 792" is tall enough to hold every line.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <velmora_testing/testing.hpp>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s PATH [PAGES [MEDIABOX]]\n", argv[0]);
    return 2;
  }
  const int pages = argc >= 3 ? std::atoi(argv[2]) : 2000;
  if (pages < 1) {
    std::fprintf(stderr, "PAGES must be a positive number\n");
    return 2;
  }
  try {
    velmora_testing::write_file(argv[1], argc == 4 ? velmora_testing::make_large_pdf(pages, argv[3])
                                                   : velmora_testing::make_large_pdf(pages));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot write %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
