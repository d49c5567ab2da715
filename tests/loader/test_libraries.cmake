# zt_test_library(<target> OUTPUT_NAME <name> DIRECTORY <dir> SOURCES ... [DEFINITIONS ...] [LIBS ...])
# A shared library for tests to open: no "lib" prefix and no soname, so that
# "<name>.dll" finds it through the platform layer natively, as on Windows.
include_guard(GLOBAL)
function(zt_test_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;DIRECTORY" "SOURCES;DEFINITIONS;LIBS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${ARG_OUTPUT_NAME} NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY ${ARG_DIRECTORY} RUNTIME_OUTPUT_DIRECTORY ${ARG_DIRECTORY}
    # Import libraries (Windows) of same-named builds must not collide.
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/${target})
  if(ARG_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_LIBS)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  endif()
endfunction()
