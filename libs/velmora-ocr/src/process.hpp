#pragma once
// Starting a program with an argument vector (never a shell), its standard
// input empty, its standard output and error read together so that neither
// pipe can fill up and stall it, within a time limit.

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace velmora_ocr::detail {

struct Finished {
  int status = -1;  // the exit status; -1 when it ended by a signal or was stopped
  bool timed_out = false;
  std::string out;
  std::string err;
};

/// Runs argv[0] (looked up through PATH when it holds no slash) in our
/// environment, with each "NAME=value" of `settings` added or put in place of
/// the variable of that name. The error is the system's text when the program
/// could not be started.
std::expected<Finished, std::string> run(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds limit,
                                         const std::vector<std::string>& settings = {});

}  // namespace velmora_ocr::detail
