// The mark of the platform layer's exported operations. The layer is a shared library built
// with hidden visibility, like the deliverables: only what carries this mark is exported.
#ifndef VELTRA_PLATFORM_API_HPP
#define VELTRA_PLATFORM_API_HPP

#define VELTRA_PLATFORM_API __attribute__((visibility("default")))

#endif  // VELTRA_PLATFORM_API_HPP
