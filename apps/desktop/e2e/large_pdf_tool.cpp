// Writes the 2,000-page large document (the benchmarks' own, generated once
// per machine) to the path given, for the end-to-end tests of long commands.

#include <cstdio>
#include <exception>

#include <velmora_testing/testing.hpp>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.pdf\n", argv[0]);
    return 2;
  }
  try {
    velmora_testing::write_file(argv[1], velmora_testing::large_pdf_2000().bytes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
