# Test support libraries, defined once however many test directories include
# this file (tests/support/CMakeLists.txt does, and so may any test folder
# that is configured before it).
include_guard(GLOBAL)

# zt_test_alloc: counting and failing replacements of the global operator
# new and delete (alloc_hooks.h). The anchor reference makes every program
# that links the library take the replacements, even one that never calls the
# counters' functions.
add_library(zt_test_alloc STATIC ${CMAKE_CURRENT_LIST_DIR}/alloc_hooks.cpp)
if(ZT_WIN32)
  # 32-bit Windows decorates C symbols with an underscore.
  target_link_options(zt_test_alloc INTERFACE "LINKER:--undefined=_zt_test_alloc_anchor")
else()
  # Exported, so that shared objects the test loads allocate through them.
  target_link_options(zt_test_alloc INTERFACE "LINKER:--undefined=zt_test_alloc_anchor"
    "LINKER:--export-dynamic-symbol=_Znw*" "LINKER:--export-dynamic-symbol=_Zna*"
    "LINKER:--export-dynamic-symbol=_Zdl*" "LINKER:--export-dynamic-symbol=_Zda*")
endif()

# zt_test_pulse: a private PulseAudio server for a test (pulse_sandbox.h),
# native only: the script it runs starts native processes.
if(ZT_NATIVE)
  add_library(zt_test_pulse STATIC ${CMAKE_CURRENT_LIST_DIR}/pulse_sandbox.cpp)
  target_include_directories(zt_test_pulse PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(zt_test_pulse PRIVATE ZT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
