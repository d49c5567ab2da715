# The Windows trees' shipped DLLs: ztgraph.dll, qvgu3260.dll and qvrs3260.dll
# in the platform's C++ ABI, as the host's own libraries are built. One CMake
# tree has one C++ compiler, so they come from a sub-build of this source tree
# with cmake/toolchain-msvc-abi.cmake, which puts them into this tree's bin/,
# beside zthost.exe and the tests built by MinGW. Here they are imported
# targets of the usual names, so that tests depend on them and find them.
include(ExternalProject)

set(ZT_PLATFORM_ABI_DIR ${CMAKE_BINARY_DIR}/platform-abi)
set(zt_abi_bin ${CMAKE_BINARY_DIR}/bin)
set(zt_abi_dlls ztgraph qvgu3260 qvrs3260)
set(zt_abi_byproducts "")
foreach(name ${zt_abi_dlls})
  list(APPEND zt_abi_byproducts ${zt_abi_bin}/${name}.dll ${ZT_PLATFORM_ABI_DIR}/lib/${name}.lib)
endforeach()

ExternalProject_Add(zt_platform_abi
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ZT_PLATFORM_ABI_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-msvc-abi.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DZT_PLATFORM_ABI=ON
    -DZT_RELEASE=${ZT_RELEASE}
    -DZT_PLATFORM_ABI_BIN=${zt_abi_bin}
  # Its own build runs beside this one's: a few jobs keep the two within the
  # machine's share.
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${ZT_PLATFORM_ABI_DIR} --parallel 3
  INSTALL_COMMAND ""
  # The sub-build knows its own dependencies; this tree cannot see them.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${zt_abi_byproducts})

if(ZT_RELEASE)
  # The platform's debug form of what ships: each DLL's PDB, beside the
  # package rather than in it, for a debugger to find by the DLL's record.
  set(pdbs "")
  foreach(name ${zt_abi_dlls})
    list(APPEND pdbs ${zt_abi_bin}/${name}.pdb)
  endforeach()
  ExternalProject_Add_Step(zt_platform_abi pdbs_beside_package
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packages
    COMMAND ${CMAKE_COMMAND} -E copy ${pdbs} ${CMAKE_BINARY_DIR}/packages
    DEPENDEES build ALWAYS TRUE)
endif()

foreach(name ${zt_abi_dlls})
  add_library(${name} SHARED IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION ${zt_abi_bin}/${name}.dll
    IMPORTED_IMPLIB ${ZT_PLATFORM_ABI_DIR}/lib/${name}.lib)
  add_dependencies(${name} zt_platform_abi)
endforeach()
# The link maps, for the runtime check (tests/module/check_runtime.sh).
set(ZT_PLATFORM_ABI_MAPS ${ZT_PLATFORM_ABI_DIR}/maps)
