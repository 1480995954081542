// SPDX-License-Identifier: MIT
// Clang's thread-safety annotations. With -Wthread-safety (the mock's objects and the modules' entry
// points), clang proves at build time, for every variable and field marked GUARDED_BY, that each
// read holds its lock at least shared and each write holds it exclusively, and that every function
// marked REQUIRES or REQUIRES_SHARED is called with the lock held so; a function marked EXCLUDES
// (control_finish) may not be called where the analysis knows the lock is held. It does not follow a
// pointer: a memset through an array's address, a dictionary's destroy callback or a Session record
// used after its lock was released are not checked, nor is code outside common/ and module/.
// Every other compiler sees empty macros.
//
// The escapes, each where the analysis cannot follow and why the code is right:
// - ModuleMutex::lock, unlock, lock_shared, unlock_shared (boundary.h), NO_THREAD_SAFETY_ANALYSIS:
//   the lock's own implementation; to callers they acquire and release module_mutex, inside they
//   juggle the inner mutex and the reader slots, which the analysis cannot express.
// - ModuleMutex::renew (lock.cpp) and forget_in_child (control-socket.cpp), NO_THREAD_SAFETY_ANALYSIS:
//   they run in a forked child, whose only thread owns everything; the one re-creates the inner mutex
//   and the slots, the other drops the parent's control server.
// - lock_before_fork, unlock_after_fork (lock.cpp), faults_before_fork, faults_after_fork_in_parent
//   (faults.cpp) and journal_before_fork, journal_after_fork_in_parent (journal.cpp),
//   NO_THREAD_SAFETY_ANALYSIS: pthread_atfork handlers that hold the module lock, the plan's and the
//   journal's from one handler to the next.
// - module_mutex.assert_held() in enter_unnumbered, enter_reading_unnumbered (boundary.h) and
//   fault_delay (lock.cpp): on the thread whose visitor the walker is calling (inside_walk()), the
//   walker holds the lock exclusively on that thread's behalf, so the visitor's calls run without
//   taking it.
// - CallLock (boundary.h), the slow path's hold: seen as the exclusive lock, it takes nothing inside
//   a walk (as above) and takes the lock shared only for the bodies of Hold::read and Hold::wait,
//   which require it only shared.
// - faults_mutex.assert_held() in fault_plan_read_environment (faults.cpp): a row of
//   extension_variables, called through the table's pointer by read_environment_once, which holds
//   the plan's lock.
// - Atomics, read without any lock by design and carrying no annotation: the reader slots and the bias
//   flag of ModuleMutex, slow_path, visiting_thread, conformance_mode, hotplug_mode, journal_on and
//   the journal's numbers, the control socket's path and serving flag, and the token file read from
//   the environment (from_environment), which initialisation takes over under the module lock.
// - Written once before they are shared, then only read: has_avx2 (a load-time constructor), the
//   journal's thread key (pthread_once), and a ControlServer's fields (set before its thread starts,
//   read until control_finish joins it), but for its atomic client and the line buffer that only its
//   thread uses.
// - The function tables (mock_module, mock_module_3_0 and the variant tables) are public C data:
//   consumers read their slots without the lock, and hand_out_table and hand_out_interfaces write a
//   slot only when it changes.
#ifndef VANTOR_MOCK_THREAD_ANNOTATIONS_H
#define VANTOR_MOCK_THREAD_ANNOTATIONS_H

#if defined(__clang__)
#define VANTOR_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VANTOR_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x)             VANTOR_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY         VANTOR_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x)             VANTOR_THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...)             VANTOR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...)      VANTOR_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...)              VANTOR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...)              VANTOR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...)       VANTOR_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE_SHARED(...)       VANTOR_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define EXCLUDES(...)             VANTOR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x)      VANTOR_THREAD_ANNOTATION(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS VANTOR_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif
