qzs_add_bench(bench_invoke_probes
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_invoke_probes.cpp
  LIBS qzs_automation)
target_include_directories(bench_invoke_probes PRIVATE ${PROJECT_SOURCE_DIR})
