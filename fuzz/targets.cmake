# The fuzz targets: each one source (defining LLVMFuzzerTestOneInput) and the
# libraries it drives. Included by fuzz/CMakeLists.txt, which links each with
# libFuzzer, and by tests/robustness/, which replays the corpus and the kept
# crash inputs through the same sources in every build, Wine included.
include_guard(GLOBAL)

set(ZT_FUZZ_TARGETS byte_string string_map path_list analyzer fixed_fft bin_loudness
  wave_reader option_values update_feeder)

set(ZT_FUZZ_byte_string_SOURCES ${CMAKE_CURRENT_LIST_DIR}/byte_string_fuzzer.cpp)
set(ZT_FUZZ_byte_string_LIBS zt_foundation zt_platform)

set(ZT_FUZZ_string_map_SOURCES ${CMAKE_CURRENT_LIST_DIR}/string_map_fuzzer.cpp)
set(ZT_FUZZ_string_map_LIBS zt_foundation zt_platform)

set(ZT_FUZZ_path_list_SOURCES ${CMAKE_CURRENT_LIST_DIR}/path_list_fuzzer.cpp)
set(ZT_FUZZ_path_list_LIBS zt_loader zt_foundation zt_platform)

# The real plug-in, loaded by file name and driven through its slot table;
# the spectrum model runs on the kernels of zt_dsp, the frames on surfaces.
set(ZT_FUZZ_analyzer_SOURCES ${CMAKE_CURRENT_LIST_DIR}/analyzer_fuzzer.cpp)
set(ZT_FUZZ_analyzer_LIBS zt_frame_surface zt_dsp qvgu3260 zt_platform)
if(ZT_WIN32)
  list(APPEND ZT_FUZZ_analyzer_LIBS user32)  # FillRect paints the canary
endif()
set(ZT_FUZZ_analyzer_DEPENDS ztgraph qvrs3260)

set(ZT_FUZZ_fixed_fft_SOURCES ${CMAKE_CURRENT_LIST_DIR}/fixed_fft_fuzzer.cpp)
set(ZT_FUZZ_fixed_fft_LIBS zt_dsp)

set(ZT_FUZZ_bin_loudness_SOURCES ${CMAKE_CURRENT_LIST_DIR}/bin_loudness_fuzzer.cpp)
set(ZT_FUZZ_bin_loudness_LIBS zt_dsp)

# zthost's readers of outside input: its RIFF/WAVE reader (natively also
# held against libsndfile, which zthost itself loads only on demand), its
# option values and its update cutting.
set(ZT_FUZZ_wave_reader_SOURCES ${CMAKE_CURRENT_LIST_DIR}/wave_reader_fuzzer.cpp)
set(ZT_FUZZ_wave_reader_LIBS zthost_core)
if(NOT ZT_WIN32)
  list(APPEND ZT_FUZZ_wave_reader_LIBS PkgConfig::SNDFILE)
endif()

set(ZT_FUZZ_option_values_SOURCES ${CMAKE_CURRENT_LIST_DIR}/option_values_fuzzer.cpp)
set(ZT_FUZZ_option_values_LIBS zt_hosting)

set(ZT_FUZZ_update_feeder_SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_feeder_fuzzer.cpp)
set(ZT_FUZZ_update_feeder_LIBS zthost_core)

# The libraries a target needs are all defined (subsystems come and go while
# the tree is being built up).
function(zt_fuzz_target_available name result)
  set(available TRUE)
  foreach(lib ${ZT_FUZZ_${name}_LIBS} ${ZT_FUZZ_${name}_DEPENDS})
    if(NOT TARGET ${lib} AND NOT lib STREQUAL "user32")
      set(available FALSE)
    endif()
  endforeach()
  set(${result} ${available} PARENT_SCOPE)
endfunction()
