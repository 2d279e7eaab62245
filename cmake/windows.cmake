# The Windows build (cmake/mingw-w64.cmake finds the libraries): SHA-256 and random ids come from
# the system (BCrypt), so there is no OpenSSL or libuuid to find; known folders and the shell come
# from shell32 and ole32 (MinGW's uuid library holds the folder ids).
set(LUMIVEX_PLATFORM windows)
set(LUMIVEX_PLATFORM_LIBS bcrypt shell32 ole32 uuid)

# Every program carries the application manifest (cmake/windows/lumivex.manifest).
enable_language(RC)
function(lumivex_program target)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/windows/manifest.rc)
endfunction()
