// A bound for walks along chains stored in a file (deleted slots, duplicates, fragments): it
// notices when a chain comes back to a link it has already passed, in constant memory.
#ifndef MEDREFS_ENGINE_ENGINE_CHAIN_H_
#define MEDREFS_ENGINE_ENGINE_CHAIN_H_

#include <cstdint>

namespace medrefs::engine {

class ChainGuard {
 public:
  // limit: the most links any sound chain of this kind can have.
  explicit ChainGuard(std::uint64_t limit) : limit_(limit) {}

  // Called with each link in turn; false once the chain is longer than the limit or has come
  // back to an earlier link (a cycle is found within about twice its length plus its lead-in).
  bool step(std::uint64_t link) {
    if (++steps_ > limit_) return false;
    if (steps_ > 1 && link == saved_) return false;
    // Brent's method: remember the link at every power of two.
    if (steps_ == power_) {
      saved_ = link;
      power_ *= 2;
    }
    return true;
  }

 private:
  std::uint64_t limit_;
  std::uint64_t steps_ = 0;
  std::uint64_t power_ = 1;
  std::uint64_t saved_ = 0;
};

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_CHAIN_H_
