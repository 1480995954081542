// SPDX-License-Identifier: MIT
/* Test allocation hook: linked test binaries wrap the malloc family so that a test can make the
   library's allocations fail on demand. */
#ifndef VANTOR_TEST_FAILING_ALLOC_H
#define VANTOR_TEST_FAILING_ALLOC_H

#ifdef __cplusplus
extern "C" {
#endif

/* Let the next n allocations succeed, then fail every one until the hook is reset. */
void vantor_test_fail_allocations_after(long n);
/* Let the next k - 1 allocations succeed, fail the k-th (k >= 1), then succeed again. */
void vantor_test_fail_allocation_number(long k);
/* Back to normal allocation. */
void vantor_test_allocations_normal(void);
/* Allocations counted since the hook was last armed or reset. */
long vantor_test_allocation_count(void);
/* Allocations refused since the hook was last armed or reset. */
long vantor_test_allocation_failures(void);
/* Linked test binaries: calls hook with each block the library frees, just before it goes (NULL: none),
   so that a test can see what a freed block still held. */
void vantor_test_on_free(void (*hook)(void *block));

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* Arms the hook for one scope and restores normal allocation when the scope ends. */
class FailingAllocations {
  public:
    static FailingAllocations after(long n) {
        vantor_test_fail_allocations_after(n);
        return FailingAllocations();
    }
    static FailingAllocations number(long k) {
        vantor_test_fail_allocation_number(k);
        return FailingAllocations();
    }
    FailingAllocations(const FailingAllocations &) = delete;
    FailingAllocations &operator=(const FailingAllocations &) = delete;
    ~FailingAllocations() { vantor_test_allocations_normal(); }

  private:
    FailingAllocations() = default;
};
#endif

#endif
