/* Valgrind's Memcheck client requests for Windows builds. Valgrind does not run Windows programs,
 * so every request does nothing and no program runs under it; Valgrind's own header is not used
 * there, since it holds pointers in unsigned long, 32 bits in 64-bit Windows. */
#ifndef VELTRA_WINDOWS_VALGRIND_MEMCHECK_H
#define VELTRA_WINDOWS_VALGRIND_MEMCHECK_H

#define RUNNING_ON_VALGRIND 0
#define VALGRIND_ENABLE_ERROR_REPORTING ((void)0)
#define VALGRIND_DISABLE_ERROR_REPORTING ((void)0)
#define VALGRIND_MALLOCLIKE_BLOCK(address, size, red_zone, zeroed) \
    ((void)(address), (void)(size), (void)(red_zone), (void)(zeroed))
#define VALGRIND_FREELIKE_BLOCK(address, red_zone) ((void)(address), (void)(red_zone))
#define VALGRIND_RESIZEINPLACE_BLOCK(address, old_size, new_size, red_zone) \
    ((void)(address), (void)(old_size), (void)(new_size), (void)(red_zone))
#define VALGRIND_MAKE_MEM_DEFINED(address, size) ((void)(address), (void)(size), 0)
#define VALGRIND_MAKE_MEM_NOACCESS(address, size) ((void)(address), (void)(size), 0)

#endif
