# zt_test_signals: the signal kernels' test signals (test_signals.h), for
# their tests and their benchmarks; defined once however many folders
# include this file.
include_guard(GLOBAL)
add_library(zt_test_signals STATIC ${CMAKE_CURRENT_LIST_DIR}/test_signals.cpp)
