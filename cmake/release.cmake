# Release builds and packages. The release presets set ZT_RELEASE: the
# shipped binaries are optimised as the benchmarked build is, their debug
# information moves to <file>.debug beside them (linked by .gnu_debuglink),
# and cpack makes ztgraph-<version>-win32.zip or
# ztgraph-<version>-linux-x86_64.tar.gz with a SHA-256 sum. Each package
# (and cmake --install) carries LICENSE.txt and THIRD-PARTY-NOTICES.txt.

if(ZT_RELEASE)
  # Each function and datum in a section of its own, so that the module
  # libraries' links drop whatever only the tests and benchmarks reach. The
  # code itself is what the benchmarks measure (the same -O2).
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

# zt_version_resource(<target> <description>): on Windows, a VERSIONINFO
# resource from the project's version, beside the target's other resources.
function(zt_version_resource target description)
  if(NOT ZT_WIN32)
    return()
  endif()
  enable_language(RC)
  set(ZT_FILE_DESCRIPTION "${description}")
  get_target_property(prefix ${target} PREFIX)
  if(NOT prefix OR prefix STREQUAL "prefix-NOTFOUND")
    set(prefix "")
  endif()
  set(ZT_FILE_BASE "${prefix}${target}")
  set(ZT_FILE_NAME "${ZT_FILE_BASE}.dll")
  set(rc ${CMAKE_BINARY_DIR}/resources/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/resources/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# zt_shipped_binary(<target>): in a release build, the debug information
# goes to a separate file and the binary itself is stripped.
function(zt_shipped_binary target)
  if(ZT_PLATFORM_ABI)
    # The platform's own debug form: a PDB from lld-link beside the DLL,
    # named in the DLL by file name only, so a debugger finds it wherever
    # both are copied. The DLL itself carries no symbols.
    target_link_options(${target} PRIVATE "LINKER:/debug" "LINKER:/pdbaltpath:%_PDB%")
    if(ZT_RELEASE)
      target_link_options(${target} PRIVATE "LINKER:/opt:ref" "LINKER:/opt:icf")
    endif()
    return()
  endif()
  if(NOT ZT_RELEASE)
    return()
  endif()
  target_link_options(${target} PRIVATE "LINKER:--gc-sections")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -E chdir $<TARGET_FILE_DIR:${target}>
            ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE_NAME:${target}>
    VERBATIM)
endfunction()

# zt_size_over_speed(<target>...): in a release build, code that runs when
# the plug-in loads or is configured, never per frame, is optimised for size.
function(zt_size_over_speed)
  if(NOT ZT_RELEASE)
    return()
  endif()
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -Os)
  endforeach()
endfunction()

# zt_install_plugin_folder(): outside a release, natively, the plug-in and
# its host libraries into ZT_PLUGIN_INSTALL_DIR as the package lays them out
# (a release's zt_package installs them with zthost), so that cmake --install
# of any native tree gives the players' adapters their plug-in.
function(zt_install_plugin_folder)
  install(TARGETS ztgraph qvgu3260 qvrs3260 LIBRARY DESTINATION ${ZT_PLUGIN_INSTALL_DIR})
endfunction()

# zt_notice(<output> <part>...): the parts in resources/notices/, in order,
# with @VERSION@ filled in.
function(zt_notice output)
  set(text "")
  foreach(part ${ARGN})
    set(file ${PROJECT_SOURCE_DIR}/resources/notices/${part})
    file(READ ${file} part_text)
    string(APPEND text "${part_text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endforeach()
  set(VERSION ${PROJECT_VERSION})
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
endfunction()

# The package. On Windows everything flat in one directory, as a host user
# copies it. Natively the layout of an installed library, which cmake
# --install and the tarball share: the plug-in, its host libraries and
# zthost with its modules together in <libdir>/ztgraph (each finds the
# others beside itself), bin/zthost a link to that zthost, and the
# GStreamer element in <libdir>/gstreamer-1.0, apart from the plug-in (the
# GStreamer scanner opens every library in its folders) and finding it in
# ../ztgraph; the Audacious panels in Audacious's own folder
# (audacious/CMakeLists.txt), finding it by the path between the two.
function(zt_package)
  if(ZT_WIN32)
    set(bin .)
    # The DLLs come from the platform-ABI sub-build (cmake/platform_abi.cmake);
    # their PDBs stay out of the archive, beside it.
    install(IMPORTED_RUNTIME_ARTIFACTS ztgraph qvgu3260 qvrs3260 RUNTIME DESTINATION ${bin})
    install(TARGETS zthost RUNTIME DESTINATION ${bin})
  else()
    set(bin ${ZT_PLUGIN_INSTALL_DIR})
    install(TARGETS ztgraph qvgu3260 qvrs3260 zthost
            RUNTIME DESTINATION ${bin} LIBRARY DESTINATION ${bin})
    install(TARGETS gstztgraph LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/gstreamer-1.0)
    # The VLC module where VLC looks (its own folder under a /usr prefix,
    # VLC_PLUGIN_PATH=<prefix>/lib/vlc/plugins elsewhere), finding the
    # plug-in in ../../../ztgraph.
    install(TARGETS ztgraph_vlc LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/vlc/plugins/visualization)
    install(CODE "
      set(programs \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(MAKE_DIRECTORY \"\${programs}\")
      file(CREATE_LINK ../${bin}/zthost \"\${programs}/zthost\" SYMBOLIC)")
  endif()
  if(TARGET zthost-pulse)
    install(TARGETS zthost-pulse zthost-sndfile zthost-av LIBRARY DESTINATION ${bin})
  endif()
  if(ZT_WIN32)
    set(readme ${PROJECT_SOURCE_DIR}/resources/package-readme-win32.txt)
    set(platform win32)
    set(CPACK_GENERATOR ZIP)
  else()
    set(readme ${PROJECT_SOURCE_DIR}/resources/package-readme-linux.txt)
    set(platform linux-x86_64)
    set(CPACK_GENERATOR TGZ)
  endif()
  set(VERSION ${PROJECT_VERSION})
  configure_file(${readme} ${CMAKE_BINARY_DIR}/package/README.txt @ONLY)
  # The licences: ztgraph's own, and the notice of what each shipped binary
  # links or holds of others' code, one part per binary (tests/package
  # holds the parts to what the binaries link).
  if(ZT_WIN32)
    set(notice_parts
      header-win32.txt
      plugin-win32.txt       # ztgraph.dll, qvgu3260.dll, qvrs3260.dll
      zthost-win32.txt       # zthost.exe
      cli11.txt              # the notices its licences ask for
      mingw-w64.txt)
  else()
    set(notice_parts
      header-linux.txt
      plugin-linux.txt       # ztgraph.so, libqvgu3260.so, qvrs3260.so
      zthost-linux.txt       # zthost
      zthost-sndfile.txt     # zthost-sndfile.so
      zthost-pulse.txt       # zthost-pulse.so
      zthost-av.txt          # zthost-av.so
      gstreamer-element.txt  # lib/gstreamer-1.0/libgstztgraph.so, the GStreamer element
      vlc-module.txt         # lib/vlc/plugins/visualization/libztgraph_plugin.so, the VLC module
      audacious-panels.txt   # the Audacious panels, graph-analyzer*.so
      cli11.txt)             # the notice its licence asks for
  endif()
  zt_notice(${CMAKE_BINARY_DIR}/package/THIRD-PARTY-NOTICES.txt ${notice_parts})
  install(FILES ${CMAKE_BINARY_DIR}/package/README.txt ${CMAKE_BINARY_DIR}/package/THIRD-PARTY-NOTICES.txt
          DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  set(CPACK_PACKAGE_NAME ztgraph)
  set(CPACK_PACKAGE_VENDOR ztgraph)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME ztgraph-${PROJECT_VERSION}-${platform})
  set(CPACK_PACKAGE_CHECKSUM SHA256)
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
  set(CPACK_STRIP_FILES OFF)  # stripped at build time, debug links kept
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
  include(CPack)
endfunction()
