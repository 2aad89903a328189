/*
 * Pins down the wording and JSON that a flow run reports, comparing whole strings so that a
 * changed space, plural or key order fails. Step details become sentences through note_text, and
 * StepNote::make pairs such a detail with its step index and finished sentence. Those notes go
 * into a FileResult, which to_json serialises inside progress records and run reports, and which
 * summary_text lays out as plain text beside the flow's step names. The records are built by hand
 * here, so no engine, file or host takes part.
 */
#include <gtest/gtest.h>

#include "velmora_session/flow_records.hpp"

using namespace velmora_session::flow;
using velmora_session::find_redact::RedactionCategory;

// Each row pairs a detail with its full sentence, and between them the rows cover the branches of
// the wording: singular against plural, zero counts, optional tails that vanish when there is
// nothing to say, and a page range that collapses when first and last are the same.
TEST(FlowNotes, SentencesOfEveryKind) {
  // Sizes step up at 1024: 1023 stays in bytes, while 1048575 is one byte short of a megabyte and
  // so prints as 1024 KB. Kilobytes have no decimals and megabytes have one, so 2516582 / 1048576
  // = 2.39999 gives 2.4 MB. On ties, 1536 (1.5 KB) and 2560 (2.5 KB) both print as 2 KB, yet the
  // second still counts as larger because the raw byte counts are compared.
  const std::pair<NoteDetail, std::string_view> cases[] = {
      {note::Rotated{3, 90}, "Rotated 3 pages by 90°"},
      {note::Rotated{1, 90}, "Rotated 1 page by 90°"},
      {note::Rotated{0, -90}, "Rotated 0 pages by -90°"},
      {note::Compressed{2516582, 831488, 5, 150}, "Compressed 2.4 MB → 812 KB; 5 images reduced to 150 dpi"},
      {note::Compressed{40960, 38912, 0, 150}, "Compressed 40 KB → 38 KB"},
      {note::Compressed{1023, 1024, 1, std::nullopt},
       "Compressed 1023 B → 1 KB (larger than the original); 1 image reduced"},
      {note::Compressed{1048575, 1048576, 0, {}}, "Compressed 1024 KB → 1.0 MB (larger than the original)"},
      // To the nearest digit, a tie to the even one.
      {note::Compressed{1536, 2560, 0, {}}, "Compressed 2 KB → 2 KB (larger than the original)"},
      {note::Compressed{1310720, 0, 0, {}}, "Compressed 1.2 MB → 0 B"},
      {note::Redacted{3, {{RedactionCategory::Email, 2}, {RedactionCategory::Phone, 1}}, {1, 4}},
       "Redacted 3 items: 2 email addresses, 1 phone number (pages 1, 4)"},
      {note::Redacted{1, {{RedactionCategory::Iban, 1}}, {4}}, "Redacted 1 item: 1 IBAN (page 4)"},
      {note::NothingToRedact{}, "Nothing to redact was found"},
      {note::PagesWithoutText{{2, 3}}, "No text to search on pages 2, 3 — scanned pages need OCR first"},
      {note::Numbered{12, "7", "18"}, "Numbered 12 pages (7 – 18)"},
      {note::Numbered{1, "0007", "0007"}, "Numbered 1 page (0007)"},
      {note::PropertiesSet{{"title", "author"}}, "Set title, author"},
      {note::PropertiesSet{}, "Properties unchanged"},
      {note::Flattened{1, 2}, "Flattened 1 annotation or field; 2 left interactive"},
      {note::Flattened{4, 0}, "Flattened 4 annotations and fields"},
      {note::MarkupRemoved{1, 2}, "Removed 1 annotation and 2 markup layers"},
      {note::Watermarked{1}, "Watermarked 1 page"},
      {note::Protected{}, "Password-protected"},
      {note::Merged{3, 14, 1}, "Merged 3 files into 14 pages; 1 file left out after failing"},
      {note::Merged{2, 9, 0}, "Merged 2 files into 9 pages"},
      {note::Exported{OutputKind::Text, 1}, "Exported 1 character as plain text"},
      {note::Exported{OutputKind::Markdown, 20}, "Exported 20 characters as Markdown"},
  };
  for (const auto& [detail, expected] : cases) EXPECT_EQ(note_text(detail), expected);
}

// Adjacent raw strings join into one literal, so the expected JSON has no whitespace between its
// parts. The detail and its sentence are both in the record, which lets a reader use either one.
TEST(FlowNotes, RecordsAreCompactJsonWithKeysInOrder) {
  FileResult result;
  result.inputs = {"a.pdf"};
  result.ok = true;
  result.output_name = "a-processed.pdf";
  result.input_size = 100;
  result.output_size = 90;
  result.notes.push_back(StepNote::make(0, note::Redacted{2, {{RedactionCategory::Email, 2}}, {1}}));
  result.notes.push_back(StepNote::make(1, note::Compressed{10, 9, 0, std::nullopt}));
  result.location = "/out/a-processed.pdf";
  EXPECT_EQ(
      velmora_json::dump(to_json(FlowProgress{progress::FileFinished{0, 2, result}})),
      R"J({"kind":"fileFinished","index":0,"total":2,"result":{"inputs":["a.pdf"],"ok":true,"error":null,)J"
      R"J("pendingMerge":false,"outputName":"a-processed.pdf","outputKind":"pdf","inputSize":100,"outputSize":90,)J"
      R"J("notes":[{"step":0,"detail":{"kind":"redacted","total":2,"byCategory":[{"category":"email","count":2}],)J"
      R"J("pages":[1]},"text":"Redacted 2 items: 2 email addresses (page 1)"},)J"
      R"J({"step":1,"detail":{"kind":"compressed","before":10,"after":9,"imagesReduced":0,"dpi":null},)J"
      R"J("text":"Compressed 10 B → 9 B"}],"numberedPages":0,"location":"/out/a-processed.pdf"}})J");

  // Fields left unset still appear: absent optionals as null, sizes as 0, and the output kind as
  // pdf even for a file that failed.
  FileResult failed;
  failed.inputs = {"b.pdf"};
  failed.error = "Could not read b.pdf";
  EXPECT_EQ(
      velmora_json::dump(to_json(FlowRunReport{{failed}, true, std::nullopt})),
      R"J({"results":[{"inputs":["b.pdf"],"ok":false,"error":"Could not read b.pdf","pendingMerge":false,)J"
      R"J("outputName":null,"outputKind":"pdf","inputSize":0,"outputSize":0,"notes":[],"numberedPages":0,)J"
      R"J("location":null}],"cancelled":true,"summaryLocation":null,"summaryError":null})J");
  EXPECT_EQ(velmora_json::dump(to_json(FlowProgress{progress::FileStarted{1, 3, "c.pdf"}})),
            R"J({"kind":"fileStarted","index":1,"total":3,"name":"c.pdf"})J");
  EXPECT_EQ(velmora_json::dump(to_json(FlowProgress{progress::Merging{2}})),
            R"J({"kind":"merging","files":2})J");
  // The same output kind is spelled two ways, "markdown" as the JSON value and "Markdown" in the
  // sentence.
  EXPECT_EQ(
      velmora_json::dump(to_json(StepNote::make(4, note::Exported{OutputKind::Markdown, 3}))),
      R"J({"step":4,"detail":{"kind":"exported","format":"markdown","characters":3},"text":"Exported 3 characters as Markdown"})J");
}

TEST(FlowSummary, TellsTheRunFileByFile) {
  Flow flow;
  flow.name = "Clean up";
  flow.steps.push_back(FlowStep{RedactStep{}});
  flow.steps.push_back(FlowStep{CompressStep{}});
  FileResult a;
  a.inputs = {"a.pdf"};
  a.ok = true;
  a.location = "/out/a-processed.pdf";
  // Exact multiples of 1024 keep rounding out of this test: 92160 / 1024 = 90 and 90112 / 1024 =
  // 88.
  a.notes = {StepNote::make(0, note::Redacted{2, {{RedactionCategory::Email, 2}}, {1}}),
             StepNote::make(1, note::Compressed{92160, 90112, 0, {}})};
  // Leaving ok at its default makes this a failure, so the summary prints the error in place of a
  // location and has no step lines below it.
  FileResult b;
  b.inputs = {"b.pdf"};
  b.error =
      "Find & redact: more than 2000 matches — too many to remove unreviewed; open this file and use "
      "Find & redact";
  EXPECT_EQ(
      summary_text(flow, {a, b}, true),
      "Flow: Clean up\n"
      "Steps: Find & redact → Compress\n"
      "Outputs: 1 written, 1 failed (stopped before the end)\n"
      "\n"
      "a.pdf → /out/a-processed.pdf\n"
      "  Find & redact: Redacted 2 items: 2 email addresses (page 1)\n"
      "  Compress: Compressed 90 KB → 88 KB\n"
      "\n"
      "b.pdf — failed: Find & redact: more than 2000 matches — too many to remove unreviewed; open this file "
      "and use Find & redact\n");

  // Pending parts of a merge are listed but not counted; a note's step is named by its own index.
  Flow merge;
  // A name of nothing but spaces counts as no name and is shown as "Untitled flow".
  merge.name = "   ";
  merge.steps = {FlowStep{RedactStep{}}, FlowStep{FlowStep::Merge{}}, FlowStep{CompressStep{}}};
  FileResult part;
  part.inputs = {"x.pdf"};
  part.ok = true;
  part.pending_merge = true;
  FileResult merged;
  merged.inputs = {"x.pdf", "y.pdf"};
  merged.ok = true;
  merged.output_name = "merged.pdf";
  // Indexes 1 and 2 find the merge and compress steps, although these are the first two notes of
  // the result. Index 7 lies past the three steps and falls back to the plain label "Step". With
  // no location set, the heading shows the output name instead.
  merged.notes = {StepNote::make(1, note::Merged{2, 5, 0}), StepNote::make(2, note::Compressed{10, 9, 0, {}}),
                  StepNote::make(7, note::Protected{})};
  EXPECT_EQ(summary_text(merge, {part, merged}, false),
            "Flow: Untitled flow\n"
            "Steps: Find & redact → Merge into one → Compress\n"
            "Outputs: 1 written, 0 failed\n"
            "\n"
            "x.pdf — into the merge\n"
            "\n"
            "x.pdf + y.pdf → merged.pdf\n"
            "  Merge into one: Merged 2 files into 5 pages\n"
            "  Compress: Compressed 10 B → 9 B\n"
            "  Step: Password-protected\n");
}
