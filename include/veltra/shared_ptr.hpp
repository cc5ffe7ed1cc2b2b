// The suite's reference-counted pointer: the standard one already keeps a use count and a weak
// count changed atomically, disposes of the object when the use count reaches zero and of the
// counter block when the weak count does.
#ifndef VELTRA_SHARED_PTR_HPP
#define VELTRA_SHARED_PTR_HPP

#include <memory>

namespace veltra {

template <class T>
using shared_ptr = std::shared_ptr<T>;

}  // namespace veltra

#endif  // VELTRA_SHARED_PTR_HPP
