// SPDX-License-Identifier: MIT
// mock_module_remove_token and mock_module_insert_token in a linked program: the token's presence and
// sessions after each, the events they leave, waits woken from other threads, and what reset,
// re-initialisation and a fork do to the token.
#include "failing-alloc.h"
#include "fixture.h"
#include "vantor-mock/mock.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using vantor_test::PrintTo;

// Placed in the output slot before a wait; an answer that still holds it shows that the call wrote
// no slot.
constexpr CK_SLOT_ID UNWRITTEN = SLOT_UNWRITTEN;
// Used in two ways: as the time a wait must last to count as blocked, and as the pause that lets a
// woken thread finish. It has to be long enough for a thread to be scheduled.
constexpr auto SETTLE = std::chrono::milliseconds(100);
// Only an upper bound: a wait that is woken ends at once, and one that is not becomes a failure
// after this time.
constexpr auto WAKE_LIMIT = std::chrono::seconds(10);

using Answer = SlotAnswer;

CK_ULONG slots_with_token(CK_FUNCTION_LIST *m) {
    // 99 cannot be mistaken for the expected 0 or 1 if the call fails to write the count.
    CK_ULONG count = 99;
    EXPECT_CKR(CKR_OK, m->C_GetSlotList(CK_TRUE, nullptr, &count));
    return count;
}

// Only the return value matters here: CKR_OK for an open session, CKR_SESSION_HANDLE_INVALID once
// it is closed.
CK_RV session_state(CK_FUNCTION_LIST *m, CK_SESSION_HANDLE session) {
    CK_SESSION_INFO info;
    return m->C_GetSessionInfo(session, &info);
}

// A pending event taken without blocking: its answer and the slot written.
Answer poll(CK_FUNCTION_LIST *m) {
    CK_SLOT_ID slot = UNWRITTEN;
    CK_RV rv = m->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr);
    return {rv, slot};
}

const Answer EVENT_ON_52 = {CKR_OK, TOKEN_SLOT};
// Without an event the slot must stay untouched, so the pair checks both the code and the absence
// of a write.
const Answer NO_EVENT = {CKR_NO_EVENT, UNWRITTEN};
// What a blocked wait answers when C_Finalize or mock_module_reset ends it.
const Answer FINALIZED = {CKR_CRYPTOKI_NOT_INITIALIZED, UNWRITTEN};

struct Row {
    const char *name;
    // Returns void because the bodies use ASSERT macros, which leave the function with a plain
    // return.
    std::function<void(CK_FUNCTION_LIST *)> body;
};

class TokenControl : public ModuleTest, public testing::WithParamInterface<Row> {};

TEST_P(TokenControl, Scenario) {
    GetParam().body(module);
}

const Row rows[] = {
    {"RemovalClosesEverySessionBetweenCalls",
     [](CK_FUNCTION_LIST *m) {
         CK_SESSION_HANDLE first = open_session(m);
         // The second session shows that removal reaches beyond the one that logged in.
         CK_SESSION_HANDLE second = open_session(m);
         ASSERT_CKR(CKR_OK, login(m, first));
         EXPECT_CKR(CKR_OK, mock_module_remove_token());
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, session_state(m, first)) << "no call was on it";
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, session_state(m, second));
         EXPECT_EQ(0u, slots_with_token(m));
         // Two sessions were closed but there was one removal, so the first poll takes the only
         // event and the second finds none.
         EXPECT_EQ(EVENT_ON_52, poll(m));
         EXPECT_EQ(NO_EVENT, poll(m));
     }},
    {"RemovingAnAbsentTokenChangesNothing",
     [](CK_FUNCTION_LIST *m) {
         EXPECT_CKR(CKR_OK, mock_module_remove_token());
         // Takes the event of the real removal, so that any event found after the second removal
         // could only come from that one.
         EXPECT_EQ(EVENT_ON_52, poll(m));
         EXPECT_CKR(CKR_OK, mock_module_remove_token());
         EXPECT_EQ(NO_EVENT, poll(m));
         EXPECT_EQ(0u, slots_with_token(m));
     }},
    {"InsertingAPresentTokenChangesNothingButSwitchesTheModeOn",
     [](CK_FUNCTION_LIST *m) {
         // Opened beforehand to show that inserting a token that is already present does not close
         // sessions.
         CK_SESSION_HANDLE session = open_session(m);
         EXPECT_CKR(CKR_OK, mock_module_insert_token());
         EXPECT_EQ(NO_EVENT, poll(m));
         EXPECT_CKR(CKR_OK, session_state(m, session));
         // With no event pending, this thread can only return early if the wait still gave the
         // fixed answer of a module without hot-plug mode.
         auto waiter = wait_in_thread(m);
         EXPECT_TRUE(still_waiting(waiter)) << "a blocking wait now waits for a real event";
         EXPECT_CKR(CKR_OK, mock_module_remove_token());
         EXPECT_EQ(EVENT_ON_52, woken(waiter));
     }},
    {"RemovalAndInsertionBeforeAnyoneAsksAreOneEvent",
     [](CK_FUNCTION_LIST *m) {
         // Three changes without a poll between them leave a single pending event, while the
         // presence follows the last change: out, in, out ends with no token.
         EXPECT_CKR(CKR_OK, mock_module_remove_token());
         EXPECT_CKR(CKR_OK, mock_module_insert_token());
         EXPECT_CKR(CKR_OK, mock_module_remove_token());
         EXPECT_EQ(EVENT_ON_52, poll(m));
         EXPECT_EQ(NO_EVENT, poll(m));
         EXPECT_EQ(0u, slots_with_token(m));
     }},
    {"InsertionKeepsTheNumberingGoing",
     [](CK_FUNCTION_LIST *m) {
         CK_SESSION_HANDLE before = open_session(m);
         mock_module_remove_token();
         mock_module_insert_token();
         // If the closed session was 101, the new one is 102; a reused number would let a stale
         // handle reach the new session.
         EXPECT_EQ(before + 1, open_session(m));
         EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, session_state(m, before));
     }},
    {"AWaitWokenByAnotherThreadsRemoval",
     [](CK_FUNCTION_LIST *m) {
         mock_module_insert_token(); // hot-plug mode on, nothing else
         auto waiter = wait_in_thread(m);
         ASSERT_TRUE(still_waiting(waiter));
         EXPECT_CKR(CKR_OK, mock_module_remove_token());
         EXPECT_EQ(EVENT_ON_52, woken(waiter));
         EXPECT_EQ(NO_EVENT, poll(m));
     }},
    {"AWaitWokenByAnotherThreadsInsertion",
     [](CK_FUNCTION_LIST *m) {
         mock_module_remove_token();
         // The removal's event must be taken first, or the waiter below would return at once with
         // it instead of sleeping until the insertion.
         ASSERT_EQ(EVENT_ON_52, poll(m));
         auto waiter = wait_in_thread(m);
         ASSERT_TRUE(still_waiting(waiter));
         // The join ensures that the insertion is complete before the waiter and the slot list are
         // checked.
         std::thread([] { mock_module_insert_token(); }).join();
         EXPECT_EQ(EVENT_ON_52, woken(waiter));
         EXPECT_EQ(1u, slots_with_token(m));
     }},
    {"OneEventWakesOneOfTwoWaitersAndFinalizeTheOther",
     [](CK_FUNCTION_LIST *m) {
         mock_module_insert_token();
         auto first = wait_in_thread(m);
         auto second = wait_in_thread(m);
         ASSERT_TRUE(still_waiting(first));
         mock_module_remove_token();
         // Whichever took the event, the other sleeps on until C_Finalize ends its wait.
         std::this_thread::sleep_for(SETTLE);
         // A wait of zero seconds only asks whether the thread has finished. Which one got the
         // event is left open, since either thread may be woken.
         bool first_done = first.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
         bool second_done = second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
         EXPECT_NE(first_done, second_done) << "exactly one took the event";
         // Finalising is what releases the waiter that got no event; without it the woken call
         // below would have nothing to collect.
         ASSERT_CKR(CKR_OK, m->C_Finalize(nullptr));
         Answer a = woken(first), b = woken(second);
         // The expected answer follows from who had finished before C_Finalize: that thread holds
         // the event, the other the finalised answer.
         EXPECT_EQ(first_done ? EVENT_ON_52 : FINALIZED, a);
         EXPECT_EQ(second_done ? EVENT_ON_52 : FINALIZED, b);
         ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
     }},
    {"ResetPutsTheTokenBackAndForgetsEvents",
     [](CK_FUNCTION_LIST *m) {
         mock_module_remove_token();
         auto waiter = wait_in_thread(m);
         // The pending removal is taken by the waiter at once; a second change stays pending.
         EXPECT_EQ(EVENT_ON_52, woken(waiter));
         mock_module_insert_token();
         mock_module_remove_token();
         mock_module_reset();
         ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
         EXPECT_EQ(1u, slots_with_token(m));
         EXPECT_EQ(NO_EVENT, poll(m));
         CK_SLOT_ID slot = UNWRITTEN;
         EXPECT_CKR(CKR_OK, m->C_WaitForSlotEvent(0, &slot, nullptr)) << "the fixed answer again";
         EXPECT_EQ(EMPTY_SLOT, slot);
     }},
    {"ResetWakesAWaiter",
     [](CK_FUNCTION_LIST *m) {
         mock_module_insert_token();
         auto waiter = wait_in_thread(m);
         ASSERT_TRUE(still_waiting(waiter));
         mock_module_reset();
         EXPECT_EQ(FINALIZED, woken(waiter));
         ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
     }},
    {"ResetKeepsTheModeOfAPlanThatPlugs",
     [](CK_FUNCTION_LIST *m) {
         // The plan names the hundredth C_GetInfo, which this scenario does not reach. The rule
         // under test is that a plan containing a removal keeps hot-plug mode on over a reset,
         // even if it has not acted.
         ASSERT_CKR(CKR_OK, mock_module_set_faults("C_GetInfo@100=remove"));
         mock_module_reset();
         ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
         EXPECT_EQ(NO_EVENT, poll(m));
         auto waiter = wait_in_thread(m);
         EXPECT_TRUE(still_waiting(waiter)) << "real waits go on";
         mock_module_remove_token();
         EXPECT_EQ(EVENT_ON_52, woken(waiter));
         // Clears the plan, so that it does not act on later calls.
         ASSERT_CKR(CKR_OK, mock_module_set_faults(nullptr));
     }},
    {"TheTokenStaysOutOverFinalizeAndInitialize",
     [](CK_FUNCTION_LIST *m) {
         mock_module_remove_token();
         ASSERT_CKR(CKR_OK, m->C_Finalize(nullptr));
         // C_GetSlotList answers CKR_OK while the module is finalised too, so the absence can be
         // checked between the two calls.
         EXPECT_EQ(0u, slots_with_token(m)) << "while finalised";
         ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
         EXPECT_EQ(0u, slots_with_token(m));
         // The removal was not polled before C_Finalize: its event is dropped, yet the token
         // itself stays out.
         EXPECT_EQ(NO_EVENT, poll(m)) << "a new initialisation starts without old events";
         mock_module_insert_token();
         EXPECT_EQ(EVENT_ON_52, poll(m));
     }},
    {"AForkedChildInheritsThePresence",
     [](CK_FUNCTION_LIST *m) {
         mock_module_remove_token();
         int code = in_child([] {
             CK_FUNCTION_LIST *child = module_functions();
             if (child == nullptr || child->C_Initialize(nullptr) != CKR_OK)
                 return 1;
             CK_ULONG count = 99;
             if (child->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count != 0)
                 return 2;
             // The child's own changes and waits work on its own copy.
             mock_module_insert_token();
             CK_SLOT_ID slot = 0;
             if (child->C_WaitForSlotEvent(0, &slot, nullptr) != CKR_OK || slot != TOKEN_SLOT)
                 return 3;
             return 0;
         });
         EXPECT_EQ(0, code);
         EXPECT_EQ(0u, slots_with_token(m)) << "the parent's token stays out";
         EXPECT_EQ(EVENT_ON_52, poll(m));
     }},
    {"AForkedChildCanWaitWhileTheParentWaits",
     [](CK_FUNCTION_LIST *m) {
         mock_module_insert_token();
         // The fork happens while this thread sleeps inside the wait. The child gets a copy of the
         // memory but only the forking thread, so its waits must not depend on the parent's
         // waiter.
         auto waiter = wait_in_thread(m);
         ASSERT_TRUE(still_waiting(waiter));
         int code = in_child([] {
             CK_FUNCTION_LIST *child = module_functions();
             if (child == nullptr || child->C_Initialize(nullptr) != CKR_OK)
                 return 1;
             auto inner = wait_in_thread(child);
             if (inner.wait_for(SETTLE) != std::future_status::timeout)
                 return 2;
             mock_module_remove_token();
             // Readiness is tested before get, which would otherwise block; a wait that is not
             // woken thus gives code 3.
             if (inner.wait_for(WAKE_LIMIT) != std::future_status::ready || inner.get() != EVENT_ON_52)
                 return 3;
             return 0;
         });
         EXPECT_EQ(0, code);
         EXPECT_TRUE(still_waiting(waiter)) << "the child's removal is not the parent's";
         mock_module_remove_token();
         EXPECT_EQ(EVENT_ON_52, woken(waiter));
     }},
};

INSTANTIATE_TEST_SUITE_P(Control, TokenControl, testing::ValuesIn(rows), CaseName());

// A visitor of the walker that asks for a slot event; the walker holds the lock for it.
CK_BBOOL wait_in_visitor(CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, void *visit_data) {
    auto *answer = static_cast<Answer *>(visit_data);
    // Runs on the walker's own thread with the lock held, so no other thread could deliver an
    // event while this call slept.
    answer->first = mock_C_WaitForSlotEvent(0, &answer->second, nullptr);
    // Stops the walk after the first object, so the answer comes from a single wait.
    return CK_FALSE;
}

TEST(TokenControlInWalk, AWaitThatCouldNeverEndFailsInsteadOfHanging) {
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    // Switches hot-plug mode on without leaving an event, which is the state in which a wait would
    // have to sleep.
    mock_module_insert_token();
    // Starts as CKR_OK so that the expected failure can only come from the visitor having run.
    Answer answer{CKR_OK, UNWRITTEN};
    mock_module_enumerate_objects(0, wait_in_visitor, &answer);
    EXPECT_EQ((Answer{CKR_FUNCTION_FAILED, UNWRITTEN}), answer);
    // Now an event is pending, so the same wait has no need to sleep and succeeds despite the held
    // lock.
    mock_module_remove_token();
    mock_module_enumerate_objects(0, wait_in_visitor, &answer);
    EXPECT_EQ(EVENT_ON_52, answer) << "a pending event is still taken";
    EXPECT_CKR(CKR_OK, mock_C_Finalize(nullptr));
}

// Visitors that pull the token out while the walker is visiting their session's own store: the
// removal closes the session, so the walk of its store ends there, and nothing freed is visited.
struct RemovingVisit {
    std::function<void()> remove;
    // May start below zero to delay the removal: the visit that brings the count to 1 triggers it.
    int visits = 0;
};

CK_BBOOL remove_at_first_session_object(CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, void *visit_data) {
    auto *visit = static_cast<RemovingVisit *>(visit_data);
    // Compares for equality, so the removal happens once per walk although the visitor is called
    // again afterwards.
    if (++visit->visits == 1)
        visit->remove();
    return CK_TRUE;
}

struct WalkRemoval {
    const char *name;
    const char *plan;
    // Called from inside the visitor; it removes the token directly or makes the call on which the
    // plan does so.
    std::function<void()> remove;
};

class TokenRemovedInWalk : public testing::TestWithParam<WalkRemoval> {};

TEST_P(TokenRemovedInWalk, TheWalkOfTheClosedSessionEnds) {
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, mock_module_set_faults(GetParam().plan));
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    CK_SESSION_HANDLE session = open_session(m);
    CK_OBJECT_CLASS data = CKO_DATA;
    CK_ATTRIBUTE attrs[] = {{CKA_CLASS, &data, sizeof data}};
    for (int i = 0; i < 3; ++i) {
        CK_OBJECT_HANDLE object = 0;
        ASSERT_CKR(CKR_OK, m->C_CreateObject(session, attrs, 1, &object));
    }
    // Five catalogue objects, then the three of the session: the removal comes inside the session's store.
    RemovingVisit visit{GetParam().remove};
    visit.visits = -5;
    mock_module_enumerate_objects(session, remove_at_first_session_object, &visit);
    EXPECT_EQ(1, visit.visits) << "the walk of the closed session's store ends with it";
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, session_state(m, session));
    EXPECT_EQ(0u, slots_with_token(m));
    EXPECT_EQ(EVENT_ON_52, poll(m));
    EXPECT_CKR(CKR_OK, m->C_Finalize(nullptr));
    ASSERT_CKR(CKR_OK, mock_module_set_faults(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Removals, TokenRemovedInWalk,
                         testing::Values(WalkRemoval{"ByTheControlFunction", "",
                                                     [] { EXPECT_CKR(CKR_OK, mock_module_remove_token()); }},
                                         WalkRemoval{"ByThePlan", "C_GetInfo@1=remove",
                                                     [] {
                                                         CK_INFO info;
                                                         // C_GetInfo does not work on a session, so it still
                                                         // succeeds when the plan removes the token during
                                                         // it.
                                                         EXPECT_CKR(CKR_OK, mock_C_GetInfo(&info));
                                                     }},
                                         WalkRemoval{"ByThePlanOnTheWalkedSession",
                                                     "C_GetSessionInfo@1=remove",
                                                     [] {
                                                         CK_SESSION_INFO info;
                                                         // 101 is the first handle after initialisation and
                                                         // thus the session being walked. The call during
                                                         // which the plan removes the token answers
                                                         // CKR_DEVICE_REMOVED; later calls find the handle
                                                         // invalid.
                                                         EXPECT_CKR(CKR_DEVICE_REMOVED,
                                                                    mock_C_GetSessionInfo(101, &info));
                                                     }}),
                         CaseName());

// A removal by the plan keeps the closed sessions for the running call in a table of their own; without
// memory for the fresh table the sessions close all the same and the call finds its handle invalid.
TEST(TokenControlMemory, ARemovalWithoutMemoryStillClosesEverySession) {
    CK_FUNCTION_LIST *m = module_functions();
    ASSERT_NE(m, nullptr);
    ASSERT_CKR(CKR_OK, mock_module_set_faults("C_GetSessionInfo@1=remove"));
    ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
    // Opened while memory is available, because the failure is meant for the removal alone.
    CK_SESSION_HANDLE session = open_session(m);
    CK_SESSION_INFO info;
    {
        // Lives only in this block, so the checks after it run with normal memory.
        auto failing = FailingAllocations::after(0);
        // With memory this call would answer CKR_DEVICE_REMOVED; here there is no table to keep
        // the closed session in, so its handle is not found.
        EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, m->C_GetSessionInfo(session, &info));
        // Confirms that the removal did ask for memory and was refused; otherwise the test would
        // not have reached this case.
        EXPECT_GE(vantor_test_allocation_failures(), 1);
    }
    // The same answer with memory back shows that the session was really closed and not just out
    // of reach for one call.
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, m->C_GetSessionInfo(session, &info));
    EXPECT_EQ(0u, slots_with_token(m));
    EXPECT_EQ(EVENT_ON_52, poll(m));
    EXPECT_CKR(CKR_OK, m->C_Finalize(nullptr));
    ASSERT_CKR(CKR_OK, mock_module_set_faults(nullptr));
}

} // namespace
