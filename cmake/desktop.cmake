# The desktop program: the GTK shell (lumivex_shell_gtk) and the `lumivex` executable, built only
# when GTK 3, WebKitGTK 4.1 and brotli are found. Included from the top-level CMakeLists.txt.

# Not under ThreadSanitizer: GLib, WebKit and JavaScriptCore are built without it, so their own
# locks are invisible to it and it reports every hand-over through them (hundreds of reports in a
# start-up); the desktop tests run in the plain and ASan/UBSan builds.
if(LUMIVEX_TSAN)
    message(STATUS "ThreadSanitizer build: the desktop program is not built")
    return()
endif()

pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(BROTLI IMPORTED_TARGET libbrotlienc libbrotlidec)
if(NOT (GTK3_FOUND AND WEBKIT_FOUND AND BROTLI_FOUND))
    message(STATUS "GTK 3, WebKitGTK 4.1 or brotli missing: the desktop program is not built")
    return()
endif()

# GModule's link flags export every symbol of the program. WebKit's own copies of library
# templates (shared_ptr's release among them) would then bind to the program's, built with other
# flags; nothing loads symbols from the program, so it exports none.
get_target_property(webkit_link_options PkgConfig::WEBKIT INTERFACE_LINK_OPTIONS)
if(webkit_link_options)
    list(REMOVE_ITEM webkit_link_options "-Wl,--export-dynamic")
    set_target_properties(PkgConfig::WEBKIT PROPERTIES INTERFACE_LINK_OPTIONS "${webkit_link_options}")
endif()

# Sets of files built into the program, brotli-compressed, generated at build time (see
# shell/desktop/embedded_files.hpp); a single script goes in as it is, through lumivex_embed_file.
add_executable(lumivex_embed_files ${PROJECT_SOURCE_DIR}/tools/embed_files.cpp)
target_link_libraries(lumivex_embed_files PRIVATE PkgConfig::BROTLI)

function(lumivex_embed_set target symbol compress base)
    set(output ${CMAKE_BINARY_DIR}/embedded/${symbol}.cpp)
    set(flag)
    if(compress)
        set(flag --brotli)
    endif()
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/embedded
        COMMAND lumivex_embed_files ${output} ${symbol} ${flag} ${base} ${ARGN}
        DEPENDS lumivex_embed_files ${ARGN}
        COMMENT "Embedding ${symbol}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
    # Each set's file names its arrays alike; they stay out of the combined sources.
    set_source_files_properties(${output} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# What every desktop shell needs whatever draws its windows: the UI thread's queue, the dialogs'
# options and their scripted double, the embedded files, the test hook's protocol.
lumivex_shell_backend(lumivex_shell_desktop desktop)
target_link_libraries(lumivex_shell_desktop PUBLIC PkgConfig::BROTLI)

lumivex_shell_backend(lumivex_shell_gtk gtk)
target_link_libraries(lumivex_shell_gtk PUBLIC lumivex_shell_desktop PkgConfig::GTK3 PkgConfig::WEBKIT)
lumivex_embed_file(lumivex_shell_gtk ${PROJECT_SOURCE_DIR}/src/shell/gtk/bridge.js bridge_js)
lumivex_embed_file(lumivex_shell_gtk ${PROJECT_SOURCE_DIR}/src/shell/gtk/scan_relay.js scan_relay_js)

# The page: dist/ as scripts/build-ui.sh writes it, or a small placeholder until then. The glob is
# looked at again on every build, so a page built later is picked up.
file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/dist/*)
if(EXISTS ${PROJECT_SOURCE_DIR}/dist/index.html)
    set(page_dir ${PROJECT_SOURCE_DIR}/dist)
    set(page_files ${dist_files})
else()
    set(page_dir ${PROJECT_SOURCE_DIR}/src/shell/desktop/placeholder)
    file(GLOB_RECURSE page_files CONFIGURE_DEPENDS ${page_dir}/*)
endif()

add_executable(lumivex ${PROJECT_SOURCE_DIR}/src/main.cpp ${PROJECT_SOURCE_DIR}/src/lib/desktop_run.cpp)
target_link_libraries(lumivex PRIVATE lumivex_app lumivex_shell_gtk)
lumivex_embed_set(lumivex page_files ON ${page_dir} ${page_files})
lumivex_embed_set(lumivex icon_files ON ${PROJECT_SOURCE_DIR}/icons
    ${PROJECT_SOURCE_DIR}/icons/32x32.png ${PROJECT_SOURCE_DIR}/icons/128x128.png
    ${PROJECT_SOURCE_DIR}/icons/128x128@2x.png)
