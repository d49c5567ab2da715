// zthost check on the real plug-in and on the fault plug-ins
// (fault_plugin.cpp): each fault is reported by the right check, naming the
// operation, with exit status 1, while every other check still runs; the
// real plug-in passes them all. Also render's refusal of out-of-bound
// answers, and the exit status 2 cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "test_support.h"

namespace {

using namespace zthost_test;

#if defined(_WIN32)
const char* const kExtension = ".dll";
#else
const char* const kExtension = ".so";
#endif

const char* const kAllChecks[] = {"exports",          "query-interface", "reference-count", "update-period",
                                  "bytes-per-update", "texts",           "draw-input",      "draw-states",
                                  "draw-area",        "threads",         "load-unload",     "cost"};

// zthost.exe's standard streams end their lines in CR LF.
std::string WithoutCr(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

std::string Plugin(const std::string& base) { return ProgramDirectory() + base + kExtension; }

struct Table {
  std::map<std::string, std::string> results;   // check -> pass, FAIL or skip
  std::map<std::string, std::string> findings;  // check -> its finding lines
};

// The table's rows start with the check's name; its findings follow,
// indented.
Table ReadTable(const std::string& out) {
  Table table;
  std::istringstream in(out);
  std::string current;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 4, "    ") == 0) {
      table.findings[current] += line.substr(4) + "\n";
      continue;
    }
    std::istringstream words(line);
    std::string name;
    words >> name;
    for (const char* check : kAllChecks)
      if (name == check) {
        current = name;
        // The result is the first word after the operations that is one.
        std::string word;
        while (words >> word)
          if (word == "pass" || word == "FAIL" || word == "skip") {
            table.results[name] = word;
            break;
          }
      }
  }
  return table;
}

ProgramResult Check(const std::string& plugin, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"check", plugin, "--quick", "--seed", "7"};
  args.insert(args.end(), more.begin(), more.end());
  return RunZthost(args);
}

TEST(ZthostCheck, OurPluginPassesEveryCheck) {
  const std::string json = ScratchDirectory("check") + "ztgraph.json";
  ProgramResult run = Check(Plugin("ztgraph"), {"--json", json});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  const Table table = ReadTable(run.out);
  for (const char* check : kAllChecks) {
    SCOPED_TRACE(check);
    ASSERT_EQ(table.results.count(check), 1u) << run.out;
    EXPECT_EQ(table.results.at(check), "pass") << table.findings.count(check);
  }
  EXPECT_NE(run.out.find("all 12 checks passed"), std::string::npos) << run.out;
  const nlohmann::json written = nlohmann::json::parse(ReadFile(json));
  EXPECT_EQ(written["passed"], true);
  ASSERT_EQ(written["checks"].size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(written["checks"][i]["name"], kAllChecks[i]);
    EXPECT_EQ(written["checks"][i]["result"], "pass");
  }
}

// A plug-in's texts in a code page (fault_plugin.cpp's Windows-1252 ones)
// reach the JSON file as valid UTF-8, decoded as that code page, and the
// table shows the same characters, its escape sequence written out. The
// parser refuses a string that is not UTF-8.
TEST(ZthostCheck, CodePageTextsAreValidJsonAndShownTheSameInTheTable) {
#if defined(_WIN32)
  // zthost.exe reads them in the system's code page; the texts are 1252's.
  if (GetACP() != 1252) GTEST_SKIP() << "the system's code page is " << GetACP() << ", not 1252";
#endif
  const std::string path = ScratchDirectory("check") + "code-page.json";
  ProgramResult run = Check(Plugin("zthost_fault_code_page_texts"), {"--only", "texts", "--json", path});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string name = "Fr\u00e9quences \u2013 \u00c3\u00a9t\u00e9";
  const std::string menu = "\u201eGr\u00fcn\u201c \u20ac \x1b[2J";
  nlohmann::json written;
  ASSERT_NO_THROW(written = nlohmann::json::parse(ReadFile(path))) << ReadFile(path);
  ASSERT_EQ(written["checks"].size(), 1u);
  const nlohmann::json& figures = written["checks"][0]["figures"];
  ASSERT_EQ(figures.size(), 2u) << figures.dump();
  EXPECT_EQ(figures[0], "GetDisplayName \"" + name + "\"");
  EXPECT_EQ(figures[1], "GetMenuText \"" + menu + "\"");
  const std::string row =
      "GetDisplayName \"" + name + "\"; GetMenuText \"\u201eGr\u00fcn\u201c \u20ac \\u001b[2J\"";
  EXPECT_NE(WithoutCr(run.out).find(row + "\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "an escape reached the table";

  // info shows the texts as the table does.
  ProgramResult info = RunZthost({"info", "--plugin", Plugin("zthost_fault_code_page_texts")});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  const std::string out = WithoutCr(info.out);
  EXPECT_NE(out.find("display name      " + name + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("menu text         \u201eGr\u00fcn\u201c \u20ac \\u001b[2J\n"), std::string::npos)
      << out;
  EXPECT_EQ(info.out.find('\x1b'), std::string::npos) << "an escape reached the terminal";
}

TEST(ZthostCheck, EachFaultIsFoundByItsCheckNamingTheOperation) {
  // Under Wine every check's process costs the prefix's one server a lot,
  // so there only the crash runs every check; the rest run their own.
#if defined(_WIN32)
  constexpr bool kEveryCheck = false;
#else
  constexpr bool kEveryCheck = true;
#endif
  const struct {
    const char* plugin;
    const char* check;
    const char* finding;  // the start of the finding's line
    bool everyCheck;      // all twelve, to show that the others run on
    bool hangs;           // in Draw: the later checks that draw stop before it
  } cases[] = {
      {"zthost_fault_text_overrun", "texts", "GetDisplayName: expected no byte written past the size given",
       kEveryCheck, false},
      {"zthost_fault_leak_per_load", "load-unload", "load/unload: expected nothing left behind", kEveryCheck,
       false},
      {"zthost_fault_crash_on_zero_bytes", "draw-input", "Draw: expected no crash", true, false},
      {"zthost_fault_foreign_interface", "query-interface",
       "QueryInterface: expected E_NOINTERFACE and null stored for a foreign interface", kEveryCheck, false},
      {"zthost_fault_hang_on_odd_bytes", "draw-input", "Draw: expected a return within the time limit",
       kEveryCheck, true},
      // Draw hangs amid the reference-count check's cycles: named as Draw,
      // and one wait is all the run makes.
      {"zthost_fault_hang_after_draws", "reference-count", "Draw: expected a return within the time limit",
       true, true},
      {"zthost_fault_no_free_on_release", "reference-count",
       "Release: expected the last Release frees the analyzer's memory", kEveryCheck, false},
      {"zthost_fault_draw_fails", "draw-input", "Draw: expected S_OK", kEveryCheck, false},
      {"zthost_fault_zero_period", "update-period", "GetUpdatePeriod: expected a period a host can keep",
       kEveryCheck, false},
      {"zthost_fault_huge_update", "bytes-per-update", "GetBytesPerUpdate: expected a positive count",
       kEveryCheck, false},
  };
  const std::vector<std::string> drawing = {"reference-count", "draw-input",  "draw-states", "draw-area",
                                            "threads",         "load-unload", "cost"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    // Only the hanging plug-ins wait their checks' limit out, so only their runs
    // shorten it, and only to a limit far above what a healthy check takes under
    // a sanitizer or Wine (under a second): a busy or slow machine never
    // turns another finding into a hang.
    std::vector<std::string> options;
    if (c.hangs) options = {"--time-limit", "10"};
    if (!c.everyCheck) options.insert(options.end(), {"--only", c.check});
    ProgramResult run = Check(Plugin(c.plugin), options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const Table table = ReadTable(run.out);
    if (c.everyCheck) {
      for (const char* check : kAllChecks)
        EXPECT_EQ(table.results.count(check), 1u) << check << " did not run\n" << run.out;
    }
    ASSERT_EQ(table.results.count(c.check), 1u) << run.out;
    EXPECT_EQ(table.results.at(c.check), "FAIL") << run.out;
    const std::string findings = "\n" + (table.findings.count(c.check) ? table.findings.at(c.check) : "");
    EXPECT_NE(findings.find(std::string("\n") + c.finding), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("replay with --seed 7 --quick"), std::string::npos) << run.out;
    if (c.everyCheck) {
      EXPECT_NE(run.out.find(" of 12 checks failed"), std::string::npos) << run.out;
    }
    // The run's length as it reports it: one wait for a hang at most.
    size_t waits = 0;
    for (size_t at = run.out.find("no return within"); at != std::string::npos;
         at = run.out.find("no return within", at + 1))
      ++waits;
    EXPECT_EQ(waits, c.hangs ? 1u : 0u) << run.out;
    if (!c.everyCheck) continue;
    // After a hang, the checks that draw are not run, and the rest run.
    bool after = false;
    for (const char* check : kAllChecks) {
      SCOPED_TRACE(check);
      const bool notRun = c.hangs && after && std::count(drawing.begin(), drawing.end(), check) > 0;
      after = after || std::string(check) == c.check;
      const std::string result = table.results.count(check) ? table.results.at(check) : "";
      const std::string lines = WithoutCr(table.findings.count(check) ? table.findings.at(check) : "");
      if (notRun) {
        EXPECT_EQ(result, "skip") << run.out;
        EXPECT_EQ(lines, std::string("not run: it calls Draw, which hung in the ") + c.check + " check\n");
      } else {
        EXPECT_NE(result, "skip") << run.out;
      }
    }
  }
}

// The control: the fault plug-in without a fault passes, so that each
// finding above is its fault's and nothing else's.
TEST(ZthostCheck, TheFaultPluginWithoutAFaultPasses) {
  ProgramResult run = Check(Plugin("zthost_fault_none"));
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

TEST(ZthostCheck, AFileThatIsNoPluginIsAUsageError) {
  const std::string d = ScratchDirectory("check");
  WriteFile(d + "words.txt", "only words\n");
  static const struct {
    const char* name;
    std::string path;
    const char* message;
  } cases[] = {
      {"missing", d + "no-such-plugin" + kExtension, "zthost: cannot check '...': no such file"},
      {"text", d + "words.txt", "zthost: '...' is not a plug-in: it does not load as a library"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramResult run = Check(c.path);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    std::string message = c.message;
    message.replace(message.find("..."), 3, c.path);
    EXPECT_EQ(WithoutCr(run.err), message + "\n");
  }
  ProgramResult usage = RunZthost({"check"});
  EXPECT_EQ(usage.exitCode, 2);
}

// A plug-in without SetDLLAccessPath: a finding of exports; one whose
// ZTCreateInstance fails leaves the other checks nothing to run on.
TEST(ZthostCheck, AMissingExportOrAFailedCreationIsAFinding) {
  ProgramResult run = Check(Plugin("zthost_test_partial_plugin"));
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  const Table table = ReadTable(run.out);
  ASSERT_EQ(table.results.count("exports"), 1u) << run.out;
  EXPECT_EQ(table.results.at("exports"), "FAIL");
  EXPECT_NE(table.findings.at("exports").find("SetDLLAccessPath: expected an export of that name"),
            std::string::npos)
      << run.out;
  EXPECT_NE(table.findings.at("exports").find("ZTCreateInstance: expected S_OK and an analyzer"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(table.results.at("texts"), "skip");
}

TEST(ZthostCheck, RenderRefusesOutOfBoundAnswersWithOneLine) {
  const std::string d = ScratchDirectory("check-render");
  static const struct {
    const char* plugin;
    const char* message;
  } cases[] = {
      {"zthost_fault_huge_update",
       "zthost: plug-in refused: GetBytesPerUpdate answered 1600000000 bytes for 2 channel(s), 16 bits, "
       "44100 Hz, "
       "more than 10 s of audio (1764000 bytes)"},
      {"zthost_fault_zero_period",
       "zthost: plug-in refused: GetUpdatePeriod answered 0 ms, outside 1 to 10000 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    const std::string out = d + c.plugin + ".rgb";
    ProgramResult run = RunZthost({"render", "--plugin", Plugin(c.plugin), "--seconds", "1", "--raw", out});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(WithoutCr(run.err), std::string(c.message) + "\n");
    EXPECT_FALSE(FileExists(out));
  }
  // A failing Draw still renders, and says how often it failed.
  ProgramResult run = RunZthost({"render", "--plugin", Plugin("zthost_fault_draw_fails"), "--seconds", "1",
                                 "--raw", d + "draw-fails.rgb"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(WithoutCr(run.err), "zthost: warning: Draw failed 20 of 20 times (first result 0x80004005)\n");
}

}  // namespace

namespace {

// The cost check's allocation count, held to a plug-in that allocates once
// per Draw and to ours, which allocates nothing there: natively through
// zthost's counting malloc, on Windows through the plug-in's import table.
// The sanitized builds have no counting allocator, and say so.
TEST(ZthostCheck, CostCountsTheAllocationsOfDraw) {
  static const struct {
    const char* plugin;
    const char* figure;
  } cases[] = {
#if defined(ZT_TEST_SANITIZED)
    {"ztgraph", "allocations not counted in this build"},
#else
    {"ztgraph", "; 0.00 allocations per Draw"},
    {"zthost_fault_allocate_in_draw", "; 1.00 allocations per Draw"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    ProgramResult run = Check(Plugin(c.plugin), {"--only", "cost"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(c.figure), std::string::npos) << run.out;
  }
}

}  // namespace
