# qzs-gen-pages FOLDER ICON: the settings pages from their descriptions, and the program's icon as
# the pages' favicon.ico. The build writes them into HTMLFiles beside the built programs, where
# the programs look for them: beside the tools (QZS_HTML_DIR) and beside korva-qzs.
add_executable(qzs-gen-pages ${CMAKE_CURRENT_LIST_DIR}/gen_pages.cpp)
target_link_libraries(qzs-gen-pages PRIVATE qzs_settings qzs_programming)
set(QZS_HTML_DIR ${CMAKE_CURRENT_BINARY_DIR}/HTMLFiles CACHE INTERNAL "the staged settings pages")
set(qzs_icon ${PROJECT_SOURCE_DIR}/resources/korva-qzs.png)
set(qzs_page_commands COMMAND qzs-gen-pages ${QZS_HTML_DIR} ${qzs_icon}
  COMMAND qzs-gen-pages $<TARGET_FILE_DIR:korva-qzs>/HTMLFiles ${qzs_icon})
add_custom_command(OUTPUT ${QZS_HTML_DIR}/.stamp
  ${qzs_page_commands}
  COMMAND ${CMAKE_COMMAND} -E touch ${QZS_HTML_DIR}/.stamp
  DEPENDS qzs-gen-pages ${qzs_icon}
  COMMENT "Settings pages")
add_custom_target(qzs_html_pages ALL DEPENDS ${QZS_HTML_DIR}/.stamp)
