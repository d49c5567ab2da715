# 32-bit Windows DLLs in the platform's own C++ ABI (decorated names,
# __thiscall members, one destructor slot), as a host's libraries built with
# the platform's compiler expect. clang and lld-link, with no SDK and no C
# runtime library: the Win32, C and C++ declarations the module tree uses are
# our own (platform/win32_decls.h, platform/freestanding/), import libraries
# come from platform/imports/*.def.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZT_MSVC_TARGET i686-pc-windows-msvc)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${ZT_MSVC_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${ZT_MSVC_TARGET})
set(CMAKE_LINKER lld-link)
set(CMAKE_RC_COMPILER llvm-rc)
set(CMAKE_AR llvm-ar)
set(CMAKE_RANLIB llvm-ranlib)
set(CMAKE_MT "")
# Compiler checks link a program, and there is no C runtime to link one with.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

execute_process(COMMAND clang -print-resource-dir OUTPUT_VARIABLE ZT_CLANG_RESOURCE_DIR
                OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(ZT_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
# Our own headers first, then clang's (stdint.h, cpuid.h, the intrinsics).
set(ZT_FREESTANDING_FLAGS
    "-nostdinc -isystem ${ZT_SOURCE_ROOT}/platform/freestanding -isystem ${ZT_CLANG_RESOURCE_DIR}/include")
set(CMAKE_C_FLAGS_INIT "${ZT_FREESTANDING_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZT_FREESTANDING_FLAGS} -fno-exceptions -fno-rtti")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Xlinker /machine:x86")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Xlinker /machine:x86 -Xlinker /nodefaultlib")
# No SDK import libraries exist: each DLL names its own (platform/imports/).
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries every C link takes")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries every C++ link takes")
