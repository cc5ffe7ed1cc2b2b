// Settings shared by every library of the suite.
#ifndef VELTRA_CONFIG_HPP
#define VELTRA_CONFIG_HPP

// Mark what a library exports, as seen while building it and as seen by its users. Each library
// defines its own VELTRA_<LIBRARY>_API as the first while it is built (CMake defines
// <target>_EXPORTS then) and as the second otherwise.
//
// VELTRA_EXCEPTION_TYPE marks a header-level type whose objects are thrown across library
// boundaries: its type information must be recognised as one in the process so that a program
// catches it by type. VELTRA_LOCAL keeps a member out of its class's exports.
//
// On Windows a DLL exports what is marked dllexport and its users import it (data cannot be
// reached otherwise); the C++ run-time compares type information by name across DLLs, so a
// thrown type needs no mark. On ELF systems libraries are built with hidden visibility by
// default and both sides see default visibility.
#if defined(_WIN32)
#define VELTRA_SYMBOL_EXPORT __declspec(dllexport)
#define VELTRA_SYMBOL_IMPORT __declspec(dllimport)
#define VELTRA_EXCEPTION_TYPE
#define VELTRA_LOCAL
#else
#define VELTRA_SYMBOL_EXPORT __attribute__((visibility("default")))
#define VELTRA_SYMBOL_IMPORT __attribute__((visibility("default")))
#define VELTRA_EXCEPTION_TYPE __attribute__((visibility("default")))
#define VELTRA_LOCAL __attribute__((visibility("hidden")))
#endif

#endif  // VELTRA_CONFIG_HPP
