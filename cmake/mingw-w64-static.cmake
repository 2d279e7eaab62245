# Loaded after CMake's Windows-GNU platform rules, which prefer DLL import libraries: every
# library this build finds must be a static one (the programs link with -static).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
