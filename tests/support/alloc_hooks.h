// Allocation counting and failure injection for tests.
//
// Linking the library `zt_test_alloc` replaces every global operator new and
// operator delete of the program (plain, array, nothrow, sized and aligned
// forms) by ones over malloc and free that count what passes through them.
// Natively the replacements are exported, so shared objects that the test
// loads (plug-ins, host stand-ins) allocate through them too.
//
// Counting covers every thread and every allocation of the process, the test
// framework's included: reset just before the code under test, read just
// after it, and keep assertions out of the measured span.
//
//   zt_test::ResetAllocationCounts();
//   analyzer->Draw(...);
//   long allocations = zt_test::AllocationCount();  // Draw allocates nothing
//   EXPECT_EQ(allocations, 0);
//
// CountAllocations(operation) does the same for a callable and returns both
// counts.
//
// Failure injection: FailAllocationAt(k, andAllAfter) makes the k-th
// allocation request from that call on fail (k = 1 is the next one), and with
// andAllAfter every later one as well. A failing nothrow operator returns
// null; a failing throwing operator throws std::bad_alloc (its contract).
// To reach every allocation of an operation in turn:
//
//   for (long k = 1;; ++k) {
//     zt_test::FailAllocationAt(k, false);
//     RunOperation();                       // must cope with the failure
//     bool reached = zt_test::AllocationsSeen() >= k;
//     zt_test::StopFailingAllocations();
//     CheckConsistent();
//     if (!reached) break;                  // the operation has no k-th one
//   }
//
// All counters are atomic; the functions may be called from any thread.
#pragma once

namespace zt_test {

// Sets AllocationCount, FreeCount and AllocationsSeen to 0. Leaves failure
// injection as it is.
void ResetAllocationCounts();
// Allocations that succeeded since the last reset.
long AllocationCount();
// Frees of non-null blocks since the last reset.
long FreeCount();
// Allocation requests, failed ones included, since the last reset or the
// last FailAllocationAt, whichever came later.
long AllocationsSeen();

// Makes the k-th allocation request from now on fail (k < 1 counts as 1),
// and with andAllAfter every one after it too. Restarts AllocationsSeen.
void FailAllocationAt(long k, bool andAllAfter);
// Allocations succeed again (as far as malloc lets them).
void StopFailingAllocations();

struct AllocationTally {
  long allocations;
  long frees;
};

// Counts what `operation` allocates and frees (assert after, not inside it).
template <class Operation>
AllocationTally CountAllocations(Operation&& operation) {
  ResetAllocationCounts();
  operation();
  AllocationTally tally{AllocationCount(), FreeCount()};
  return tally;
}

// Fails allocations as FailAllocationAt does while it is in scope, so that a
// failed assertion cannot leave the rest of the program without memory.
class ScopedAllocationFailure {
 public:
  ScopedAllocationFailure(long k, bool andAllAfter) { FailAllocationAt(k, andAllAfter); }
  ~ScopedAllocationFailure() { StopFailingAllocations(); }
  ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
  ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};

}  // namespace zt_test
