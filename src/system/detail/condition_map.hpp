// The mapping of operating-system error numbers to generic conditions.
#ifndef VELTRA_SYSTEM_DETAIL_CONDITION_MAP_HPP
#define VELTRA_SYSTEM_DETAIL_CONDITION_MAP_HPP

namespace veltra::system::detail {

// The errno value of the generic condition that operating-system number `number` maps to, or -1
// when the number has no mapping.
int generic_condition_of(int number) noexcept;

}  // namespace veltra::system::detail

#endif  // VELTRA_SYSTEM_DETAIL_CONDITION_MAP_HPP
