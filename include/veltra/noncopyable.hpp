// An empty base that forbids copying.
#ifndef VELTRA_NONCOPYABLE_HPP
#define VELTRA_NONCOPYABLE_HPP

namespace veltra {
namespace noncopyable_ {

class noncopyable {
  protected:
    constexpr noncopyable() = default;
    ~noncopyable() = default;

  public:
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;
};

}  // namespace noncopyable_

using noncopyable = noncopyable_::noncopyable;

}  // namespace veltra

#endif  // VELTRA_NONCOPYABLE_HPP
