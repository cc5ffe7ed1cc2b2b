// The heap consistency walk, for tests and stress runs (not part of the deliverable): it walks
// every segment and bin and checks every invariant of the chunk format, the bins, the victim,
// the top and the accounting. It takes the heap lock.
#ifndef VELTRA_CONTAINER_HEAP_DETAIL_CONSISTENCY_HPP
#define VELTRA_CONTAINER_HEAP_DETAIL_CONSISTENCY_HPP

#include <span>
#include <string>

namespace veltra::container::detail {

// The chunks, bins, masks, victim, top and segments. Empty when consistent, else the first
// violation found.
std::string heap_structure_problem();

// heap_structure_problem, plus the accounting against `live_blocks`, every block handed out by
// the counting entry points and not yet freed: in_use_counter equals their chunk sizes, the
// in-use chunks of the segments are exactly theirs (besides segment records), and
// footprint_bytes equals the segments plus the mappings of the direct ones.
std::string heap_consistency_problem(std::span<void* const> live_blocks);

}  // namespace veltra::container::detail

#endif  // VELTRA_CONTAINER_HEAP_DETAIL_CONSISTENCY_HPP
