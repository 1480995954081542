// SPDX-License-Identifier: MIT
// The installed fault plan: the plan in force with its per-entry call numbers, and what the boundary
// asks it for each call. Only files of the mock and its tests include this header.
#ifndef VANTOR_MOCK_FAULTS_H
#define VANTOR_MOCK_FAULTS_H

#include "entries.h"
#include "fault-plan.h"
#include "vantor-mock/pkcs11.h"

#include <atomic>
#include <stdint.h>
#include <type_traits>

namespace vantor_mock {

struct FaultDecision {
    FaultAction action; // the deciding rule's chain summed up (FaultRule::action)
    CK_ULONG value;
    size_t rule;  // the deciding rule's number in the plan, or 0
    bool journal; // the call goes into the journal
    unsigned char step_count;
    FaultStep steps[FAULT_STEP_LIMIT]; // the chain, done in order
    CK_SESSION_HANDLE session;         // the call's session, for close-session
};

// One argument of a call as the selectors read it: a handle, slot or mechanism by value, the type of
// a mechanism a pointer names, and 0 for any other pointer.
template <typename T> inline CK_ULONG fault_arg(T arg) {
    if constexpr (std::is_integral_v<T>)
        return static_cast<CK_ULONG>(arg);
    else
        return 0;
}
inline CK_ULONG fault_arg(CK_MECHANISM_PTR mechanism) {
    return mechanism != nullptr ? mechanism->mechanism : CK_UNAVAILABLE_INFORMATION;
}

// Numbers one consumer call of entry and says what to do with it: the boundary's slow path. args are
// the call's arguments as fault_arg reads them. Reads VANTOR_MOCK_FAULTS on the first call of the
// process.
FaultDecision fault_number_call(Entry entry, const CK_ULONG *args = nullptr);
// C_GetFunctionList under a no-list rule: the caller's pointer is set to null, no table handed out.
template <typename... Args> inline void fault_withhold_list(Args...) {}
inline void fault_withhold_list(CK_FUNCTION_LIST_PTR_PTR list) {
    if (list != nullptr)
        *list = nullptr;
}
// C_GetInterface under a no-interface rule: the caller's pointer is set to null, no interface handed out.
inline void fault_withhold_list(CK_UTF8CHAR_PTR, CK_VERSION_PTR, CK_INTERFACE_PTR_PTR interface, CK_FLAGS) {
    if (interface != nullptr)
        *interface = nullptr;
}
// The clock of the time selectors, in nanoseconds; a test may put its own in place (null restores
// the monotonic clock).
int64_t fault_clock_now();
void fault_set_clock(int64_t (*clock)());
// C_Initialize succeeded: the time selectors count from now and sessions from 1 again.
void fault_note_initialize();
// Sleeps the milliseconds, resuming after signals.
void fault_sleep(CK_ULONG milliseconds);
// The fault plan's fork handlers, which the module lock's handlers call: they take the plan's lock
// after the module lock and give it up before it, the order every other path takes them in.
void faults_before_fork();
void faults_after_fork_in_parent();
void faults_after_fork_in_child();
// Starts every entry's numbering again from 1; the plan stays (mock_module_reset).
void fault_restart_numbering();
// The installed plan printed back (fault_plan_format), "" when there is none; null when memory ran out.
char *fault_installed_plan_format();
// True when the installed plan holds a remove or insert rule.
bool fault_installed_plan_plugs();
// Reads the environment of every extension if no call has read it yet.
void fault_read_environment();
// Sets the boundary's slow_path again after an extension that rides on the slow path was switched on or off.
void fault_rearm();
// Frees the installed plan when the module is unloaded or the process ends.
void faults_unload();

} // namespace vantor_mock

#endif
