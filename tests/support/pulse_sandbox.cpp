/*
 * Runs the sandbox script as a child process and turns its output into environment variables. The
 * constructor calls it with start, reads NAME=value lines and saves each earlier value before
 * overwriting it; only a non-empty ZT_PULSE_SINK counts as started. The destructor calls it with
 * stop, then puts the saved values back.
 */
#include "pulse_sandbox.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace zt_test {

int RunPulseSandboxScript(const std::vector<std::string>& args, std::string& out) {
  const std::string script = std::string(ZT_SOURCE_DIR) + "/scripts/pulse-sandbox";
  std::vector<std::string> argvText = {script};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into argvText, which must stay unchanged until execv.
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execv(script.c_str(), argv.data());
    _exit(127);
  }
  // While the parent holds a write end, read never reports end of file. Reading before waitpid
  // keeps a full pipe from blocking the script.
  close(fds[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PulseSandbox::PulseSandbox(const std::string& dir, int rate, int channels) : directory(dir) {
  std::string out;
  const int status =
      RunPulseSandboxScript({"start", dir, std::to_string(rate), std::to_string(channels)}, out);
  if (status != 0) {
    error = "scripts/pulse-sandbox start " + dir + " failed (" + std::to_string(status) + ")";
    RunPulseSandboxScript({"stop", dir}, out);  // whatever part of it did start
    return;
  }
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals), value = line.substr(equals + 1);
    const char* before = std::getenv(name.c_str());
    saved.push_back(Saved{name, before != nullptr ? before : "", before != nullptr});
    setenv(name.c_str(), value.c_str(), 1);
    if (name == "ZT_PULSE_SINK") sink = value;
  }
  started = !sink.empty();
  if (!started) error = "scripts/pulse-sandbox gave no sink: " + out;
}

PulseSandbox::~PulseSandbox() {
  std::string out;
  RunPulseSandboxScript({"stop", directory}, out);
  // Backwards, so that a name printed twice ends at its first saved value: unset, then 1, is
  // undone as 1, then unset.
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    if (it->had)
      setenv(it->name.c_str(), it->value.c_str(), 1);
    else
      unsetenv(it->name.c_str());
  }
}

}  // namespace zt_test
