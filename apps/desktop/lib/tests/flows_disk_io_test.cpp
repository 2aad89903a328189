// Where a flow run's outputs land on disk: never over one of the run's own
// inputs, under whatever name the input is reached, and never over another
// output of the same run.

#include <gtest/gtest.h>

#include <atomic>

#include <velmora_testing/testing.hpp>

#include "velmora_desktop_lib/flows.hpp"

namespace velmora_desktop_lib::flows {
namespace {

namespace fs = std::filesystem;
using velmora_session::flow::OnConflict;

// Both tests build real files in temporary folders, hand DiskIo the run's input paths, an output
// folder and a conflict rule, then call write_output and compare the returned path or error with
// the bytes on disk. The first test varies the path by which one input is reached, the second
// sends three outputs through one DiskIo. bytes_of copies nothing: the span borrows the text, so
// the string behind it must outlive the write_output call.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(FlowDiskIo, NeverWritesOverAnInputUnderAnyOfItsNames) {
  velmora_testing::TempDir dir;
  const fs::path out = dir / "out";
  fs::create_directories(out / "sub");
  fs::create_directories(dir / "in");
  const fs::path original = out / "report.pdf";
  velmora_testing::write_file(original, "input");
  // A hard link has no target to resolve: its path stays different from the original's, so only
  // the identity of the file on disk shows that the two are one.
  fs::create_hard_link(original, dir / "in" / "hard.pdf");
  fs::create_symlink(original, dir / "in" / "soft.pdf");
  fs::create_directory_symlink(out, dir / "in" / "folder");

  const std::string inputs_by_name[] = {
      original.string(),
      (dir / "in" / "hard.pdf").string(),
      (dir / "in" / "soft.pdf").string(),
      (dir / "in" / "folder" / "report.pdf").string(),
      (out / "sub" / ".." / "report.pdf").string(),
  };
  const std::atomic<bool> cancel{false};
  for (const OnConflict rule : {OnConflict::Overwrite, OnConflict::KeepBoth}) {
    for (const std::string& input : inputs_by_name) {
      SCOPED_TRACE(input);
      // The first input does not exist on disk, and the one under test comes second, so the check
      // has to cope with a missing input and go on to the next.
      const std::vector<std::string> inputs = {(dir / "in" / "other.pdf").string(), input};
      DiskIo io(inputs, out, {}, cancel, rule);
      auto written = io.write_output("report.pdf", bytes_of("output"));
      if (rule == OnConflict::KeepBoth) {
        // Under keep-both the input's name is simply taken.
        ASSERT_TRUE(written.has_value()) << written.error();
        EXPECT_EQ(*written, (out / "report (2).pdf").string());
        // Frees "report (2).pdf" again; otherwise the next spelling of the input would find that
        // name taken as well.
        fs::remove(*written);
      } else {
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(),
                  "report.pdf is one of the files being processed; choose another folder or name pattern");
      }
      EXPECT_EQ(velmora_testing::read_file(original), "input");
    }
  }
}

TEST(FlowDiskIo, OutputsOfOneRunNeverReplaceEachOther) {
  velmora_testing::TempDir dir;
  velmora_testing::write_file(dir / "old.pdf", "from before");
  // These inputs lie outside the output folder, so a "(2)" below comes from a clash between
  // outputs or with the older file.
  const std::vector<std::string> inputs = {(dir / "a" / "same.pdf").string(),
                                           (dir / "b" / "same.pdf").string()};
  const std::atomic<bool> cancel{false};
  struct Case {
    OnConflict rule;
    std::vector<std::string> proposed;
    std::vector<std::string> expected;
    std::string old_after;
  };
  // Under Overwrite the second "same.pdf" still becomes "same (2).pdf", because the first came
  // from this run, while "old.pdf" predates the run and is replaced by the third output, "3".
  const Case cases[] = {
      {OnConflict::Overwrite,
       {"same.pdf", "same.pdf", "old.pdf"},
       {"same.pdf", "same (2).pdf", "old.pdf"},
       "3"},
      {OnConflict::KeepBoth,
       {"same.pdf", "same.pdf", "old.pdf"},
       {"same.pdf", "same (2).pdf", "old (2).pdf"},
       "from before"},
  };
  for (const Case& c : cases) {
    velmora_testing::TempDir run;
    fs::copy_file(dir / "old.pdf", run / "old.pdf");
    // One DiskIo serves all three writes, which is what makes them outputs of one run.
    DiskIo io(inputs, run.path(), {}, cancel, c.rule);
    for (std::size_t i = 0; i < c.proposed.size(); ++i) {
      const std::string content = std::to_string(i + 1);
      auto written = io.write_output(c.proposed[i], bytes_of(content));
      ASSERT_TRUE(written.has_value()) << written.error();
      EXPECT_EQ(*written, (run / c.expected[i]).string());
      EXPECT_EQ(velmora_testing::read_file(*written), content);
    }
    EXPECT_EQ(velmora_testing::read_file(run / "old.pdf"), c.old_after);
    EXPECT_EQ(velmora_testing::read_file(run / "same.pdf"), "1");
  }
}

}  // namespace
}  // namespace velmora_desktop_lib::flows
