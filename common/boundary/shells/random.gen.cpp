// SPDX-License-Identifier: MIT
// DO NOT EDIT: written by scripts/shells.py from common/boundary/entries.h and the internal
// functions of common/token/random.cpp, which includes this file at its end.

VANTOR_MOCK_FLATTEN CK_RV mock_C_SeedRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG seed_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::SeedRandom,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_SeedRandom(session, seed, seed_len);
        },
        session, seed, seed_len);
}

VANTOR_MOCK_FLATTEN CK_RV mock_C_GenerateRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR random_data,
                                                CK_ULONG random_len) {
    return vantor_mock::enter(
        vantor_mock::Entry::GenerateRandom,
        [&]() REQUIRES(vantor_mock::module_mutex) {
            return vantor_mock::locked_mock_C_GenerateRandom(session, random_data, random_len);
        },
        session, random_data, random_len);
}
