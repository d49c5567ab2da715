/*
 * Runs the checks of a plug-in one at a time, each in a child process, so that a crash or a hang
 * in the plug-in ends the child and not the run. RunCheck chooses the checks and the time limit,
 * and RunOne starts the child and waits for it. The child enters at RunCheckChild and writes
 * tab-separated records to a temporary file, which RunOne reads back once the child has ended. The
 * list of operations that hung goes from RunCheck through the command line to later children. The
 * results end up in a table, an exit status and, when asked for, a JSON file.
 */
#include "zthost/check/check_command.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "zthost/check/check.h"
#include "zthost/check/shown_text.h"
#include "zthost/option_values.h"
#include "zthost/services/child_process.h"
#include "zthost/services/host_error.h"

#if defined(_WIN32)
#include "platform/win32.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zthost {
namespace {

constexpr double kQuickTimeLimitSeconds = 20;  // s: sanitizer builds under load take a few
constexpr double kFullTimeLimitSeconds = 120;

// The fields stand in the order in which the child writes them after the word "finding"; RunOne
// fills them by position.
struct Finding {
  std::string operation, expected, happened;
};

// An operation that did not return within the time limit, and where.
struct Hang {
  // The operation is what later children compare with their own calls, so its text must stay
  // exactly as the child recorded it. The check's name serves the messages only.
  std::string operation, check;
};

// RunOne sets skipped only together with passed, while RunCheck sets it on a check it never
// started and leaves passed false. A failure is therefore "neither passed nor skipped", and
// skipped has to be tested before passed.
struct CheckResult {
  const Check* check = nullptr;
  bool passed = false;
  bool skipped = false;
  std::string notRun;  // why the check, or its rest, did not run; empty when it ran to its end
  std::vector<Finding> findings;
  std::vector<std::string> figures;
  // When not empty, RunCheck gives up the whole run with status 2.
  std::string notAPlugin;
  bool timedOut = false;
  std::string hungOperation;  // when timed out: the operation of its last step
  double seconds = 0;
};

// Rounds to whole seconds: 12.4 gives "12 s".
std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f s", seconds);
  return text;
}

// Gives at least one field, even for an empty line, so callers may read the first without a test.
// Empty fields are kept: "a", a tab and nothing more gives "a" and "".
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type tab = line.find('\t', start);
    // Without a further tab the count wraps to a huge number, which substr cuts at the end of the
    // line, so the last field needs no case of its own.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Creates the file empty, which reserves the name until the child opens it by path. The caller has
// to remove it.
std::string TemporaryResultPath(const std::string& check) {
#if defined(_WIN32)
  char directory[MAX_PATH + 1];
  char file[MAX_PATH + 1];
  if (GetTempPathA(sizeof directory, directory) == 0 || GetTempFileNameA(directory, "ztc", 0, file) == 0)
    throw HostError("cannot make a temporary file for the " + check + " check");
  return file;
#else
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the file would land in the root directory.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zthost-check-XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs the string's own buffer, and the
  // pattern is the finished path afterwards.
  const int fd = mkstemp(&pattern[0]);
  if (fd < 0) throw HostError("cannot make a temporary file for the " + check + " check");
  close(fd);
  return pattern;
#endif
}

// limitText: how the time limit is told in a hang's finding.
CheckResult RunOne(const Check& check, const CheckOptions& options, uint32_t seed, double limit,
                   const std::string& limitText, const std::vector<Hang>& hangs) {
  // Turns one child's records and the way it ended into a result. Trouble with the host itself,
  // such as a child that does not start, is thrown and not recorded as a finding against the
  // plug-in.
  CheckResult result;
  result.check = &check;
  const std::string resultPath = TemporaryResultPath(check.name);
  // RunCheckChild reads these by position: the name is argv[2], the seed argv[5], the quick flag
  // argv[6], and the operations that hung follow from argv[7]. A change of order has to be made in
  // both places.
  std::vector<std::string> arguments = {kCheckChildArgument, check.name,           options.pluginPath,
                                        resultPath,          std::to_string(seed), options.quick ? "1" : "0"};
  for (const Hang& h : hangs) arguments.push_back(h.operation);
  const ChildOutcome outcome = RunChild(OwnExecutablePath(), arguments, limit);
  result.seconds = outcome.seconds;
  bool done = false;
  // These stand until the first step record, so a child that dies before it is charged to loading.
  std::string lastOperation = "load/unload", lastStep = "loading the plug-in";
  {
    // The inner block closes the file before it is removed below, which Windows needs.
    std::ifstream file(resultPath);
    for (std::string line; std::getline(file, line);) {
      const std::vector<std::string> f = Split(line);
      // Each step replaces the one before, so what remains is the last thing the child announced
      // before it ended. The size tests here and below pass over a record with too few fields.
      if (f[0] == "step" && f.size() >= 3) {
        lastOperation = f[1];
        lastStep = f[2];
      } else if (f[0] == "finding" && f.size() >= 4) {
        result.findings.push_back({f[1], f[2], f[3]});
      } else if (f[0] == "figure" && f.size() >= 2) {
        result.figures.push_back(f[1]);
      } else if (f[0] == "not-a-plugin" && f.size() >= 2) {
        result.notAPlugin = f[1];
      } else if (f[0] == "not-run" && f.size() >= 2) {
        // The child knows only the operation; the check in which it hung is looked up here for the
        // message.
        for (const Hang& h : hangs)
          if (h.operation == f[1])
            result.notRun = "it calls " + h.operation + ", which hung in the " + h.check + " check";
      } else if (f[0] == "done") {
        // Only an orderly end writes this record. It tells a completed check from a plug-in that
        // ended the process itself, even with status 0.
        done = true;
      }
    }
  }
  // Removed before the switch, because one of its cases throws.
  std::remove(resultPath.c_str());
  const std::string during = " (at " + lastOperation + ": " + lastStep + ")";
  switch (outcome.kind) {
    case ChildOutcome::kNotStarted:
      throw HostError(outcome.why);
    case ChildOutcome::kTimedOut:
      result.timedOut = true;
      result.hungOperation = lastOperation;
      result.findings.push_back(
          {lastOperation, "a return within the time limit", "no return within " + limitText + during});
      break;
    case ChildOutcome::kCrashed:
      result.findings.push_back(
          {lastOperation, "no crash", "crashed with " + CrashText(outcome.crashCode) + during});
      break;
    case ChildOutcome::kExited:
      if (!done)
        result.findings.push_back({lastOperation, "no crash",
                                   "the process ended with status " + std::to_string(outcome.exitStatus) +
                                       during + " (a sanitizer's report, if any, is above)"});
      break;
  }
  // Has to follow the switch, which may have added a finding for the way the child ended.
  result.passed = result.findings.empty() && result.notAPlugin.empty();
  // A check cut short counts as skipped only if it found nothing before; with a finding it stays a
  // failure and is shown as "not run to its end".
  result.skipped = result.passed && !result.notRun.empty();
  return result;
}

// Each figure by itself: one plug-in text may be UTF-8 and the next not.
std::string TableFigures(const std::vector<std::string>& figures) {
  std::string text;
  for (size_t i = 0; i < figures.size(); ++i) text += (i > 0 ? "; " : "") + TableText(figures[i]);
  return text;
}

// Every string goes through ShownText, so that the file is UTF-8 whatever
// bytes the plug-in gave; the writer then refuses anything that is not,
// rather than write a file a parser rejects.
void WriteJson(const std::string& path, const CheckOptions& options, uint32_t seed, double seconds,
               const std::vector<CheckResult>& results) {
  using Json = nlohmann::ordered_json;
  int failed = 0;
  for (const CheckResult& r : results) failed += !r.passed && !r.skipped;
  // Started as an array, so that an empty list is written as [] and not as null.
  Json checks = Json::array();
  for (const CheckResult& r : results) {
    Json figures = Json::array();
    for (const std::string& figure : r.figures) figures.push_back(ShownText(figure));
    Json findings = Json::array();
    for (const Finding& f : r.findings)
      findings.push_back({{"operation", ShownText(f.operation)},
                          {"expected", ShownText(f.expected)},
                          {"happened", ShownText(f.happened)}});
    checks.push_back({{"name", r.check->name},
                      {"operations", r.check->operations},
                      {"expectation", r.check->expectation},
                      {"result", r.skipped  ? "skipped"
                                 : r.passed ? "pass"
                                            : "fail"},
                      {"seconds", r.seconds},
                      {"figures", figures},
                      {"findings", findings},
                      {"not_run", r.notRun.empty() ? Json(nullptr) : Json(ShownText(r.notRun))}});
  }
  const Json document = {{"plugin", ShownText(options.pluginPath)},
                         {"quick", options.quick},
                         {"seed", seed},
                         {"seconds", seconds},
                         {"passed", failed == 0},
                         {"checks", checks}};
  // The text is complete before the file is opened, so a refusal by the writer leaves an existing
  // file as it was.
  const std::string text = document.dump(2) + "\n";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw HostError("cannot write " + Quoted(path) + ": " + ErrnoText(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose comes first in the condition so that the file is closed after a short write too.
  // Buffered bytes may fail to reach the disk only at this point.
  if (std::fclose(file) != 0 || !written) throw HostError("cannot write " + Quoted(path));
}

// On POSIX, stat follows symbolic links, so a link to a plug-in is accepted. On Windows whatever
// exists and is not a directory passes.
bool IsRegularFile(const std::string& path) {
#if defined(_WIN32)
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
#else
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

}  // namespace

// Walks the chosen checks in the order of AllChecks, carrying over what one check teaches about
// the next: that no analyzer can be created, or which operations hang. Returns 0, 1 or 2 as the
// exit status and throws for usage and host errors.
int RunCheck(const CheckOptions& options) {
  if (!IsRegularFile(options.pluginPath))
    throw UsageError("cannot check " + Quoted(options.pluginPath) + ": no such file");
  std::vector<const Check*> checks;
  for (const Check& check : AllChecks())
    if (options.only.empty() || options.only == check.name) checks.push_back(&check);
  if (checks.empty()) throw UsageError("no check is named " + Quoted(options.only));
  // The clock is reduced to 0 to 999999, a number short enough to type again. The closing line
  // prints it, so that a failed run can be repeated with the same samples.
  const uint32_t seed =
      options.seedGiven
          ? options.seed
          : static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) % 1000000;
  const double limit = options.timeLimitSeconds > 0 ? options.timeLimitSeconds
                       : options.quick              ? kQuickTimeLimitSeconds
                                                    : kFullTimeLimitSeconds;
  const auto started = std::chrono::steady_clock::now();
  std::vector<CheckResult> results;
  bool noCreation = false;
  // Once a plug-in has hung, a later check stops before it calls the
  // operation that hung (a second wait would find the same hang), and the
  // checks after the first hang have one time limit between them, so that
  // a full run ends within about two limits however often it hangs.
  std::vector<Hang> hangs;
  double hangDeadline = 0;  // s from the start
  const auto elapsed = [&]() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  std::printf("%-16s %-52s %-6s %s\n", "check", "operation(s)", "result", "figure");
  std::fflush(stdout);
  for (const Check* check : checks) {
    CheckResult result;
    // With a limit of 120 s and a first hang noticed at 130 s, the deadline is 250 s; a check that
    // comes up at 200 s then gets 50 s.
    const double left = hangs.empty() ? limit : hangDeadline - elapsed();
    if (noCreation) {
      result.check = check;
      result.skipped = true;
      result.notRun = "ZTCreateInstance gave no analyzer in the exports check";
    } else if (left < 1) {
      result.check = check;
      result.skipped = true;
      result.notRun = "no time left: the checks after the hang in the " + hangs.front().check +
                      " check had " + SecondsText(limit) + " in all";
    } else {
      // Changes the wording of a possible hang too: the finding must name the time the child
      // really had.
      const bool shortened = left < limit;
      result = RunOne(*check, options, seed, shortened ? left : limit,
                      shortened ? SecondsText(left) + ", the time left after the hang in the " +
                                      hangs.front().check + " check"
                                : SecondsText(limit),
                      hangs);
      if (result.timedOut) {
        // Set at the first hang only, and before the push, which makes the list non-empty. Moving
        // it at later hangs would let each one extend the run by another limit.
        if (hangs.empty()) hangDeadline = elapsed() + limit;
        hangs.push_back({result.hungOperation, check->name});
      }
    }
    if (!result.notAPlugin.empty()) {
      // Nothing else can run, and it is the caller's file that is wrong.
      std::fprintf(stderr, "zthost: %s is not a plug-in: %s\n", Quoted(options.pluginPath).c_str(),
                   result.notAPlugin.c_str());
      return 2;
    }
    // Names are compared as strings because check->name is a plain character pointer. Findings
    // about creation in other checks do not stop the run.
    for (const Finding& f : result.findings)
      if (f.operation == "ZTCreateInstance" && std::string(check->name) == "exports") noCreation = true;
    std::printf("%-16s %-52s %-6s %s\n", check->name, check->operations,
                result.skipped  ? "skip"
                : result.passed ? "pass"
                                : "FAIL",
                TableFigures(result.figures).c_str());
    for (const Finding& f : result.findings)
      std::printf("    %s: expected %s; happened: %s\n", TableText(f.operation).c_str(),
                  TableText(f.expected).c_str(), TableText(f.happened).c_str());
    if (!result.notRun.empty())
      std::printf("    %s: %s\n", result.skipped ? "not run" : "not run to its end", result.notRun.c_str());
    // Flushed for each row, so that finished checks can be read while the next one is still
    // running, through a pipe as well.
    std::fflush(stdout);
    results.push_back(result);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  int failed = 0, skipped = 0;
  for (const CheckResult& r : results) {
    failed += !r.passed && !r.skipped;
    skipped += r.skipped;
  }
  if (failed == 0)
    std::printf("all %zu checks passed in %.1f s (seed %u%s)\n", results.size(), seconds,
                static_cast<unsigned>(seed), options.quick ? ", quick" : "");
  else
    std::printf("%d of %zu checks failed%s in %.1f s; replay with --seed %u%s\n", failed, results.size(),
                skipped > 0 ? (", " + std::to_string(skipped) + " skipped").c_str() : "", seconds,
                static_cast<unsigned>(seed), options.quick ? " --quick" : "");
  // A run whose table could not be written must not end with status 0. The exception also keeps
  // the JSON file from being written.
  if (std::fflush(stdout) != 0) throw HostError("cannot write standard output");
  if (!options.jsonPath.empty()) WriteJson(options.jsonPath, options, seed, seconds, results);
  return failed == 0 ? 0 : 1;
}

#if defined(_WIN32)
namespace {
// Ends the child with the exception's code, so that the parent reports it,
// instead of a debugger or an error box taking over.
LONG WINAPI EndWithExceptionCode(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}
}  // namespace
#endif

// The child's entry point. It reports through the result file alone; an early return leaves no
// "done" record, which RunOne turns into a finding.
int RunCheckChild(int argc, char** argv) {
  if (argc < 7) return 2;
#if defined(_WIN32)
  // An error box would wait for a click, and a crash would then look like a hang.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndWithExceptionCode);
#endif
  const std::string name = argv[2];
  FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) return 2;
  // Arguments past the seventh are the operations that hung before; with none, both pointers are
  // equal and the list is empty.
  CheckReport report(out, std::vector<std::string>(argv + 7, argv + argc));
  CheckContext context{argv[3], std::string(argv[6]) == "1",
                       static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)), report};
  for (const Check& check : AllChecks()) {
    if (name != check.name) continue;
    // The exceptions caught here become records, and Done still follows, so that a refusal to load
    // is not taken for a crash.
    try {
      check.run(context);
    } catch (const HungOperation& hung) {
      report.NotRun(hung.operation);
    } catch (const HostError& e) {
      // The plug-in host's own refusals: the file would not load, or an
      // export is missing.
      report.Finding("load/unload", "the plug-in loads with both exports", e.what());
    } catch (const std::exception& e) {
      report.Finding("load/unload", "the check completes", e.what());
    }
    report.Done();
  }
  std::fclose(out);
  // Without running the plug-in's or the runtime's exit work: a plug-in's
  // deliberate leaks are the checks' to report, not the leak checker's.
  std::fflush(nullptr);
  // _Exit runs no exit handlers or static destructors and need not flush stdio, hence the fclose
  // and fflush before it.
  std::_Exit(0);
}

}  // namespace zthost
