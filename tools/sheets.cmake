# qzs-sheets: a keypad console session's data sheets into a PDF file, onto the default printer
# through the report interface, or as plain text pages straight onto the first printer.
# Qt only for the printing roads, from a module loaded then (widgets_app.h): a PDF export and a
# usage error load none of it.
find_package(Qt6 REQUIRED COMPONENTS Core Widgets)
add_library(qzs_widgets_app MODULE ${CMAKE_CURRENT_LIST_DIR}/widgets_app_module.cpp)
target_include_directories(qzs_widgets_app PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(qzs_widgets_app PRIVATE Qt6::Widgets)
set_target_properties(qzs_widgets_app PROPERTIES CXX_VISIBILITY_PRESET hidden
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_executable(qzs-sheets ${CMAKE_CURRENT_LIST_DIR}/sheets.cpp
                          ${CMAKE_CURRENT_LIST_DIR}/widgets_app.cpp)
target_link_libraries(qzs-sheets PRIVATE qzs_keypad_console qzs_direct_sheets
                      qzs_reportif_seam qzs_reportif ${CMAKE_DL_LIBS})
add_dependencies(qzs-sheets kpengn30 kpctrl30 qzs_widgets_app)
