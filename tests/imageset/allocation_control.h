// Control over the global allocation operator of the test program, which this folder replaces:
// tests can make one chosen allocation fail, see the largest request made, and count the blocks
// alive.
#ifndef RESPACK_TESTS_IMAGESET_ALLOCATION_CONTROL_H_
#define RESPACK_TESTS_IMAGESET_ALLOCATION_CONTROL_H_

#include <cstddef>

namespace allocation_control {

// From now on counts allocations and records the largest request; the allocation with number
// `failAt` (0 = the next one) fails, none when `failAt` is negative.
void Arm(long failAt);
// Stops counting and failing.
void Disarm();
// Allocations made while armed, failed one included.
long Allocations();
// The largest request made while armed.
std::size_t LargestRequest();
// Blocks obtained from the operator and not yet released, counted all the time.
long LiveBlocks();

}  // namespace allocation_control

#endif  // RESPACK_TESTS_IMAGESET_ALLOCATION_CONTROL_H_
