// SPDX-License-Identifier: MIT
// fork() from a visitor of the object walker in the linked mock: the walk holds the module lock for its
// visitor, and the fork handlers know the forking thread holds it. Parent and child each finish the
// walk, release the lock when it ends, and go on calling the module.
#include "fixture.h"
#include "vantor-mock/mock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a visitor that forks at its first object learns.
struct Walk {
    pid_t child = -1;
    int visits = 0;
    // A call from inside the walk, in the parent and in the child after the fork.
    CK_RV inside = CKR_GENERAL_ERROR;
};

CK_BBOOL fork_at_first(CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, void *data) {
    auto *walk = static_cast<Walk *>(data);
    if (walk->visits++ == 0) {
        fflush(stdout);
        fflush(stderr);
        walk->child = fork();
        CK_INFO info;
        walk->inside = mock_C_GetInfo(&info);
    }
    return CK_TRUE;
}

// The calls after the walk, which take the lock again: 0 when each answers as it should.
int calls_after_walk() {
    CK_INFO info;
    if (mock_C_GetInfo(&info) != CKR_OK)
        return 1;
    CK_SESSION_HANDLE session = 0;
    if (mock_C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK)
        return 2;
    if (mock_C_CloseSession(session) != CKR_OK)
        return 3;
    return mock_C_Finalize(nullptr) == CKR_OK ? 0 : 4;
}

TEST(WalkFork, AVisitorForksAndBothProcessesGoOn) {
    ASSERT_CKR(CKR_OK, mock_C_Initialize(nullptr));
    // A fork handler waiting for the lock the walk holds would hang here: the alarm ends the test.
    alarm(20);
    Walk walk;
    mock_module_enumerate_objects(0, fork_at_first, &walk);
    if (walk.child == 0) {
        alarm(20);
        int code = walk.inside != CKR_OK ? 10 : walk.visits < 2 ? 11 : calls_after_walk();
        _exit(code);
    }
    ASSERT_GT(walk.child, 0) << "fork failed";
    EXPECT_CKR(CKR_OK, walk.inside);
    EXPECT_GE(walk.visits, 2) << "the walk went on after the fork";
    EXPECT_EQ(0, calls_after_walk());
    int status = 0;
    ASSERT_EQ(walk.child, waitpid(walk.child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the child finished its walk and its calls";
    alarm(0);
}

} // namespace
