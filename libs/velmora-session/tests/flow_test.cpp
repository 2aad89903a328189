/*
 * Drives the flow module from JSON text: each text is parsed, handed to read_flow, and the outcome
 * is checked as a filled Flow, as the exact text of the first error, or as the issue list
 * validate_flow returns. Reading and validation are kept apart, so a flow that cannot run, such as
 * one with no steps, still reads without error and is only reported by validation. The last test
 * needs no flow at all and checks how output names are built from a pattern and a stem, then made
 * unique against names already in use. The tests share no state beyond the small helpers in the
 * unnamed namespace.
 */
#include <gtest/gtest.h>

#include <set>

#include <velmora_testing/testing.hpp>
#include "velmora_session/flow.hpp"

using namespace velmora_session::flow;
using velmora_json::Json;

namespace {

// Hands back read_flow's own Result unopened, so the refusal cases can look at its error while
// read_ok takes its value.
velmora_json::Result<Flow> read(std::string_view text) {
  auto json = velmora_json::parse(text);
  return read_flow(velmora_testing::present(json, text));
}

Flow read_ok(std::string_view text) {
  auto flow = read(text);
  // The streamed part is evaluated only when the expectation fails, so error() is not called on a
  // successful result. The failure is not fatal: the caller goes on with an empty Flow.
  EXPECT_TRUE(flow) << text << ": " << flow.error().text;
  return flow ? *flow : Flow{};
}

// The issues of a flow as (step, code) pairs; step -1 for none.
std::vector<std::pair<int, int>> issues_of(std::string_view steps) {
  std::vector<std::pair<int, int>> out;
  // Doubled braces are literal braces to fmt, so "[]" becomes {"steps":[]}. Callers pass just the
  // step array, and the expected numbers are indexes into it.
  for (const FlowIssue& issue : validate_flow(read_ok(fmt::format(R"({{"steps":{}}})", steps))))
    out.emplace_back(issue.step ? static_cast<int>(*issue.step) : -1, issue.code);
  return out;
}

}  // namespace

TEST(FlowReading, ReadsEveryKindWithItsDefaults) {
  // The steps stand in the order of the kind enumerators, which the loop below relies on; a new
  // step must go at the position of its kind. The protect and merge entries also carry keys their
  // kinds have no use for, even one with a wrongly typed value, and must still be read.
  const Flow flow = read_ok(R"({"id":"x","name":"Share","steps":[
      {"op":"rotate","degrees":90},
      {"op":"compress"},
      {"op":"redact","categories":["email","term","email"],"terms":["a"]},
      {"op":"numberPages","fontSize":12},
      {"op":"setProperties","title":"","author":null},
      {"op":"flatten","formFields":false},
      {"op":"removeMarkup"},
      {"op":"watermark","text":"  "},
      {"op":"protect","password":"ignored"},
      {"op":"merge","degrees":"x","extra":1},
      {"op":"exportMarkdown"},
      {"op":"exportText"}]})");
  EXPECT_EQ(flow.name, "Share");
  // Fatal, because the checks below index up to step 9 and would run past the end of a shorter
  // list.
  ASSERT_EQ(flow.steps.size(), 12u);
  for (std::size_t i = 0; i < flow.steps.size(); ++i)
    EXPECT_EQ(static_cast<std::size_t>(flow.steps[i].kind()), i);
  EXPECT_EQ(flow.output.pattern, "{name}-processed.pdf");
  EXPECT_EQ(flow.output.on_conflict, OnConflict::KeepBoth);

  // std::get throws if the step holds another alternative, so each of these lines also checks
  // which settings type was read.
  const auto& rotate = std::get<FlowStep::Rotate>(flow.steps[0].settings);
  EXPECT_EQ(rotate.pages, PageSet::All);
  EXPECT_EQ(rotate.degrees, 90);
  EXPECT_EQ(std::get<FlowStep::Compress>(flow.steps[1].settings).level,
            velmora_session::compress::CompressPreset::Lossless);
  const auto& redact = std::get<FlowStep::Redact>(flow.steps[2].settings);
  EXPECT_EQ(redact.categories.size(), 3u);  // order and repetitions kept
  EXPECT_EQ(redact.fill, RedactFill::White);
  const auto& numbers = std::get<NumberPagesStep>(flow.steps[3].settings);
  EXPECT_EQ(numbers.font_size, 12.0f);
  EXPECT_EQ(numbers.start_at, 1u);
  EXPECT_EQ(numbers.anchor, "bottomCenter");
  EXPECT_EQ(numbers.font, "helvetica");
  EXPECT_EQ(numbers.margin, 36.0f);
  const auto& properties = std::get<FlowStep::SetProperties>(flow.steps[4].settings);
  // An empty title is a value and stays distinct from none: "" gives an engaged optional, while
  // the null author and the absent subject both give an empty one.
  EXPECT_EQ(properties.title, std::optional<std::string>(""));
  EXPECT_FALSE(properties.author);
  EXPECT_FALSE(properties.subject);
  const auto& flatten = std::get<FlowStep::Flatten>(flow.steps[5].settings);
  EXPECT_TRUE(flatten.annotations);
  EXPECT_FALSE(flatten.form_fields);
  const auto& watermark = std::get<WatermarkStep>(flow.steps[7].settings);
  // Blank text is kept as written here; refusing it is left to validation, which reports it with
  // code 5.
  EXPECT_EQ(watermark.text, "  ");
  EXPECT_EQ(watermark.location, "full");
  EXPECT_EQ(watermark.orientation_deg, 45);
  EXPECT_EQ(watermark.opacity, 0.25f);

  EXPECT_EQ(label(flow.steps[2]), "Find & redact");
  EXPECT_EQ(label(flow.steps[9]), "Merge into one");
  EXPECT_EQ(read_ok(R"({"steps":[],"output":{}})").output.pattern, "{name}-processed.pdf");
  const Flow overwrite = read_ok(R"({"steps":[],"output":{"pattern":" ","onConflict":"overwrite"}})");
  // The blank pattern is stored untouched. The default takes its place only when a name is built,
  // as the "   " case of the output name test shows.
  EXPECT_EQ(overwrite.output.pattern, " ");
  EXPECT_EQ(overwrite.output.on_conflict, OnConflict::Overwrite);
}

TEST(FlowReading, RefusesWithTheReasonOfTheFirstProblem) {
  // Null is not the same as absent: "name":null is refused, though other cases read well with no
  // name at all. The wording also separates a wrong type from a value out of range: 90.5 is an
  // invalid type for i32, while 70000 is an invalid value for u16, whose largest is 65535.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"name":"x"})", "missing field `steps`"},
      {R"([])", "invalid type: sequence, expected struct Flow"},
      {R"({"steps":[],"name":null})", "invalid type: null, expected a string"},
      {R"({"steps":[],"output":null})", "invalid type: null, expected struct OutputSettings"},
      {R"({"steps":{}})", "invalid type: map, expected a sequence"},
      {R"({"steps":[{"degrees":90}]})", "missing field `op`"},
      {R"({"steps":[{"op":5}]})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"steps":["rotate"]})",
       R"(invalid type: string "rotate", expected internally tagged enum FlowStep)"},
      {R"({"steps":[{"op":"Rotate","degrees":90}]})",
       "unknown variant `Rotate`, expected one of `rotate`, `compress`, `redact`, `numberPages`, "
       "`setProperties`, "
       "`flatten`, `removeMarkup`, `watermark`, `protect`, `merge`, `exportMarkdown`, `exportText`"},
      {R"({"steps":[{"op":"rotate"}]})", "missing field `degrees`"},
      {R"({"steps":[{"op":"rotate","degrees":90.5}]})", "invalid type: floating point `90.5`, expected i32"},
      {R"({"steps":[{"op":"rotate","degrees":90,"pages":"first"}]})",
       "unknown variant `first`, expected one of `all`, `odd`, `even`"},
      {R"({"steps":[{"op":"rotate","degrees":90,"pages":7}]})",
       "invalid type: integer `7`, expected string or map"},
      {R"({"steps":[{"op":"rotate","degrees":90,"pages":{"all":null,"odd":null}}]})",
       "invalid value: map, expected map with a single key"},
      {R"({"steps":[{"op":"redact","fill":"red"}]})", "unknown variant `red`, expected `white` or `black`"},
      {R"({"steps":[],"output":{"onConflict":"replace"}})",
       "unknown variant `replace`, expected `keepBoth` or `overwrite`"},
      {R"({"steps":[{"op":"watermark"}]})", "missing field `text`"},
      {R"({"steps":[{"op":"watermark","text":"x","orientationDeg":-45}]})",
       "invalid value: integer `-45`, expected u16"},
      {R"({"steps":[{"op":"watermark","text":"x","orientationDeg":70000}]})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"steps":[{"op":"numberPages","startAt":-1}]})", "invalid value: integer `-1`, expected u64"},
      {R"({"steps":[{"op":"setProperties","title":3}]})", "invalid type: integer `3`, expected a string"},
      {R"({"steps":[{"op":"flatten","annotations":null}]})", "invalid type: null, expected a boolean"},
      // Keys are read in ascending byte order: "degrees" comes before "pages".
      {R"({"steps":[{"op":"rotate","pages":"x","degrees":"y"}]})",
       R"(invalid type: string "y", expected i32)"},
  };
  for (const auto& [text, expected] : cases) {
    auto flow = read(text);
    // Must be fatal, since the next line reads error(), which has a meaning only for a failed
    // result.
    ASSERT_FALSE(flow) << text;
    EXPECT_EQ(flow.error().text, expected) << text;
  }
  // The enumeration's one-key object form names its value.
  const Flow odd = read_ok(R"({"steps":[{"op":"rotate","degrees":90,"pages":{"odd":null}}]})");
  EXPECT_EQ(std::get<FlowStep::Rotate>(odd.steps[0].settings).pages, PageSet::Odd);
}

TEST(FlowValidation, ListsWhatMakesAFlowUnrunnable) {
  using Issues = std::vector<std::pair<int, int>>;
  // An empty flow has no step to blame, so its one issue carries no index and shows as -1 with
  // code 0.
  EXPECT_EQ(issues_of("[]"), (Issues{{-1, 0}}));
  EXPECT_EQ(validate_flow(read_ok(R"({"steps":[]})"))[0].message, "A flow needs at least one step.");
  // Both steps behind the text export get code 1, and one step can collect several issues: step 3
  // is also turned by 45 degrees, which adds code 6. Issues come in step order, then in ascending
  // code.
  EXPECT_EQ(issues_of(R"([{"op":"rotate","degrees":90},{"op":"exportText"},{"op":"compress"},
                         {"op":"rotate","degrees":45}])"),
            (Issues{{2, 1}, {3, 1}, {3, 6}}));
  // The merge at 2 stands behind both a protect and an export, yet is reported once, with the code
  // for protect.
  EXPECT_EQ(issues_of(R"([{"op":"protect"},{"op":"exportMarkdown"},{"op":"merge"}])"),
            (Issues{{1, 2}, {2, 2}}));
  EXPECT_EQ(issues_of(R"([{"op":"merge"},{"op":"merge"},{"op":"merge"}])"), (Issues{{1, 3}, {2, 3}}));
  // A merge that already has an issue still counts as the first one: step 2 gets code 3 because of
  // step 1, besides code 1 for following the export.
  EXPECT_EQ(issues_of(R"([{"op":"exportText"},{"op":"merge"},{"op":"merge"}])"),
            (Issues{{1, 1}, {2, 1}, {2, 3}}));
  EXPECT_EQ(issues_of(R"([{"op":"merge"},{"op":"exportMarkdown"}])"), Issues{});
  EXPECT_EQ(issues_of(R"([{"op":"compress"},{"op":"protect"}])"), Issues{});
  // Terms that are blank or empty count as no terms, so a redaction by "term" alone has nothing to
  // look for. With "email" beside it, as in the next check, missing terms are no issue.
  EXPECT_EQ(issues_of(R"([{"op":"redact","categories":["term"],"terms":["  ",""]}])"), (Issues{{0, 4}}));
  EXPECT_EQ(issues_of(R"([{"op":"redact","categories":["term","email"]}])"), Issues{});
  EXPECT_EQ(issues_of(R"([{"op":"redact","terms":["x"]}])"), Issues{});
  // In a raw string the escapes reach the JSON parser, which turns them into a tab and a no-break
  // space; both count as blank.
  EXPECT_EQ(issues_of(R"([{"op":"watermark","text":"\t\u00a0"}])"), (Issues{{0, 5}}));
  EXPECT_EQ(issues_of(R"([{"op":"watermark","text":" a ","orientationDeg":30}])"), Issues{});
  EXPECT_EQ(
      issues_of(R"([{"op":"rotate","degrees":-90},{"op":"rotate","degrees":0},{"op":"rotate","degrees":360},
                         {"op":"rotate","degrees":270}])"),
      (Issues{{0, 6}, {1, 6}, {2, 6}}));

  EXPECT_FALSE(is_merge_flow(read_ok(R"({"steps":[]})")));
  EXPECT_TRUE(is_merge_flow(read_ok(R"({"steps":[{"op":"compress"},{"op":"merge"}]})")));
  // These questions look at the steps alone and do not ask for a valid flow: the redact here
  // stands behind an export, which validation reports with code 1.
  EXPECT_TRUE(writes_summary(read_ok(R"({"steps":[{"op":"exportText"},{"op":"redact"}]})")));
  EXPECT_FALSE(writes_summary(read_ok(R"({"steps":[{"op":"merge"}]})")));
}

TEST(FlowOutputNames, StemsPatternsAndFreeNames) {
  // Both slash and backslash end a folder, whatever the platform. Only the last extension goes, so
  // "archive.tar.gz" gives "archive.tar", and a leading dot, a trailing dot or an ending with a
  // space in it is not taken for an extension.
  const std::pair<std::string_view, std::string_view> stems[] = {
      {"reports/Q3.pdf", "Q3"},
      {R"(C:\scans\old.tiff)", "old"},
      {"archive.tar.gz", "archive.tar"},
      {".profile", ".profile"},
      {"notes.", "notes."},
      {"memo.final version", "memo.final version"},
      {"", ""},
  };
  for (const auto& [path, expected] : stems) EXPECT_EQ(stem(path), expected) << path;

  struct Case {
    std::string_view pattern, stem;
    OutputKind kind;
    std::string_view expected;
  };
  // A known ending is dropped once, in any case, before the kind's own is added: "{name}.pdf.txt"
  // gives "a.pdf.txt", then "a.pdf", then "a.pdf.pdf". A pattern of dots alone falls back to the
  // stem, and an empty stem to "output". The stem is put in once, so a stem that reads "{name}" is
  // not expanded again.
  const Case names[] = {
      {"   ", "invoice", OutputKind::Pdf, "invoice-processed.pdf"},
      {"{name}.PDF", "a", OutputKind::Pdf, "a.pdf"},
      {"{name}-processed.pdf", "a", OutputKind::Markdown, "a-processed.md"},
      {"{name}-processed.pdf", "a", OutputKind::Text, "a-processed.txt"},
      {"{name}.pdf.txt", "a", OutputKind::Pdf, "a.pdf.pdf"},
      {"a:b/c", "x", OutputKind::Pdf, "a-b-c.pdf"},
      {"{name}", "tab\there", OutputKind::Pdf, "tab-here.pdf"},
      {"...", " my stem ", OutputKind::Pdf, " my stem .pdf"},
      {"...", "", OutputKind::Pdf, "output.pdf"},
      {".pdf", "x", OutputKind::Pdf, "pdf.pdf"},
      {"{name}{name}", "ab", OutputKind::Pdf, "abab.pdf"},
      {"{name}", "{name}", OutputKind::Pdf, "{name}.pdf"},
      {"Ünïcödé {name}", "é", OutputKind::Pdf, "Ünïcödé é.pdf"},
  };
  for (const Case& c : names) EXPECT_EQ(output_file_name(c.pattern, c.stem, c.kind), c.expected) << c.pattern;

  // Despite its name, the predicate answers true for a name that is free. The set is moved into
  // the closure, so it lives as long as the predicate does.
  auto taken = [](std::set<std::string> names) {
    return [names = std::move(names)](std::string_view name) { return !names.contains(std::string(name)); };
  };
  EXPECT_EQ(keep_both_name("a.pdf", taken({"b.pdf"})), "a.pdf");
  // Numbering starts at 2 and goes on to the first free name: "a.pdf" and "a (2).pdf" are in use,
  // so the result is "a (3).pdf".
  EXPECT_EQ(keep_both_name("a.pdf", taken({"a.pdf", "a (2).pdf"})), "a (3).pdf");
  EXPECT_EQ(keep_both_name(".hidden", taken({".hidden"})), ".hidden (2)");
  // The split differs from stem() here: the trailing dot counts as an empty extension, so the
  // number goes before it.
  EXPECT_EQ(keep_both_name("notes.", taken({"notes."})), "notes (2).");
  // A name with several dots is split at its last one.
  EXPECT_EQ(keep_both_name("Q3.report.pdf", taken({"Q3.report.pdf"})), "Q3.report (2).pdf");
}
