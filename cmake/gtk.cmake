# The desktop program on Linux: the GTK shell and `lumivex` with it. Included from cmake/desktop.cmake.

# GModule's link flags export every symbol of the program. WebKit's own copies of library
# templates (shared_ptr's release among them) would then bind to the program's, built with other
# flags; nothing loads symbols from the program, so it exports none.
get_target_property(webkit_link_options PkgConfig::WEBKIT INTERFACE_LINK_OPTIONS)
if(webkit_link_options)
    list(REMOVE_ITEM webkit_link_options "-Wl,--export-dynamic")
    set_target_properties(PkgConfig::WEBKIT PROPERTIES INTERFACE_LINK_OPTIONS "${webkit_link_options}")
endif()

lumivex_shell_backend(lumivex_shell_gtk gtk)
target_link_libraries(lumivex_shell_gtk PUBLIC lumivex_shell_desktop PkgConfig::GTK3 PkgConfig::WEBKIT)
lumivex_embed_file(lumivex_shell_gtk ${PROJECT_SOURCE_DIR}/src/shell/gtk/scan_relay.js scan_relay_js)

add_executable(lumivex ${PROJECT_SOURCE_DIR}/src/main.cpp ${PROJECT_SOURCE_DIR}/src/lib/desktop_run.cpp)
target_link_libraries(lumivex PRIVATE lumivex_app lumivex_shell_gtk)

# Installed with its documentation, and beside that the licences of what the page bundles.
install(TARGETS lumivex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(page_licenses)
    install(DIRECTORY ${page_licenses}/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
