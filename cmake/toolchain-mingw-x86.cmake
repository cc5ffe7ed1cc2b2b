# 32-bit x86 Windows, cross-compiled with MinGW-w64 (GCC, posix threads); the programs run under
# 32-bit Wine where the kernel runs 32-bit programs (cmake/veltra_wine.cmake). Floating-point
# arithmetic in SSE2 registers, as in the Linux x86 build (cmake/toolchain-x86.cmake); frame
# pointers kept, since RtlCaptureStackBackTrace walks them in 32-bit code.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VELTRA_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -fno-omit-frame-pointer")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -fno-omit-frame-pointer")
include(${CMAKE_CURRENT_LIST_DIR}/mingw_common.cmake)
