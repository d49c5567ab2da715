// The built plug-in, loaded for real: a separate host process (zt_load_host)
// loads it from a directory of its own with the resource-manager library on
// the search path, beside the host executable, or nowhere, and reports the
// texts it read and whether the resource library was loaded before, during
// and after each of three load-unload cycles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/loader/test_files.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
const char kHostFile[] = "zt_load_host.exe";
const char kPluginFile[] = "ztgraph.dll";
const char kGraphicsFile[] = "qvgu3260.dll";
const char kResourcesFile[] = "qvrs3260.dll";
const char kSearchPathVariable[] = "PATH";
#else
const char kHostFile[] = "zt_load_host";
const char kPluginFile[] = "ztgraph.so";
const char kGraphicsFile[] = "libqvgu3260.so";
const char kResourcesFile[] = "qvrs3260.so";
const char kSearchPathVariable[] = "LD_LIBRARY_PATH";
#endif

// The build's output directory as the file system names it.
fs::path OutputDirectory() {
  std::string directory = zt_test::ExecutableDirectory();
#if !defined(_WIN32)
  for (char& c : directory)
    if (c == '\\') c = '/';
#endif
  return fs::path(directory);
}

// The form module code and LoadLibraryA take: backslashes.
std::string ModulePath(const fs::path& path) {
  std::string text = path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

// Runs program with args in directory; searchPath, when not empty, is put in
// front of the library search path, else the variable is left out (natively)
// or as it is (Windows, where it also holds the system directories).
int RunProgram(const fs::path& program, const std::vector<std::string>& args, const fs::path& directory,
               const std::string& searchPath) {
#if defined(_WIN32)
  std::string commandLine = "\"" + program.string() + "\"";
  for (const std::string& arg : args) commandLine += " \"" + arg + "\"";
  char saved[32767];
  DWORD savedLength = GetEnvironmentVariableA(kSearchPathVariable, saved, sizeof saved);
  if (!searchPath.empty()) {
    std::string path = searchPath + ";" + std::string(saved, savedLength);
    SetEnvironmentVariableA(kSearchPathVariable, path.c_str());
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  BOOL started = CreateProcessA(program.string().c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0,
                                nullptr, directory.string().c_str(), &startup, &process);
  SetEnvironmentVariableA(kSearchPathVariable, savedLength > 0 ? saved : nullptr);
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, 120000);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
#else
  // Everything the child needs is built before fork.
  std::vector<std::string> environment;
  std::string prefix = std::string(kSearchPathVariable) + "=";
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) environment.push_back(*e);
  if (!searchPath.empty()) environment.push_back(prefix + searchPath);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string programText = program.string();
  std::vector<std::string> argStrings = args;
  std::vector<char*> argv = {&programText[0]};
  for (std::string& a : argStrings) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::string directoryText = directory.string();
  pid_t child = fork();
  if (child == 0) {
    if (chdir(directoryText.c_str()) != 0) _exit(126);
    execve(programText.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (child < 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

long ProcessId() {
#if defined(_WIN32)
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}

class PluginLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    output = OutputDirectory();
    static int serial = 0;
    root = fs::temp_directory_path() /
           ("zt-load-" + std::to_string(ProcessId()) + "-" + std::to_string(++serial));
    fs::remove_all(root);
    for (const char* sub : {"host", "plugin", "lib"}) fs::create_directories(root / sub);
    Copy(kHostFile, "host");
    Copy(kPluginFile, "plugin");
    // The graphics library, wherever the plug-in's own import is found:
    // beside the plug-in natively (its run path), beside the host on Windows.
    Copy(kGraphicsFile, "plugin");
    Copy(kGraphicsFile, "host");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  void Copy(const char* file, const char* sub) {
    fs::copy_file(output / file, root / sub / file, fs::copy_options::overwrite_existing);
  }

  std::vector<std::string> RunHost(const std::string& searchPath) {
    fs::path reportFile = root / "report.txt";
    int code =
        RunProgram(root / "host" / kHostFile,
                   {ModulePath(root / "plugin" / kPluginFile), reportFile.string(), "3"}, root, searchPath);
    EXPECT_EQ(code, 0);
    std::vector<std::string> lines;
    std::ifstream report(reportFile);
    for (std::string line; std::getline(report, line);) lines.push_back(line);
    return lines;
  }

  fs::path output;
  fs::path root;
};

TEST_F(PluginLoad, TextsComeFromWhereverTheResourceLibraryIs) {
  enum Placement { kOnSearchPath, kBesideHost, kNowhere };
  static const struct {
    const char* name;
    Placement placement;
    const char* texts;      // what each cycle reads
    const char* resources;  // the library loaded before, during, after
  } cases[] = {
      {"on the search path", kOnSearchPath,
       "created=0 path=0 display=[Graph Analyzer]0 menu=[&Graph Analyzer]0 cut=[Graph]0", "010"},
      {"beside the host executable", kBesideHost,
       "created=0 path=0 display=[Graph Analyzer]0 menu=[&Graph Analyzer]0 cut=[Graph]0", "010"},
      // Nothing written, and still 0 from both operations.
      {"nowhere", kNowhere, "created=0 path=0 display=[unset]0 menu=[unset]0 cut=[unset]0", "000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root / "host" / kResourcesFile);
    fs::remove(root / "lib" / kResourcesFile);
    std::string searchPath;
    if (c.placement == kOnSearchPath) {
      Copy(kResourcesFile, "lib");
      searchPath = (root / "lib").string();
    } else if (c.placement == kBesideHost) {
      Copy(kResourcesFile, "host");
    }
    std::vector<std::string> lines = RunHost(searchPath);
    ASSERT_EQ(lines.size(), 3u);
    for (int cycle = 1; cycle <= 3; ++cycle) {
      // Each cycle gives the resource library back: loaded during, gone after.
      EXPECT_EQ(lines[cycle - 1],
                "cycle=" + std::to_string(cycle) + " " + c.texts + " resources=" + c.resources);
    }
  }
}

#if !defined(_WIN32)
// Natively the runtime's order rests on init priorities and on the layer's
// exit registration (on Windows the C runtime's DLL start-up keeps it). A
// build of the plug-in with its entry point wrapped (ztgraph_lifecycle_probe)
// reports what it finds at attach and detach, through environment variables
// that outlive the unload.
TEST(PluginLifecycle, StaticObjectsSurroundAttachAndDetach) {
  for (const char* name : {"ZT_PROBE_ATTACH", "ZT_PROBE_DETACH", "ZT_PROBE_TABLE_DESTROYED"}) unsetenv(name);
  std::string path = zt_test::ExecutableDirectory() + "ztgraph_lifecycle_probe.dll";
  for (int cycle = 1; cycle <= 2; ++cycle) {
    SCOPED_TRACE(cycle);
    HMODULE probe = LoadLibraryA(path.c_str());
    ASSERT_NE(probe, nullptr);
    // At attach: the table constructed and empty, the empty string
    // constructed; the probe stored an entry before the attach work.
    ASSERT_NE(std::getenv("ZT_PROBE_ATTACH"), nullptr);
    EXPECT_STREQ(std::getenv("ZT_PROBE_ATTACH"), "table=empty string=constructed");
    // A constructor that ran after the attach would have emptied the table.
    auto probeEntry = reinterpret_cast<const char* (*)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(probe, "ZTProbeEntry")));
    ASSERT_NE(probeEntry, nullptr);
    ASSERT_NE(probeEntry(), nullptr);
    EXPECT_STREQ(probeEntry(), "C:\\probe\\");
    EXPECT_EQ(std::getenv("ZT_PROBE_TABLE_DESTROYED"), nullptr);

    FreeLibrary(probe);
    // At detach: after the detach work, the table still holds the entry and
    // the empty string is whole; the table's destruction came after.
    ASSERT_NE(std::getenv("ZT_PROBE_DETACH"), nullptr);
    EXPECT_STREQ(std::getenv("ZT_PROBE_DETACH"), "connected=0 table=C:\\probe\\ string=constructed");
    ASSERT_NE(std::getenv("ZT_PROBE_TABLE_DESTROYED"), nullptr);
    EXPECT_STREQ(std::getenv("ZT_PROBE_TABLE_DESTROYED"), "after-detach");
    EXPECT_FALSE(zt_test::IsLibraryLoaded(path)) << "really unloaded, so the next cycle starts afresh";
    for (const char* name : {"ZT_PROBE_ATTACH", "ZT_PROBE_DETACH", "ZT_PROBE_TABLE_DESTROYED"})
      unsetenv(name);
  }
}
#endif

}  // namespace
