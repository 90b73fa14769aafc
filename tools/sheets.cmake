# qzs-sheets: a keypad console session's data sheets into a PDF file, onto the default printer
# through the report interface, or as plain text pages straight onto the first printer.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(qzs-sheets ${CMAKE_CURRENT_LIST_DIR}/sheets.cpp)
target_link_libraries(qzs-sheets PRIVATE qzs_keypad_console qzs_direct_sheets
                      qzs_reportif_seam qzs_reportif Qt6::Widgets)
add_dependencies(qzs-sheets kpengn30 kpctrl30)
