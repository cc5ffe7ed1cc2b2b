// The one way the memory resources report a failure to provide storage that they detect
// themselves.
#ifndef VELTRA_CONTAINER_PMR_DETAIL_THROW_BAD_ALLOC_HPP
#define VELTRA_CONTAINER_PMR_DETAIL_THROW_BAD_ALLOC_HPP

namespace veltra::container::pmr::detail {

// Throws a std::bad_alloc whose what() is "bad allocation", not wrapped.
[[noreturn]] void throw_bad_alloc();

}  // namespace veltra::container::pmr::detail

#endif  // VELTRA_CONTAINER_PMR_DETAIL_THROW_BAD_ALLOC_HPP
