// A private PulseAudio server for one test (native only), through
// scripts/pulse-sandbox: its own runtime directory, state and socket under
// the test's directory, a null sink to play into and its monitor to record
// from. While it runs, this process's environment names it to every client
// the test starts (PULSE_SERVER and friends); destroying it stops the
// server and its helper by their process ids and restores the environment.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zt_test {

class PulseSandbox {
 public:
  // Starts a server whose null sink plays s16le at rate and channels.
  explicit PulseSandbox(const std::string& directory, int rate = 44100, int channels = 2);
  ~PulseSandbox();
  PulseSandbox(const PulseSandbox&) = delete;
  PulseSandbox& operator=(const PulseSandbox&) = delete;

  bool Started() const { return started; }
  // Why it did not start (the script's own words and its log's place).
  const std::string& Error() const { return error; }
  const std::string& Sink() const { return sink; }
  std::string Monitor() const { return sink + ".monitor"; }
  const std::string& Directory() const { return directory; }

 private:
  std::string directory;
  std::string sink;
  std::string error;
  bool started = false;
  // The variables set, each with its earlier value (and whether it had one).
  struct Saved {
    std::string name, value;
    bool had;
  };
  std::vector<Saved> saved;
};

// Runs scripts/pulse-sandbox with args; its exit status, its standard
// output in out.
int RunPulseSandboxScript(const std::vector<std::string>& args, std::string& out);

}  // namespace zt_test
