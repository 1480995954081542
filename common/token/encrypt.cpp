// SPDX-License-Identifier: MIT
// Encryption and decryption with the capitalize mechanism: encrypting upper-cases ASCII letters,
// decrypting lower-cases them. Defines C_EncryptInit to C_DecryptFinal.
#include "internal.h"
#include "own-operations.h"
#include "tokens.h"

#include <assert.h>

#if defined(__x86_64__)
#include <immintrin.h>
#if __has_include(<sys/platform/x86.h>)
// glibc writes the header for C: its _Bool is C++'s bool.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#endif
#endif

namespace vantor_mock {

namespace {

// The init shared by both families: only the capitalize mechanism and one fixed key number.
CK_RV crypto_init(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key,
                  CK_ATTRIBUTE_TYPE method, CK_OBJECT_HANDLE accepted_key) REQUIRES(module_mutex) {
    FOUND_OR_RETURN(sess, find_session(session));

    if (conformant()) {
        // The standard keeps a running operation and lets a search run beside it.
        if (sess->crypto_mechanism != 0)
            return CKR_OPERATION_ACTIVE;
    } else {
        // A failed init still ends the search, so clear it before the mechanism and key checks.
        sess->finding = false;
    }
    if (mechanism->mechanism != CKM_MOCK_CAPITALIZE || !mock_mechanisms_served(sess))
        return CKR_MECHANISM_INVALID;
    if (key != accepted_key)
        return CKR_KEY_HANDLE_INVALID;

    sess->crypto_key = key;
    sess->crypto_method = method;
    sess->crypto_mechanism = CKM_MOCK_CAPITALIZE;
    return CKR_OK;
}

// The case maps of vantor_ascii_toupper/tolower, inlined and branch-free; they map what the vector
// loops below leave over, or everything where there are none.
inline CK_BYTE upper_byte(CK_BYTE c) {
    return static_cast<CK_BYTE>(c - ((static_cast<CK_BYTE>(c - 'a') <= 25) << 5));
}
inline CK_BYTE lower_byte(CK_BYTE c) {
    return static_cast<CK_BYTE>(c + ((static_cast<CK_BYTE>(c - 'A') <= 25) << 5));
}

#if defined(__x86_64__)
// Flips bit 0x20 of every byte from first to first + 25, which is what both case maps do to the
// letters they change; 64 bytes at a time in AVX2 registers. Returns the number of bytes mapped.
__attribute__((target("avx2"))) CK_ULONG flip_letters_avx2(const CK_BYTE *in, CK_BYTE *out, CK_ULONG len,
                                                           CK_BYTE first) {
    const __m256i shift = _mm256_set1_epi8(static_cast<char>(-first));
    const __m256i last = _mm256_set1_epi8(25);
    const __m256i bit = _mm256_set1_epi8(0x20);
    CK_ULONG done = 0;
    for (; len - done >= 64; done += 64) {
        __m256i one = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + done));
        __m256i two = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + done + 32));
        __m256i from_one = _mm256_add_epi8(one, shift);
        __m256i from_two = _mm256_add_epi8(two, shift);
        __m256i letters_one = _mm256_cmpeq_epi8(_mm256_min_epu8(from_one, last), from_one);
        __m256i letters_two = _mm256_cmpeq_epi8(_mm256_min_epu8(from_two, last), from_two);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + done),
                            _mm256_xor_si256(one, _mm256_and_si256(letters_one, bit)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + done + 32),
                            _mm256_xor_si256(two, _mm256_and_si256(letters_two, bit)));
    }
    return done;
}

// The same 16 bytes at a time with SSE2, which every x86-64 processor has.
CK_ULONG flip_letters_sse2(const CK_BYTE *in, CK_BYTE *out, CK_ULONG len, CK_BYTE first) {
    const __m128i shift = _mm_set1_epi8(static_cast<char>(-first));
    const __m128i last = _mm_set1_epi8(25);
    const __m128i bit = _mm_set1_epi8(0x20);
    CK_ULONG done = 0;
    for (; len - done >= 16; done += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + done));
        __m128i from_first = _mm_add_epi8(block, shift);
        __m128i letters = _mm_cmpeq_epi8(_mm_min_epu8(from_first, last), from_first);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + done),
                         _mm_xor_si128(block, _mm_and_si128(letters, bit)));
    }
    return done;
}
#endif

#if defined(__x86_64__)
// Whether the processor has AVX2: decided once when the library is loaded, so no call pays for a
// guarded static. glibc has read the processor's features already; asking it costs no cpuid, which
// in a virtual machine takes microseconds each and would weigh on every load of the module.
bool has_avx2 = false;

__attribute__((constructor)) void detect_avx2() {
#if __has_include(<sys/platform/x86.h>)
    has_avx2 = CPU_FEATURE_ACTIVE(AVX2);
#else
    __builtin_cpu_init();
    has_avx2 = __builtin_cpu_supports("avx2");
#endif
}
#endif

// Maps the whole buffer; in may equal out. Each block is read before it is written.
void map_bytes(const CK_BYTE *in, CK_BYTE *out, CK_ULONG len, bool upper) {
    CK_ULONG done = 0;
#if defined(__x86_64__)
    const CK_BYTE first = upper ? 'a' : 'A';
    if (has_avx2)
        done = flip_letters_avx2(in, out, len, first);
    done += flip_letters_sse2(in + done, out + done, len - done, first);
#endif
    if (upper) {
        for (CK_ULONG i = done; i < len; i++)
            out[i] = upper_byte(in[i]);
    } else {
        for (CK_ULONG i = done; i < len; i++)
            out[i] = lower_byte(in[i]);
    }
}

// The update shared by both families, after the argument checks of the entry point.
CK_RV crypto_update(CK_SESSION_HANDLE session, CK_ATTRIBUTE_TYPE method, CK_OBJECT_HANDLE expected_key,
                    const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len)
    REQUIRES(module_mutex) {
    FOUND_OR_RETURN(sess, find_session(session));
    if (!crypto_active(sess, method))
        return CKR_OPERATION_NOT_INITIALIZED;
    assert(sess->crypto_mechanism == CKM_MOCK_CAPITALIZE);
    assert(sess->crypto_key == expected_key);
    (void)expected_key;

    CK_RV answer = CKR_OK;
    if (!output_fits(out, out_len, in_len, &answer))
        return answer;
    map_bytes(in, out, in_len, method == CKA_ENCRYPT);
    return CKR_OK;
}

// The final shared by both families: it has no output, so it only ends the operation. Without an
// output buffer it answers the length, 0, and keeps the operation for the call with a buffer.
CK_RV crypto_final(CK_SESSION_HANDLE session, CK_ATTRIBUTE_TYPE method, const CK_BYTE *last,
                   CK_ULONG_PTR last_len) REQUIRES(module_mutex) {
    FOUND_OR_RETURN(sess, find_session(session));
    if (!crypto_active(sess, method))
        return CKR_OPERATION_NOT_INITIALIZED;

    *last_len = 0;
    if (last == nullptr)
        return CKR_OK;
    end_crypto_operation(sess);
    return CKR_OK;
}

} // namespace

CK_RV locked_mock_C_EncryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    mock_precond_check(mechanism != NULL, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_operation_init(own, crypto::Method::encrypt, mechanism, key);
    return crypto_init(session, mechanism, key, CKA_ENCRYPT, MOCK_PUBLIC_KEY_CAPITALIZE);
}

CK_RV locked_mock_C_Encrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_len,
                            CK_BYTE_PTR encrypted_data, CK_ULONG_PTR encrypted_data_len) {
    if (Session *own = own_session(session)) [[unlikely]] {
        mock_precond_check(encrypted_data_len != NULL, CKR_ARGUMENTS_BAD);
        return own_once(own, crypto::Method::encrypt, data, data_len, encrypted_data, encrypted_data_len);
    }
    CK_RV rv = locked_mock_C_EncryptUpdate(session, data, data_len, encrypted_data, encrypted_data_len);
    // A length query keeps the operation, so that the call with a buffer can follow it.
    if (rv != CKR_OK || encrypted_data == nullptr)
        return rv;
    CK_ULONG last_len = 0;
    return locked_mock_C_EncryptFinal(session, encrypted_data, &last_len);
}

CK_RV locked_mock_C_EncryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG part_len,
                                  CK_BYTE_PTR encrypted_part, CK_ULONG_PTR encrypted_part_len) {
    mock_precond_check(part != NULL, CKR_DATA_INVALID);
    mock_precond_check(encrypted_part_len != NULL, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_update(own, crypto::Method::encrypt, part, part_len, encrypted_part, encrypted_part_len);
    return crypto_update(session, CKA_ENCRYPT, MOCK_PUBLIC_KEY_CAPITALIZE, part, part_len, encrypted_part,
                         encrypted_part_len);
}

CK_RV locked_mock_C_EncryptFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR last_encrypted_part,
                                 CK_ULONG_PTR last_encrypted_part_len) {
    mock_precond_check(last_encrypted_part_len != NULL, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_final(own, crypto::Method::encrypt, last_encrypted_part, last_encrypted_part_len);
    return crypto_final(session, CKA_ENCRYPT, last_encrypted_part, last_encrypted_part_len);
}

CK_RV locked_mock_C_DecryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    mock_precond_check(mechanism != NULL, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_operation_init(own, crypto::Method::decrypt, mechanism, key);
    return crypto_init(session, mechanism, key, CKA_DECRYPT, MOCK_PRIVATE_KEY_CAPITALIZE);
}

CK_RV locked_mock_C_Decrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_data,
                            CK_ULONG encrypted_data_len, CK_BYTE_PTR data, CK_ULONG_PTR data_len) {
    if (Session *own = own_session(session)) [[unlikely]] {
        mock_precond_check(data_len != NULL, CKR_ARGUMENTS_BAD);
        return own_once(own, crypto::Method::decrypt, encrypted_data, encrypted_data_len, data, data_len);
    }
    CK_RV rv = locked_mock_C_DecryptUpdate(session, encrypted_data, encrypted_data_len, data, data_len);
    // A length query keeps the operation, so that the call with a buffer can follow it.
    if (rv != CKR_OK || data == nullptr)
        return rv;
    CK_ULONG last_len = 0;
    return locked_mock_C_DecryptFinal(session, data, &last_len);
}

CK_RV locked_mock_C_DecryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted_part,
                                  CK_ULONG encrypted_part_len, CK_BYTE_PTR part, CK_ULONG_PTR part_len) {
    mock_precond_check(encrypted_part, CKR_ENCRYPTED_DATA_INVALID);
    mock_precond_check(part_len, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_update(own, crypto::Method::decrypt, encrypted_part, encrypted_part_len, part, part_len);
    return crypto_update(session, CKA_DECRYPT, MOCK_PRIVATE_KEY_CAPITALIZE, encrypted_part,
                         encrypted_part_len, part, part_len);
}

CK_RV locked_mock_C_DecryptFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR last_part,
                                 CK_ULONG_PTR last_part_len) {
    mock_precond_check(last_part_len != NULL, CKR_ARGUMENTS_BAD);
    if (Session *own = own_session(session)) [[unlikely]]
        return own_final(own, crypto::Method::decrypt, last_part, last_part_len);
    return crypto_final(session, CKA_DECRYPT, last_part, last_part_len);
}

} // namespace vantor_mock

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "encrypt.gen.cpp"
