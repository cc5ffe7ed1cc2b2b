// Replaces the global allocation operators of the test program (the library's allocations come
// here too) so that a test can make one allocation throw std::bad_alloc and can count the
// allocations that are still live.
#ifndef VELTRA_TESTS_DATE_TIME_ALLOCATION_FAILURE_HPP
#define VELTRA_TESTS_DATE_TIME_ALLOCATION_FAILURE_HPP

namespace veltra::test {

// The allocation `skipped` allocations from now (0: the next one) throws std::bad_alloc.
void fail_allocation(unsigned skipped);
// No allocation fails any more. True when a failure was armed and not reached.
bool disarm_allocation_failure();
// Allocations made and not yet released since the program started.
long live_allocations();

}  // namespace veltra::test

#endif  // VELTRA_TESTS_DATE_TIME_ALLOCATION_FAILURE_HPP
