// Clang's thread-safety annotations: with -Wthread-safety the compiler proves that module state is
// touched only with the module lock held. Every other compiler sees empty macros.
#ifndef VANTOR_MOCK_THREAD_ANNOTATIONS_H
#define VANTOR_MOCK_THREAD_ANNOTATIONS_H

#if defined(__clang__)
// With clang, GUARDED_BY(module_mutex) becomes __attribute__((guarded_by(module_mutex))). The
// attribute is read at compile time only and adds no locking.
#define VANTOR_THREAD_ANNOTATION(x) __attribute__((x))
#else
// The argument is dropped unread, so a wrong lock name in an annotation shows up only in a clang
// build.
#define VANTOR_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x)             VANTOR_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY         VANTOR_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x)             VANTOR_THREAD_ANNOTATION(guarded_by(x))
// Covers the data a pointer leads to, whereas GUARDED_BY covers the pointer variable itself.
#define PT_GUARDED_BY(x)          VANTOR_THREAD_ANNOTATION(pt_guarded_by(x))
// The caller must hold the lock before the call and still holds it afterwards; ACQUIRE and RELEASE
// mark functions that change that.
#define REQUIRES(...)             VANTOR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...)      VANTOR_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define EXCLUDES(...)             VANTOR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...)              VANTOR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...)              VANTOR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...)       VANTOR_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE_SHARED(...)       VANTOR_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x)      VANTOR_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x)      VANTOR_THREAD_ANNOTATION(lock_returned(x))
// Switches off the checks inside the one function that carries it.
#define NO_THREAD_SAFETY_ANALYSIS VANTOR_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif
