# The Windows build (cmake/mingw-w64.cmake finds the libraries): SHA-256 and random ids come from
# the system (BCrypt, the RPC runtime), so there is no OpenSSL or libuuid to find.
set(LUMIVEX_PLATFORM windows)
set(LUMIVEX_PLATFORM_LIBS bcrypt rpcrt4)
