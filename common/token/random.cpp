// SPDX-License-Identifier: MIT
// Seeded random data: the bytes handed out are the session's seed repeated from its first byte.
// Defines C_SeedRandom and C_GenerateRandom.
#include "internal.h"
#include "own-operations.h"

#include <string.h>

namespace vantor_mock {

CK_RV locked_mock_C_SeedRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG seed_len) {
    mock_precond_check(seed != NULL || seed_len == 0, CKR_ARGUMENTS_BAD);
    FOUND_OR_RETURN(sess, find_session(session));
    // The system's generator of a token of one's own takes no seed.
    if (on_own_token(sess))
        return CKR_RANDOM_SEED_NOT_SUPPORTED;
    if (seed_len > sizeof sess->random_seed)
        return CKR_RANDOM_SEED_NOT_SUPPORTED;
    if (seed_len > 0)
        memcpy(sess->random_seed, seed, seed_len);
    sess->n_random_seed = seed_len;
    return CKR_OK;
}

CK_RV locked_mock_C_GenerateRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR random_data, CK_ULONG random_len) {
    mock_precond_check(random_data != NULL || random_len == 0, CKR_ARGUMENTS_BAD);
    FOUND_OR_RETURN(sess, find_session(session));
    if (on_own_token(sess))
        return own_generate_random(sess, random_data, random_len);
    if (random_len == 0)
        return CKR_OK;
    // An empty seed cannot fill anything; refuse rather than hand out unset bytes.
    if (sess->n_random_seed == 0)
        return CKR_RANDOM_NO_RNG;

    // Copy the session's seed once, then double the filled part until the buffer is full: every copy
    // starts at a multiple of its length, so byte i is always seed[i % n].
    CK_ULONG filled = sess->n_random_seed < random_len ? sess->n_random_seed : random_len;
    memcpy(random_data, sess->random_seed, filled);
    while (filled < random_len) {
        const CK_ULONG chunk = filled < random_len - filled ? filled : random_len - filled;
        memcpy(random_data + filled, random_data, chunk);
        filled += chunk;
    }
    return CKR_OK;
}

} // namespace vantor_mock

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "random.gen.cpp"
