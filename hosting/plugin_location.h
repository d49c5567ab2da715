// Where a player's adapter finds the plug-in when its user names none: the
// file ZTGRAPH_PLUGIN names, else the first that exists of a few places
// relative to the adapter's own file (where the package installs the
// plug-in folder, then where the build tree has it). Players load adapters
// from folders of their own, so the adapter's file, not the player's
// program, is what the plug-in's place is known relative to.
#pragma once

#include <initializer_list>
#include <string>

namespace hosting {

// The environment variable that names the plug-in file for every adapter.
constexpr const char* kPluginEnvironmentVariable = "ZTGRAPH_PLUGIN";

// The folder of the loaded file that holds address, ending in '/'; empty
// when the system cannot tell.
std::string ModuleFolder(const void* address);

// ZTGRAPH_PLUGIN when set and not empty; else ModuleFolder(address) joined
// with the first relative path that names an existing file; else with the
// first relative path, so that the error names where it was looked for.
std::string DefaultPluginPath(const void* address, std::initializer_list<const char*> relativePaths);

}  // namespace hosting
