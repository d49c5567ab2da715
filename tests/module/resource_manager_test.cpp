// Our resource-manager library (qvrs3260), as the module and other host
// modules use it: modules registered by id, strings served by composed id
// from each module's own string table.
#include "host/resource_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/visual_plugin.h"
#include "tests/loader/test_files.h"
#include "tests/module/testlib_strings.h"

namespace {

const int32_t kPluginModule = 21;
const int32_t kTestModule = 5;

// The module id goes in the upper 16 bits and the string's own id in the lower: module 21, string
// 2 gives 0x00150002. An id above 0xFFFF would spill into the module half.
uint32_t StringId(int32_t module, uint32_t id) { return (static_cast<uint32_t>(module) << 16) | id; }

// Each test gets a manager holding one reference and two loaded but unregistered modules;
// registering them is left to the test.
class ResourceManagerLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string directory = zt_test::ExecutableDirectory();
    library = LoadLibraryA((directory + "qvrs3260.dll").c_str());
    // A failed assertion leaves SetUp early, yet TearDown still runs, which is why the members
    // start as null and are checked there.
    ASSERT_NE(library, nullptr);
    auto create = reinterpret_cast<QVCreateInstanceFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "QVCreateInstance")));
    ASSERT_NE(create, nullptr);
    ASSERT_EQ(create(&manager), S_OK);
    ASSERT_NE(manager, nullptr);
    // Two modules with string tables: the plug-in itself and a test library.
    plugin = LoadLibraryA((directory + "ztgraph.dll").c_str());
    strings = LoadLibraryA((directory + "zt_testlib_strings.dll").c_str());
    ASSERT_NE(plugin, nullptr);
    ASSERT_NE(strings, nullptr);
  }
  void TearDown() override {
    if (manager != nullptr) {
      // Expects the last reference to go here, so a test must give back every reference it takes.
      // This comes before the library is freed, because the manager's code lives in it.
      EXPECT_EQ(manager->Release(), 0);
    }
    if (strings != nullptr) FreeLibrary(strings);
    if (plugin != nullptr) FreeLibrary(plugin);
    if (library != nullptr) FreeLibrary(library);
  }

  // The text and the count GetString gives, into a buffer of `size` bytes
  // with a sentinel behind it.
  std::string Get(uint32_t stringId, int32_t size, int32_t* count) {
    char buffer[80];
    // Filling with 0x55 lets the byte just past the given size act as the sentinel. With size 6,
    // "Graph" and its NUL take bytes 0 to 5 and buffer[6] must still be 0x55. The size must stay
    // below 80 for that byte to exist.
    std::memset(buffer, 0x55, sizeof buffer);
    *count = manager->GetString(stringId, buffer, size);
    EXPECT_EQ(static_cast<unsigned char>(buffer[size > 0 ? size : 0]), 0x55u) << "written past the size";
    // Reads up to the first NUL, so GetString has to terminate the buffer even when it finds no
    // string; the fill would otherwise show up in the text.
    return size > 0 ? std::string(buffer) : std::string();
  }

  HMODULE library = nullptr;
  HMODULE plugin = nullptr;
  HMODULE strings = nullptr;
  IResourceManager* manager = nullptr;
};

TEST_F(ResourceManagerLibrary, ServesEachModulesStrings) {
  EXPECT_EQ(manager->RegisterModule(plugin, kPluginModule), S_OK);
  EXPECT_EQ(manager->RegisterModule(strings, kTestModule), S_OK);
  static const struct {
    const char* name;
    uint32_t stringId;
    int32_t size;
    const char* text;
    // Characters written without the NUL: size 6 leaves room for five, so the cut name counts 5,
    // and size 1 counts 0.
    int32_t count;
  } cases[] = {
      {"plug-in display name", StringId(kPluginModule, 2), 64, "Graph Analyzer", 14},
      {"plug-in menu text", StringId(kPluginModule, 1), 64, "&Graph Analyzer", 15},
      {"cut to the size, with its NUL", StringId(kPluginModule, 2), 6, "Graph", 5},
      {"room for the NUL only", StringId(kPluginModule, 2), 1, "", 0},
      {"other module", StringId(kTestModule, ZT_TESTLIB_STRING_SEVEN), 64, ZT_TESTLIB_TEXT_SEVEN, 5},
      {"other block of its table", StringId(kTestModule, ZT_TESTLIB_STRING_FAR), 64, ZT_TESTLIB_TEXT_FAR, 13},
      {"same id, other module", StringId(kTestModule, 1), 64, ZT_TESTLIB_TEXT_ONE, 3},
      {"string the module lacks", StringId(kPluginModule, 9), 64, "", 0},
      {"module not registered", StringId(9, 1), 64, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t count = -1;
    EXPECT_EQ(Get(c.stringId, c.size, &count), c.text);
    EXPECT_EQ(count, c.count);
  }
  // No room at all: nothing written, nothing returned.
  char untouched = 0x55;
  EXPECT_EQ(manager->GetString(StringId(kPluginModule, 2), &untouched, 0), 0);
  EXPECT_EQ(untouched, 0x55);
  // A null destination must give 0 even though the size claims room.
  EXPECT_EQ(manager->GetString(StringId(kPluginModule, 2), nullptr, 64), 0);
}

TEST_F(ResourceManagerLibrary, RegistrationsChangeByIdAndByHandle) {
  int32_t count = -1;
  // Registers the plug-in under the other module's id, so its text coming back shows that the
  // look-up follows the registration.
  manager->RegisterModule(plugin, kTestModule);
  EXPECT_EQ(Get(StringId(kTestModule, 2), 64, &count), "Graph Analyzer");
  // A module id registered again takes the new handle.
  manager->RegisterModule(strings, kTestModule);
  // Both modules have a string 1, so the text tells which table answered: the plug-in's would be
  // "&Graph Analyzer".
  EXPECT_EQ(Get(StringId(kTestModule, 1), 64, &count), ZT_TESTLIB_TEXT_ONE);
  // The same handle is now held under ids 5 and 21, which sets up the single unregistration below.
  manager->RegisterModule(strings, kPluginModule);
  // Unregistering a handle forgets every id it was registered under.
  EXPECT_EQ(manager->UnregisterModule(strings), S_OK);
  EXPECT_EQ(Get(StringId(kTestModule, 1), 64, &count), "");
  EXPECT_EQ(Get(StringId(kPluginModule, 1), 64, &count), "");
  EXPECT_EQ(count, 0);
  // With no registration left for the handle the answer is S_FALSE, a success code that still
  // differs from S_OK.
  EXPECT_EQ(manager->UnregisterModule(strings), S_FALSE);
}

TEST_F(ResourceManagerLibrary, CountsReferencesAndAnswersTheRest) {
  // Creation left the count at 1, so AddRef answers 2 and the Release after it 1.
  EXPECT_EQ(manager->AddRef(), 2);
  EXPECT_EQ(manager->Release(), 1);
  void* unknown = nullptr;
  EXPECT_EQ(manager->QueryInterface(&IID_IUnknown_ZT, &unknown), S_OK);
  EXPECT_EQ(unknown, manager);
  // Answering 1 shows that the successful query had raised the count to 2; this gives that
  // reference back.
  EXPECT_EQ(manager->Release(), 1);
  // Starts as a non-null pointer so that the check for null proves the refused query cleared it.
  // That query must add no reference, or the Release in TearDown would not reach 0.
  void* other = &unknown;
  EXPECT_EQ(manager->QueryInterface(&IID_IVisualPlugin, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(manager->Reserved4(), E_NOTIMPL);
  EXPECT_EQ(manager->Reserved12(), E_NOTIMPL);
}

}  // namespace
