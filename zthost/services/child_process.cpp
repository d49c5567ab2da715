/*
 * Runs another program until it ends or a time limit passes, and reports how it went, with one
 * implementation on Win32 calls and one on POSIX calls. RunChild starts the child with its
 * standard output sent to the parent's standard error, waits, and kills it once the limit has
 * passed. A ChildOutcome begins as kNotStarted and gets another kind only after a successful
 * start. CrashText puts a crashCode into words and reads it as the same platform's RunChild stored
 * it.
 */
#include "zthost/services/child_process.h"

#include <chrono>
#include <cstdio>
#include <thread>

#if defined(_WIN32)
#include "platform/win32.h"
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;
#endif

namespace zthost {

// Backslashes are counted and held back until the next character shows whether they stand before a
// quote. An empty argument is quoted too, since it would otherwise vanish from the command line.
std::string QuoteWindowsArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  // Backslashes are literal except before a quote, where they escape.
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // A run of n backslashes before a quote becomes 2n+1: n escaped pairs and one that escapes the
    // quote, so one backslash becomes three.
    if (c == '"')
      quoted.append(backslashes * 2 + 1, '\\');
    else
      quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

#if defined(_WIN32)

std::string OwnExecutablePath() {
  char buffer[4096];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // A result that fills the buffer means the path was cut off, so the bare name is used instead.
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string("zthost.exe");
}

std::string CrashText(unsigned long code) {
  const char* name = code == 0xC0000005UL   ? "access violation"
                     : code == 0xC00000FDUL ? "stack overflow"
                     : code == 0xC0000094UL ? "integer division by zero"
                     : code == 0xC000001DUL ? "illegal instruction"
                     : code == 0x80000003UL ? "breakpoint"
                     : code == 0xC0000409UL ? "stack buffer overrun"
                     : code == 0xC0000374UL ? "heap corruption"
                                            : "unhandled exception";
  char text[64];
  std::snprintf(text, sizeof text, "exception 0x%08lX (%s)", code, name);
  return text;
}

ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      double timeLimitSeconds) {
  ChildOutcome outcome;
  std::string commandLine = QuoteWindowsArgument(program);
  for (const std::string& argument : arguments) commandLine += " " + QuoteWindowsArgument(argument);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // The three handles below count only with this flag, and reach the child because CreateProcessA
  // is told to let handles be inherited.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  const auto started = std::chrono::steady_clock::now();
  if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    outcome.why = "cannot start " + program + " (error " + std::to_string(GetLastError()) + ")";
    return outcome;
  }
  CloseHandle(process.hThread);
  const DWORD limitMs = static_cast<DWORD>(timeLimitSeconds * 1000);
  if (WaitForSingleObject(process.hProcess, limitMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    // TerminateProcess only begins the end, so this waits until the child is really gone.
    WaitForSingleObject(process.hProcess, INFINITE);
    outcome.kind = ChildOutcome::kTimedOut;
  } else {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // Exit statuses with the two top bits set are exception codes.
    if ((code & 0xC0000000UL) == 0xC0000000UL || code == 0x80000003UL) {
      outcome.kind = ChildOutcome::kCrashed;
      outcome.crashCode = code;
    } else {
      outcome.kind = ChildOutcome::kExited;
      outcome.exitStatus = static_cast<int>(code);
    }
  }
  CloseHandle(process.hProcess);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return outcome;
}

#else

std::string OwnExecutablePath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no terminator, so the length is passed on; a full buffer is taken as a path cut
  // off.
  return n > 0 && static_cast<size_t>(n) < sizeof buffer ? std::string(buffer, static_cast<size_t>(n))
                                                         : std::string("zthost");
}

std::string CrashText(unsigned long code) {
  const int signal = static_cast<int>(code);
  // Null for a number without a name; the text is then just the number, with no parentheses.
  const char* abbrev = sigabbrev_np(signal);
  return "signal " + std::to_string(signal) + (abbrev != nullptr ? std::string(" (SIG") + abbrev + ")" : "");
}

ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      double timeLimitSeconds) {
  ChildOutcome outcome;
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into words, which must stay unchanged until the spawn is done.
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    outcome.why = "cannot start " + program + ": " + std::strerror(error);
    return outcome;
  }
  const auto deadline = started + std::chrono::duration<double>(timeLimitSeconds);
  int status = 0;
  // Polls, since waitpid takes no time limit. The pause doubles from 200 microseconds up to 6400,
  // the first value not below 5 ms, so a short child is noticed quickly and a long one costs
  // little.
  for (auto pause = std::chrono::microseconds(200);;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child so that no zombie stays; a wait interrupted by a signal is
      // repeated.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      outcome.kind = ChildOutcome::kTimedOut;
      break;
    }
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(5)) pause *= 2;
  }
  if (outcome.kind != ChildOutcome::kTimedOut) {
    if (WIFSIGNALED(status)) {
      outcome.kind = ChildOutcome::kCrashed;
      outcome.crashCode = static_cast<unsigned long>(WTERMSIG(status));
    } else {
      outcome.kind = ChildOutcome::kExited;
      outcome.exitStatus = WEXITSTATUS(status);
    }
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return outcome;
}

#endif

}  // namespace zthost
