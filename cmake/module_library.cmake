# The module's code: the plug-in, the two host-library stand-ins and the
# static libraries that go into them. It never throws and never asks a type
# at run time, so it is built without exceptions and RTTI; the libraries
# themselves are linked with the C driver, so no part of the C++ standard
# library (its thread library, unwinder, exception pool) is linked in and a
# stray use fails at link time. platform/cxx_runtime.cpp gives them the few
# runtime pieces they need. Programs and test libraries keep the full
# standard library.

# Only the module libraries link as C; on Windows with a driver of their own.
if(ZT_MODULE_LINK_DRIVER)
  string(REPLACE "<CMAKE_C_COMPILER>" "${ZT_MODULE_LINK_DRIVER}"
         CMAKE_C_CREATE_SHARED_LIBRARY "${CMAKE_C_CREATE_SHARED_LIBRARY}")
endif()

# The platform-ABI DLLs carry no manifest: a DLL's manifest says nothing
# without side-by-side assemblies, and the resources stay those we list.
if(ZT_PLATFORM_ABI)
  foreach(lang C CXX)
    string(REPLACE "/MANIFEST:EMBED" "/MANIFEST:NO"
           CMAKE_${lang}_CREATE_SHARED_LIBRARY "${CMAKE_${lang}_CREATE_SHARED_LIBRARY}")
  endforeach()
endif()

# CMake adds the C++ driver's own libraries (the standard library, libgcc_s)
# to a C link of C++ objects; the module libraries are the only such links.
set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")

# zt_module_code(<target>...): build the target's C++ sources as module code.
function(zt_module_code)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
    if(ZT_RELEASE)
      # Nothing unwinds through code that never throws; a debugger finds the
      # frames in the separate debug file (.debug_frame) instead.
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-asynchronous-unwind-tables -fno-unwind-tables>)
    endif()
  endforeach()
endfunction()

# zt_link_without_cxx_runtime(<target>): build the library as module code
# and link it as the module's libraries are: the C driver, the runtime
# pieces last (call it after the target's own target_link_libraries), and
# natively those pieces hidden, so that they stay the library's own as they
# are on Windows, and (unsanitized) every symbol resolved at link time.
function(zt_link_without_cxx_runtime target)
  zt_module_code(${target})
  target_link_libraries(${target} PRIVATE zt_cxx_runtime)
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
  if(ZT_PLATFORM_ABI)
    # No C runtime library: our own start-up, the system's msvcrt.dll for
    # the C functions, ntdll.dll for the compiler's helpers.
    target_link_libraries(${target} PRIVATE zt_dll_startup msvcrt kernel32 ntdll)
    # The compiler asks for libcmt and oldnames in every object.
    target_link_options(${target} PRIVATE "LINKER:/nodefaultlib")
  endif()
  if(ZT_NATIVE)
    target_link_options(${target} PRIVATE "LINKER:--exclude-libs,libzt_cxx_runtime.a")
    # clang links a sanitizer's runtime into programs only, so a sanitized
    # library resolves its hooks from the program at load.
    if(NOT ZT_SANITIZE)
      target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
  endif()
endfunction()

# zt_module_library(<target> <description>): a module shared library, linked
# without the C++ runtime, with a version resource on Windows and, in a
# release build, its debug information in a file of its own
# (cmake/release.cmake). A link map goes to maps/<target>.map for the
# runtime check.
function(zt_module_library target description)
  zt_link_without_cxx_runtime(${target})
  zt_version_resource(${target} "${description}")
  zt_shipped_binary(${target})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/maps)
  if(ZT_PLATFORM_ABI)
    target_link_options(${target} PRIVATE "LINKER:/lldmap:${CMAKE_BINARY_DIR}/maps/${target}.map")
  else()
    target_link_options(${target} PRIVATE "LINKER:-Map=${CMAKE_BINARY_DIR}/maps/${target}.map")
  endif()
endfunction()
