# zthost_fault_<name>: the fault plug-in of fault_plugin.cpp with one fault,
# for the tests of zthost check. Built without exceptions, type information
# or a C++ runtime to link, so that nothing but the fault is left behind.
set(zthost_faults
  text_overrun=FAULT_TEXT_OVERRUN
  leak_per_load=FAULT_LEAK_PER_LOAD
  crash_on_zero_bytes=FAULT_CRASH_ON_ZERO_BYTES
  foreign_interface=FAULT_FOREIGN_INTERFACE
  hang_on_odd_bytes=FAULT_HANG_ON_ODD_BYTES
  hang_after_draws=FAULT_HANG_AFTER_DRAWS
  no_free_on_release=FAULT_NO_FREE_ON_RELEASE
  draw_fails=FAULT_DRAW_FAILS
  zero_period=FAULT_ZERO_PERIOD
  huge_update=FAULT_HUGE_UPDATE
  allocate_in_draw=FAULT_ALLOCATE_IN_DRAW
  code_page_texts=FAULT_CODE_PAGE_TEXTS
  none=FAULT_NONE)
set(zthost_fault_plugins "")
foreach(entry ${zthost_faults})
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 0 name)
  list(GET pair 1 definition)
  add_library(zthost_fault_${name} SHARED ${CMAKE_CURRENT_LIST_DIR}/fault_plugin.cpp)
  set_target_properties(zthost_fault_${name} PROPERTIES PREFIX "" NO_SONAME ON)
  target_compile_definitions(zthost_fault_${name} PRIVATE ${definition})
  zt_link_without_cxx_runtime(zthost_fault_${name})
  list(APPEND zthost_fault_plugins zthost_fault_${name})
endforeach()
