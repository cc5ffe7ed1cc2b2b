// The memory resources' std::bad_alloc. The platform's std::bad_alloc names itself differently,
// so the resources throw a std::bad_alloc whose what() is the library's own text.
#include <new>

#include "container/pmr/detail/throw_bad_alloc.hpp"
#include "veltra/config.hpp"

namespace veltra::container::pmr::detail {

// Caught by clients as std::bad_alloc (or std::exception); never wrapped.
class VELTRA_EXCEPTION_TYPE bad_allocation final : public std::bad_alloc {
  public:
    const char* what() const noexcept override { return "bad allocation"; }
};

void throw_bad_alloc() {
    throw bad_allocation();
}

}  // namespace veltra::container::pmr::detail
