// Settings shared by every library of the suite.
#ifndef VELTRA_CONFIG_HPP
#define VELTRA_CONFIG_HPP

// Marks what a library exports. Libraries are built with hidden visibility by default; each
// defines its own VELTRA_<LIBRARY>_API as this.
#define VELTRA_SYMBOL_EXPORT __attribute__((visibility("default")))

// Marks a header-level type whose objects are thrown across library boundaries: its type
// information must be one in the process so that a program catches it by type.
#define VELTRA_EXCEPTION_TYPE __attribute__((visibility("default")))

#endif  // VELTRA_CONFIG_HPP
