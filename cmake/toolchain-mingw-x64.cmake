# 64-bit Windows (x64), cross-compiled with MinGW-w64 (GCC, posix threads); the programs run
# under Wine (cmake/veltra_wine.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VELTRA_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw_common.cmake)
