# The desktop program `lumivex`: on Linux with the GTK shell (lumivex_shell_gtk), built only when
# GTK 3, WebKitGTK 4.1 and brotli are found; on Windows with the WebView2 shell (cmake/webview2.cmake),
# built when the WebView2 SDK is given (LUMIVEX_WEBVIEW2_SDK). Included from the top-level
# CMakeLists.txt.

# Not under ThreadSanitizer: GLib, WebKit and JavaScriptCore are built without it, so their own
# locks are invisible to it and it reports every hand-over through them (hundreds of reports in a
# start-up); the GTK program's tests run in the plain and ASan/UBSan builds.
if(LUMIVEX_TSAN)
    message(STATUS "ThreadSanitizer build: the desktop program is not built")
    return()
endif()

pkg_check_modules(BROTLI IMPORTED_TARGET libbrotlienc libbrotlidec)
if(WIN32)
    set(LUMIVEX_WEBVIEW2_SDK "" CACHE PATH "The Microsoft.Web.WebView2 package's folder (scripts/windows/webview2-sdk.sh)")
    if(NOT (BROTLI_FOUND AND EXISTS "${LUMIVEX_WEBVIEW2_SDK}/build/native/include/WebView2.h"))
        message(STATUS "brotli or the WebView2 SDK missing: the desktop program is not built")
        return()
    endif()
else()
    pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
    pkg_check_modules(WEBKIT IMPORTED_TARGET webkit2gtk-4.1)
    if(NOT (GTK3_FOUND AND WEBKIT_FOUND AND BROTLI_FOUND))
        message(STATUS "GTK 3, WebKitGTK 4.1 or brotli missing: the desktop program is not built")
        return()
    endif()
endif()

# Sets of files built into the program, brotli-compressed, generated at build time (see
# shell/desktop/embedded_files.hpp); a single script goes in as it is, through lumivex_embed_file.
# In the Windows build the tool is a Windows program too, run under Wine.
add_executable(lumivex_embed_files ${PROJECT_SOURCE_DIR}/tools/embed_files.cpp)
target_link_libraries(lumivex_embed_files PRIVATE PkgConfig::BROTLI)
lumivex_program(lumivex_embed_files)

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

# What every desktop shell needs whatever draws its windows: the UI thread's queue, the page's
# calls, the dialogs' options and their scripted double, the embedded files, the bridge script, the
# test hook's protocol.
lumivex_shell_backend(lumivex_shell_desktop desktop)
target_link_libraries(lumivex_shell_desktop PUBLIC PkgConfig::BROTLI)
lumivex_embed_file(lumivex_shell_desktop ${PROJECT_SOURCE_DIR}/src/shell/desktop/bridge.js bridge_js)

# The page: dist/ as scripts/build-ui.sh writes it, or a small placeholder until then, which no
# package takes (scripts/windows/package.sh). The glob is looked at again on every build, so a page
# built later is picked up. The licences of what the page's script bundles are beside it in
# dist-licenses/.
file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/dist/*)
if(EXISTS ${PROJECT_SOURCE_DIR}/dist/index.html)
    set(page_dir ${PROJECT_SOURCE_DIR}/dist)
    set(page_files ${dist_files})
    set(page_licenses ${PROJECT_SOURCE_DIR}/dist-licenses)
else()
    message(WARNING "dist/ is not built (scripts/build-ui.sh): the desktop program embeds the placeholder page")
    set(page_dir ${PROJECT_SOURCE_DIR}/src/shell/desktop/placeholder)
    file(GLOB_RECURSE page_files CONFIGURE_DEPENDS ${page_dir}/*)
    set(page_licenses)
endif()

if(WIN32)
    include(cmake/webview2.cmake)
else()
    include(cmake/gtk.cmake)
endif()
lumivex_embed_set(lumivex page_files ON ${page_dir} ${page_files})
lumivex_embed_set(lumivex icon_files ON ${PROJECT_SOURCE_DIR}/icons
    ${PROJECT_SOURCE_DIR}/icons/32x32.png ${PROJECT_SOURCE_DIR}/icons/128x128.png
    ${PROJECT_SOURCE_DIR}/icons/128x128@2x.png)
