# qzs-ttfsubset FONT TEXTFILE OUT: the TrueType subset the PDF export would embed for a text.
# Built from the subsetter's own sources and what they need (the font file's tables, the code
# pages, the CID table), not from the engine's output library: subsetting a font file needs no
# drawing layer and no Qt, and a tool that loads them spends most of its time loading them.
add_executable(qzs-ttfsubset
  ${CMAKE_CURRENT_LIST_DIR}/ttfsubset.cpp
  ${PROJECT_SOURCE_DIR}/engine/output/ttf_subset.cpp
  ${PROJECT_SOURCE_DIR}/engine/output/unicode_aj1.cpp
  ${PROJECT_SOURCE_DIR}/engine/core/font_ansi.cpp
  ${PROJECT_SOURCE_DIR}/platform/fonts/sfnt.cpp
  ${PROJECT_SOURCE_DIR}/platform/fonts/mapped_file.cpp)
# The CID table is generated with the output library.
add_dependencies(qzs-ttfsubset qzs_engine_output)
target_include_directories(qzs-ttfsubset PRIVATE ${PROJECT_SOURCE_DIR}
                           ${PROJECT_BINARY_DIR}/engine/output/generated)
target_link_libraries(qzs-ttfsubset PRIVATE qzs_base qzs_automation)
# Run once per subset, it would spend a third of its instructions binding the C++ runtime's
# symbols at start; linked in, the runtime brings only what the tool calls. The sanitizers
# bring their own runtime and keep the shared one.
if(NOT QZS_SANITIZE AND NOT QZS_TSAN)
  target_link_options(qzs-ttfsubset PRIVATE -static-libstdc++ -static-libgcc)
endif()
