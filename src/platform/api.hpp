// The mark of the platform layer's exported operations. The layer is a shared library built
// like the deliverables (veltra/config.hpp): only what carries this mark is exported.
#ifndef VELTRA_PLATFORM_API_HPP
#define VELTRA_PLATFORM_API_HPP

#include "veltra/config.hpp"

#if defined(veltra_platform_EXPORTS)
#define VELTRA_PLATFORM_API VELTRA_SYMBOL_EXPORT
#else
#define VELTRA_PLATFORM_API VELTRA_SYMBOL_IMPORT
#endif

// The calling convention of the system's own functions, for the types of pointers to them
// (get_proc_address): WINAPI, which is __stdcall in 32-bit Windows and the default convention
// in 64-bit Windows; the default where the layer provides the functions itself.
#if defined(_WIN32) && defined(__i386__)
#define VELTRA_PLATFORM_WINAPI __stdcall
#else
#define VELTRA_PLATFORM_WINAPI
#endif

#endif  // VELTRA_PLATFORM_API_HPP
