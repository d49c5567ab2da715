// How a test library exports a function undecorated, in both builds.
#pragma once

#if defined(_WIN32)
#define ZT_TEST_EXPORT extern "C" __declspec(dllexport)
#else
#define ZT_TEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif
