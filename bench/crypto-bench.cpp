// SPDX-License-Identifier: MIT
// The real cryptography of a token of one's own, timed three ways in one run: through the mock module
// (the token file tests/integration/objects/signer.txt, its RSA-2048 and P-256 keys), through SoftHSM2
// on keys of the same kinds, and through libcrypto called directly (EVP: a context made, the operation
// done, on a key built once). Then RSA-2048 signatures from 1 and 16 threads, each on a session (or an
// EVP context) of its own, and a summary of every figure against its target (also as JSON with --json).
// With --smoke it only checks every call's output once: the signatures verified by libcrypto with the
// public key, the AES-GCM output compared with libcrypto's.
#include "softhsm-token.h"

#include "vantor-mock/pkcs11.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Signatures cover these 64 bytes, which every side hashes with SHA-256 inside the timed call.
constexpr size_t MESSAGE_SIZE = 64;
// 1 << 20 is 1048576 bytes. Output buffers must hold 16 bytes more than this, for the GCM tag.
constexpr size_t GCM_SIZE = 1 << 20;
constexpr int MANY_THREADS = 16;

// The targets: through the module at most 10% above libcrypto directly, RSA-2048 signatures at least
// twice as fast as SoftHSM2's, and 16 threads at least ten times one thread's rate.
constexpr double DIRECT_TARGET = 1.10;
constexpr double SOFTHSM_RSA_TARGET = 2.0;
constexpr double THREADS_TARGET = 10.0;

// login() uses this PIN for whichever module it is called on, so the SoftHSM2 token must accept it
// as well as the mock's.
const char *const SIGNER_PIN = "1234";
const char *const SIGNER_LABEL = "Signer";

// Not const, because CK_ATTRIBUTE holds a plain void pointer to its value. The key templates point
// at these two, so nothing may change them.
CK_BBOOL true_value = CK_TRUE;
CK_BBOOL false_value = CK_FALSE;

// The message signed and the AES key and nonce, the same for every side.
struct Inputs {
    std::vector<CK_BYTE> message = std::vector<CK_BYTE>(MESSAGE_SIZE, 0x5a);
    std::vector<CK_BYTE> plain = std::vector<CK_BYTE>(GCM_SIZE);
    CK_BYTE aes_key[32];
    CK_BYTE iv[12];
    Inputs() {
        // The i >> 8 term keeps the pattern from repeating every 256 bytes: plain[0] is 0, while
        // plain[256] is 256 * 131 + 1 = 33537, which is 1 as a byte.
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<CK_BYTE>(i * 131 + (i >> 8));
        for (size_t i = 0; i < sizeof aes_key; ++i)
            aes_key[i] = static_cast<CK_BYTE>(0xa0 + i);
        for (size_t i = 0; i < sizeof iv; ++i)
            iv[i] = static_cast<CK_BYTE>(i + 1);
    }
};

// A module loaded through dlopen, initialised with its own locking, logged into its token, with an
// RSA-2048 and a P-256 private key and an AES-256 key.
struct Module {
    std::string name;
    void *library = nullptr;
    CK_FUNCTION_LIST *f = nullptr;
    // Set by load() to the slot whose token has the wanted label; open_session() uses it for every
    // later session.
    CK_SLOT_ID slot = 0;
    // The session that logs in and finds or creates the keys. It has to stay open while they are
    // in use: objects made with CKA_TOKEN false are destroyed when the session that created them
    // closes.
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE rsa = CK_INVALID_HANDLE, ec = CK_INVALID_HANDLE, aes = CK_INVALID_HANDLE;
    // The default takes the message itself. When this is CKM_ECDSA instead, module_sign() hashes
    // the message first and passes the digest.
    CK_MECHANISM_TYPE ec_mechanism = CKM_ECDSA_SHA256;
    // Text of the latest failure, filled in by the methods that return false and printed by main.
    std::string error;

    // C_Finalize has to come before dlclose, since f points into the library. f is null when
    // C_Initialize failed, so a module that was never initialised is not finalised.
    ~Module() {
        if (f != nullptr)
            f->C_Finalize(nullptr);
        if (library != nullptr)
            dlclose(library);
    }

    // Returns false in every case, so that callers can write "return fail(...)" or "rv == CKR_OK
    // || fail(...)" and record the error in the same expression.
    bool fail(const char *call, CK_RV rv) {
        char text[96];
        snprintf(text, sizeof text, "%s failed with 0x%lx", call, static_cast<unsigned long>(rv));
        error = text;
        return false;
    }

    // Runs in the order PKCS#11 demands: function list, C_Initialize, slot search, session, login.
    // It stops at the first step that fails, leaving the reason in error and the cleanup to the
    // destructor.
    bool load(const std::string &path, const char *label) {
        // RTLD_LOCAL keeps the two modules apart, as both export the same PKCS#11 names. RTLD_NOW
        // makes an unresolved symbol fail here instead of at some later call.
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            error = dlerror();
            return false;
        }
        auto get_list = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
        if (get_list == nullptr)
            return fail("dlsym(C_GetFunctionList)", CKR_GENERAL_ERROR);
        CK_RV rv = get_list(&f);
        if (rv != CKR_OK)
            return fail("C_GetFunctionList", rv);
        CK_C_INITIALIZE_ARGS args = {};
        // Lets the module use the system's own locks, which the threaded benchmarks need because
        // they call it from several threads at once.
        args.flags = CKF_OS_LOCKING_OK;
        if ((rv = f->C_Initialize(&args)) != CKR_OK) {
            // Cleared so that the destructor does not call C_Finalize on a module that is not
            // initialised.
            f = nullptr;
            return fail("C_Initialize", rv);
        }
        // Room for 64 slots, and CK_TRUE limits the list to slots with a token present. With more
        // than that the call returns an error and load() fails.
        CK_SLOT_ID slots[64];
        CK_ULONG count = 64;
        if ((rv = f->C_GetSlotList(CK_TRUE, slots, &count)) != CKR_OK)
            return fail("C_GetSlotList", rv);
        // A PKCS#11 token label is 32 bytes padded with spaces and has no terminating zero, so it
        // is compared whole: "Signer" becomes 6 letters and 26 spaces. The label passed in must
        // not be longer than 32 bytes.
        char padded[32];
        memset(padded, ' ', sizeof padded);
        memcpy(padded, label, strlen(label));
        bool found = false;
        // The first token with the label wins. A slot whose token information cannot be read is
        // passed over without ending the search.
        for (CK_ULONG i = 0; i < count && !found; ++i) {
            CK_TOKEN_INFO info;
            if (f->C_GetTokenInfo(slots[i], &info) == CKR_OK && memcmp(info.label, padded, 32) == 0) {
                slot = slots[i];
                found = true;
            }
        }
        if (!found) {
            error = std::string("no token labelled ") + label;
            return false;
        }
        return open_session(&session) && login();
    }

    // Also called by each benchmark thread for a session of its own. Those need no login, because
    // PKCS#11 shares the login state among all sessions an application has with a token.
    bool open_session(CK_SESSION_HANDLE *opened) {
        CK_RV rv = f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, opened);
        return rv == CKR_OK || fail("C_OpenSession", rv);
    }

    bool login() {
        CK_RV rv =
            f->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char *>(SIGNER_PIN)),
                       strlen(SIGNER_PIN));
        // Being logged in already counts as success, since the state wanted is then reached.
        return rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN || fail("C_Login", rv);
    }

    // The private key of the class and CKA_ID given.
    bool find_key(CK_OBJECT_CLASS key_class, CK_BYTE id, CK_OBJECT_HANDLE *key) {
        // CKA_ID is matched as a single byte, so only keys whose ID is exactly one byte long can
        // be found.
        CK_ATTRIBUTE wanted[] = {{CKA_CLASS, &key_class, sizeof key_class}, {CKA_ID, &id, 1}};
        CK_ULONG count = 0;
        CK_RV rv = f->C_FindObjectsInit(session, wanted, 2);
        // Asks for one handle at most, so if several keys match, the first one returned is taken.
        if (rv == CKR_OK)
            rv = f->C_FindObjects(session, key, 1, &count);
        // Called whether or not the search succeeded, because a session can have only one search
        // active and one left open would block the next find_key().
        f->C_FindObjectsFinal(session);
        if (rv != CKR_OK)
            return fail("C_FindObjects", rv);
        // Finding nothing is not an error in PKCS#11: the call returns CKR_OK with a count of 0,
        // so it is checked separately.
        if (count == 0) {
            error = "no key with CKA_ID " + std::to_string(id);
            return false;
        }
        return true;
    }

    // Puts the key bytes from Inputs into the module, which is what allows smoke() to compare its
    // ciphertext with libcrypto's byte for byte. It is a session object and leaves nothing behind
    // in the token.
    bool create_aes(const Inputs &inputs) {
        CK_OBJECT_CLASS key_class = CKO_SECRET_KEY;
        CK_KEY_TYPE key_type = CKK_AES;
        CK_ATTRIBUTE key_template[] = {
            {CKA_CLASS, &key_class, sizeof key_class},
            {CKA_KEY_TYPE, &key_type, sizeof key_type},
            {CKA_TOKEN, &false_value, sizeof false_value},
            {CKA_ENCRYPT, &true_value, sizeof true_value},
            {CKA_DECRYPT, &true_value, sizeof true_value},
            {CKA_VALUE, const_cast<CK_BYTE *>(inputs.aes_key), sizeof inputs.aes_key},
        };
        // The 6 is the number of entries in key_template and must change with it; the same holds
        // for the counts passed in generate_pairs().
        CK_RV rv = f->C_CreateObject(session, key_template, 6, &aes);
        return rv == CKR_OK || fail("C_CreateObject(AES key)", rv);
    }

    // SoftHSM2 gets key pairs of its own, generated once: a signature's cost does not depend on the key.
    bool generate_pairs() {
        CK_ULONG bits = 2048;
        // PKCS#11 big integers have the most significant byte first, so these bytes are 0x010001,
        // that is 65537.
        CK_BYTE exponent[] = {1, 0, 1};
        CK_ATTRIBUTE rsa_public[] = {
            {CKA_TOKEN, &false_value, sizeof false_value},
            {CKA_VERIFY, &true_value, sizeof true_value},
            {CKA_MODULUS_BITS, &bits, sizeof bits},
            {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
        };
        // Used for both pairs, as it holds nothing that depends on the key type.
        CK_ATTRIBUTE private_template[] = {
            {CKA_TOKEN, &false_value, sizeof false_value},
            {CKA_SIGN, &true_value, sizeof true_value},
        };
        // Both calls write here and the value is not used afterwards: only the private handles,
        // rsa and ec, are kept for signing.
        CK_OBJECT_HANDLE public_key;
        CK_MECHANISM rsa_gen = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
        CK_RV rv =
            f->C_GenerateKeyPair(session, &rsa_gen, rsa_public, 4, private_template, 2, &public_key, &rsa);
        if (rv != CKR_OK)
            return fail("C_GenerateKeyPair(RSA-2048)", rv);
        CK_BYTE p256[] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
        CK_ATTRIBUTE ec_public[] = {
            {CKA_TOKEN, &false_value, sizeof false_value},
            {CKA_VERIFY, &true_value, sizeof true_value},
            {CKA_EC_PARAMS, p256, sizeof p256},
        };
        CK_MECHANISM ec_gen = {CKM_EC_KEY_PAIR_GEN, nullptr, 0};
        rv = f->C_GenerateKeyPair(session, &ec_gen, ec_public, 3, private_template, 2, &public_key, &ec);
        return rv == CKR_OK || fail("C_GenerateKeyPair(P-256)", rv);
    }
};

// libcrypto called directly: the keys built once from the same PEM files.
struct Direct {
    EVP_PKEY *rsa = nullptr;
    EVP_PKEY *ec = nullptr;
    EVP_CIPHER *gcm = nullptr;
    // The free functions accept null, so this also works after a load() that failed halfway.
    ~Direct() {
        EVP_PKEY_free(rsa);
        EVP_PKEY_free(ec);
        EVP_CIPHER_free(gcm);
    }
    // Returns null if the file cannot be opened or parsed. The caller owns the key returned.
    static EVP_PKEY *read_key(const std::string &path) {
        FILE *file = fopen(path.c_str(), "r");
        if (file == nullptr)
            return nullptr;
        EVP_PKEY *key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
        fclose(file);
        return key;
    }
    bool load(const std::string &dir) {
        rsa = read_key(dir + "/signer-rsa-key.pem");
        ec = read_key(dir + "/signer-ec-key.pem");
        // Fetched once and kept, so that direct_gcm() does not pay for looking the algorithm up on
        // every call.
        gcm = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
        return rsa != nullptr && ec != nullptr && gcm != nullptr;
    }
};

// One signature through the module: C_SignInit + C_Sign in the session given.
CK_RV module_sign(Module &m, CK_SESSION_HANDLE session, CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key,
                  const Inputs &inputs, CK_BYTE *signature, CK_ULONG *length) {
    // On entry length must hold the size of the signature buffer; on success it holds the bytes
    // written, 256 for RSA-2048 and 64 for P-256. Callers therefore set it again before every
    // call.
    CK_MECHANISM mech = {mechanism, nullptr, 0};
    CK_RV rv = m.f->C_SignInit(session, &mech, key);
    if (rv != CKR_OK)
        return rv;
    const CK_BYTE *data = inputs.message.data();
    CK_ULONG size = inputs.message.size();
    // SoftHSM2 2.6 has no CKM_ECDSA_SHA256: it signs the SHA-256 digest with CKM_ECDSA.
    CK_BYTE hashed[32];
    if (mechanism == CKM_ECDSA) {
        unsigned int hashed_length = 0;
        // The hashing is part of the timed call, so both ways of signing with ECDSA cover the same
        // work: SHA-256 of the message and then the signature.
        EVP_Digest(data, size, hashed, &hashed_length, EVP_sha256(), nullptr);
        data = hashed;
        size = hashed_length;
    }
    return m.f->C_Sign(session, const_cast<CK_BYTE *>(data), size, signature, length);
}

// Encrypts the 1 MiB in one call with the same key and nonce each time. PKCS#11 appends the tag to
// the ciphertext, so out needs 1048576 + 16 = 1048592 bytes and length must say so on entry.
CK_RV module_gcm(Module &m, const Inputs &inputs, CK_BYTE *out, CK_ULONG *length) {
    CK_GCM_PARAMS params = {};
    params.pIv = const_cast<CK_BYTE *>(inputs.iv);
    params.ulIvLen = sizeof inputs.iv;
    // The nonce length is given twice, in bytes and in bits: 12 and 96.
    params.ulIvBits = sizeof inputs.iv * 8;
    params.ulTagBits = 128;
    CK_MECHANISM mech = {CKM_AES_GCM, &params, sizeof params};
    CK_RV rv = m.f->C_EncryptInit(m.session, &mech, m.aes);
    if (rv != CKR_OK)
        return rv;
    return m.f->C_Encrypt(m.session, const_cast<CK_BYTE *>(inputs.plain.data()), inputs.plain.size(), out,
                          length);
}

// One signature by libcrypto: a digest-sign context made, the message signed, the context freed.
bool direct_sign(EVP_PKEY *key, const Inputs &inputs, unsigned char *signature, size_t *length) {
    // The && chain stops at the first step that fails, and the context is freed on every path, as
    // freeing null does nothing. On entry length is the capacity of signature, on success the
    // bytes written.
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = ctx != nullptr &&
              EVP_DigestSignInit_ex(ctx, nullptr, "SHA256", nullptr, nullptr, key, nullptr) == 1 &&
              EVP_DigestSign(ctx, signature, length, inputs.message.data(), inputs.message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

// Lays its output out as module_gcm() does, ciphertext first and then the 16-byte tag, so that the
// two buffers can be compared directly. The length means something only when the result is true.
bool direct_gcm(const Direct &direct, const Inputs &inputs, unsigned char *out, size_t *length) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int written = 0, last = 0;
    bool ok =
        ctx != nullptr && EVP_EncryptInit_ex2(ctx, direct.gcm, inputs.aes_key, inputs.iv, nullptr) == 1 &&
        EVP_EncryptUpdate(ctx, out, &written, inputs.plain.data(), static_cast<int>(inputs.plain.size())) ==
            1 &&
        EVP_EncryptFinal_ex(ctx, out + written, &last) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out + written + last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    *length = static_cast<size_t>(written + last + 16);
    return ok;
}

// Needs an ECDSA signature in DER, so one made through a module has to pass through ecdsa_der()
// first. An RSA signature is used as it is.
bool direct_verify(EVP_PKEY *key, const Inputs &inputs, const unsigned char *signature, size_t length) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = ctx != nullptr &&
              EVP_DigestVerifyInit_ex(ctx, nullptr, "SHA256", nullptr, nullptr, key, nullptr) == 1 &&
              EVP_DigestVerify(ctx, signature, length, inputs.message.data(), inputs.message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

// PKCS#11's r || s as the DER signature libcrypto verifies.
std::vector<unsigned char> ecdsa_der(const CK_BYTE *raw, CK_ULONG length) {
    ECDSA_SIG *sig = ECDSA_SIG_new();
    // The raw signature is two halves of equal length: for P-256, 64 bytes give 32 for r and 32
    // for s.
    BIGNUM *r = BN_bin2bn(raw, static_cast<int>(length / 2), nullptr);
    BIGNUM *s = BN_bin2bn(raw + length / 2, static_cast<int>(length / 2), nullptr);
    std::vector<unsigned char> der;
    if (sig != nullptr && r != nullptr && s != nullptr && ECDSA_SIG_set0(sig, r, s) == 1) {
        // ECDSA_SIG_set0 took ownership of both numbers on success, so they are cleared here;
        // otherwise BN_free below and ECDSA_SIG_free would free them twice.
        r = s = nullptr;
        unsigned char *out = nullptr;
        // With out null, libcrypto allocates the buffer itself, which is why it is released with
        // OPENSSL_free after the copy.
        int size = i2d_ECDSA_SIG(sig, &out);
        if (size > 0)
            der.assign(out, out + size);
        OPENSSL_free(out);
    }
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(sig);
    // Empty if a step failed; direct_verify() then rejects it and the check is reported as failed.
    return der;
}

// The checks of --smoke: every call once, its output checked where libcrypto can tell.
int smoke(Module &m, const Direct &direct, const Inputs &inputs, bool mine) {
    int failures = 0;
    auto report = [&](const char *what, bool ok) {
        printf("%-10s %-36s %s\n", m.name.c_str(), what, ok ? "ok" : "FAILED");
        failures += ok ? 0 : 1;
    };
    CK_BYTE signature[512];
    CK_ULONG length = sizeof signature;
    CK_RV rv = module_sign(m, m.session, CKM_SHA256_RSA_PKCS, m.rsa, inputs, signature, &length);
    report("RSA-2048 CKM_SHA256_RSA_PKCS",
           rv == CKR_OK && length == 256 && (!mine || direct_verify(direct.rsa, inputs, signature, length)));
    // The RSA call left 256 here, so the full capacity is restored before the next one.
    length = sizeof signature;
    rv = module_sign(m, m.session, m.ec_mechanism, m.ec, inputs, signature, &length);
    std::vector<unsigned char> der = ecdsa_der(signature, length);
    report("P-256 ECDSA", rv == CKR_OK && length == 64 &&
                              (!mine || direct_verify(direct.ec, inputs, der.data(), der.size())));
    std::vector<CK_BYTE> out(GCM_SIZE + 16), expected(GCM_SIZE + 16);
    CK_ULONG out_length = out.size();
    size_t expected_length = 0;
    // Compared for both modules, whatever mine says, because each was given the same AES key by
    // create_aes().
    rv = module_gcm(m, inputs, out.data(), &out_length);
    bool same = direct_gcm(direct, inputs, expected.data(), &expected_length) &&
                out_length == expected_length && memcmp(out.data(), expected.data(), expected_length) == 0;
    report("AES-256-GCM 1 MiB", rv == CKR_OK && same);
    return failures;
}

std::string rv_message(const char *what, CK_RV rv) {
    char text[96];
    snprintf(text, sizeof text, "%s: CK_RV 0x%lx", what, static_cast<unsigned long>(rv));
    return text;
}

// The callbacks hold references to m and inputs and run only later, in RunSpecifiedBenchmarks, so
// both must outlive that call. In main they are locals that last until it returns.
void register_module(Module &m, const Inputs &inputs) {
    benchmark::RegisterBenchmark((m.name + "/RSA-2048 sign").c_str(), [&m, &inputs](benchmark::State &state) {
        CK_BYTE signature[256];
        for (auto _ : state) {
            // Set inside the loop because C_Sign reads it as the buffer size and overwrites it
            // with the signature's length.
            CK_ULONG length = sizeof signature;
            CK_RV rv = module_sign(m, m.session, CKM_SHA256_RSA_PKCS, m.rsa, inputs, signature, &length);
            if (rv != CKR_OK) {
                // SkipWithError does not leave the loop by itself, so the break is needed.
                // Collector then ignores the run.
                state.SkipWithError(rv_message("RSA sign", rv).c_str());
                break;
            }
        }
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((m.name + "/P-256 sign").c_str(), [&m, &inputs](benchmark::State &state) {
        CK_BYTE signature[64];
        for (auto _ : state) {
            CK_ULONG length = sizeof signature;
            CK_RV rv = module_sign(m, m.session, m.ec_mechanism, m.ec, inputs, signature, &length);
            if (rv != CKR_OK) {
                state.SkipWithError(rv_message("ECDSA sign", rv).c_str());
                break;
            }
        }
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((m.name + "/AES-GCM 1MiB").c_str(), [&m, &inputs](benchmark::State &state) {
        std::vector<CK_BYTE> out(GCM_SIZE + 16);
        for (auto _ : state) {
            CK_ULONG length = out.size();
            CK_RV rv = module_gcm(m, inputs, out.data(), &length);
            if (rv != CKR_OK) {
                state.SkipWithError(rv_message("AES-GCM", rv).c_str());
                break;
            }
            // Makes the compiler treat the output as read, so the writes to it cannot be optimised
            // away.
            benchmark::ClobberMemory();
        }
    })->Unit(benchmark::kMicrosecond);
    // Each thread signs in a session of its own, opened before the timing starts.
    auto *threaded = benchmark::RegisterBenchmark(
        (m.name + "/threads/RSA-2048 sign").c_str(), [&m, &inputs](benchmark::State &state) {
            // The callback runs once in every thread, so each has its own handle. A session
            // carries one signing operation at a time, and threads sharing one would disturb each
            // other between C_SignInit and C_Sign.
            CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
            if (!m.open_session(&session)) {
                state.SkipWithError(m.error.c_str());
                return;
            }
            CK_BYTE signature[256];
            for (auto _ : state) {
                CK_ULONG length = sizeof signature;
                // Uses the key handle obtained through m.session: PKCS#11 object handles are valid
                // in all of the application's sessions with the token.
                CK_RV rv = module_sign(m, session, CKM_SHA256_RSA_PKCS, m.rsa, inputs, signature, &length);
                if (rv != CKR_OK) {
                    state.SkipWithError(rv_message("RSA sign", rv).c_str());
                    break;
                }
            }
            m.f->C_CloseSession(session);
        });
    // Registers two runs under one function name; Collector tells them apart by thread count. Wall
    // time is used because a rate over several threads is calls per elapsed second, not per CPU
    // second.
    threaded->UseRealTime()->Threads(1)->Threads(MANY_THREADS);
}

// The single-thread signing callbacks copy the key pointers at registration, so direct must be
// loaded before this is called, and must live until the benchmarks have run.
void register_direct(const Direct &direct, const Inputs &inputs) {
    // The sizes are the longest signature of each kind: 256 bytes for RSA-2048 and 72 for P-256 in
    // DER, which is two integers of up to 2 + 33 bytes and a 2-byte header.
    for (auto [name, key, size] : {std::tuple{"libcrypto/RSA-2048 sign", direct.rsa, size_t{256}},
                                   std::tuple{"libcrypto/P-256 sign", direct.ec, size_t{72}}}) {
        // The captures are written as key = key because C++17 does not let a lambda capture a
        // structured binding directly.
        benchmark::RegisterBenchmark(name, [key = key, size = size, &inputs](benchmark::State &state) {
            unsigned char signature[256];
            for (auto _ : state) {
                // A DER signature varies in length, and the call stores the actual one here.
                // Without the reset, a 70-byte result would be passed as the capacity of the next
                // call, which may need 72.
                size_t length = size;
                if (!direct_sign(key, inputs, signature, &length)) {
                    state.SkipWithError("EVP_DigestSign failed");
                    break;
                }
            }
        })->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("libcrypto/AES-GCM 1MiB", [&direct, &inputs](benchmark::State &state) {
        std::vector<unsigned char> out(GCM_SIZE + 16);
        for (auto _ : state) {
            size_t length = 0;
            if (!direct_gcm(direct, inputs, out.data(), &length)) {
                state.SkipWithError("EVP_EncryptUpdate failed");
                break;
            }
            benchmark::ClobberMemory();
        }
    })->Unit(benchmark::kMicrosecond);
    auto *threaded = benchmark::RegisterBenchmark(
        "libcrypto/threads/RSA-2048 sign", [&direct, &inputs](benchmark::State &state) {
            // The threads share the one RSA key, while direct_sign() makes a context for each
            // call.
            unsigned char signature[256];
            for (auto _ : state) {
                size_t length = sizeof signature;
                if (!direct_sign(direct.rsa, inputs, signature, &length)) {
                    state.SkipWithError("EVP_DigestSign failed");
                    break;
                }
            }
        });
    threaded->UseRealTime()->Threads(1)->Threads(MANY_THREADS);
}

// Best CPU seconds per call of each single-thread benchmark, and the best aggregate rate (calls per
// second of wall time) of each threaded one by thread count.
class Collector : public benchmark::ConsoleReporter {
  public:
    using ConsoleReporter::ConsoleReporter;
    // Called by the library as results come in, possibly several times for one benchmark when
    // there are repetitions, so it merges into what is already held instead of overwriting it.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            // Leaves out aggregates such as mean and median, runs that failed, and runs without
            // iterations, which would otherwise divide by zero below.
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            // The function name has no suffix for threads or repetitions, so it equals the name
            // given at registration, which is what summarise() looks up.
            std::string name = run.run_name.function_name;
            if (name.find("/threads/") != std::string::npos) {
                // The iterations are the total of all threads: 32000 signatures in 0.5 s of wall
                // time give 64000 per second.
                double rate = static_cast<double>(run.iterations) / run.real_accumulated_time;
                // operator[] creates a missing entry as 0, so the first rate always replaces it.
                double &held = rates[name][static_cast<int>(run.threads)];
                held = std::max(held, rate);
                continue;
            }
            double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            // emplace leaves an existing entry alone and reports added as false; the smaller time
            // is then kept.
            auto [it, added] = best.emplace(name, seconds);
            if (!added)
                it->second = std::min(it->second, seconds);
        }
        // Passes the runs on, so that the usual console table is still printed.
        ConsoleReporter::ReportRuns(runs);
    }
    // Gives 0 for a benchmark with no usable result, for example one left out by a filter flag.
    // Callers treat 0 as "not measured"; rate() follows the same rule.
    double seconds(const std::string &name) const {
        auto found = best.find(name);
        return found == best.end() ? 0 : found->second;
    }
    double rate(const std::string &name, int threads) const {
        auto found = rates.find(name);
        if (found == rates.end())
            return 0;
        auto at = found->second.find(threads);
        return at == found->second.end() ? 0 : at->second;
    }
    std::map<std::string, double> best;
    std::map<std::string, std::map<int, double>> rates;
};

// Picks the unit by size: 0.00045 s becomes "450.00 us" and 0.0012 s becomes "1.200 ms". Zero,
// which means not measured, becomes "-".
std::string time_text(double seconds) {
    char text[32];
    if (seconds <= 0)
        return "-";
    if (seconds < 1e-3)
        snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    else
        snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    return text;
}

struct Summary {
    int met = 0, total = 0;
    // Starts with the opening brace only. number() appends the members and summarise() adds the
    // closing brace, after which nothing more may be added.
    std::string json = "{";
    // Counts the target as well as naming the result, so it must be called exactly once for each
    // target.
    const char *judge(bool ok) {
        ++total;
        met += ok ? 1 : 0;
        return ok ? "met" : "MISSED";
    }
    void number(const std::string &key, double value) {
        char text[64];
        // A comma goes before every member but the first, which is recognised by json still being
        // just "{". The key is written without escaping and must fit in the 64-byte buffer with
        // its number.
        snprintf(text, sizeof text, "%s\"%s\":%.6g", json.size() > 1 ? "," : "", key.c_str(), value);
        json += text;
    }
};

void summarise(const Collector &c, bool with_softhsm, const std::string &json_path) {
    Summary summary;
    printf("\n== Real cryptography on a token of one's own (one run; CPU time per call, best of the "
           "repetitions)\n");
    printf("  %-22s %12s %12s %12s %14s %16s\n", "operation", "vantor", "libcrypto", "softhsm2",
           "vantor/direct", "softhsm2/vantor");
    const char *ops[] = {"RSA-2048 sign", "P-256 sign", "AES-GCM 1MiB"};
    // The JSON names of the operations in ops, matched by index, so the two arrays must keep the
    // same order.
    const char *keys[] = {"rsa2048_sign", "p256_sign", "aes_gcm_1mib"};
    for (size_t i = 0; i < 3; ++i) {
        double mine = c.seconds(std::string("vantor/") + ops[i]);
        double direct = c.seconds(std::string("libcrypto/") + ops[i]);
        double theirs = with_softhsm ? c.seconds(std::string("softhsm2/") + ops[i]) : 0;
        summary.number(std::string(keys[i]) + "_vantor_seconds", mine);
        summary.number(std::string(keys[i]) + "_libcrypto_seconds", direct);
        summary.number(std::string(keys[i]) + "_softhsm2_seconds", theirs);
        // Both ratios are 0 when a side was not measured. The first test below needs over > 0, as
        // 0 would otherwise pass as being under the limit. For example, 1.05 ms against 1.00 ms
        // gives 1.050x, which meets 1.10.
        double over = mine > 0 && direct > 0 ? mine / direct : 0;
        double faster = mine > 0 && theirs > 0 ? theirs / mine : 0;
        char over_text[48], faster_text[48];
        snprintf(over_text, sizeof over_text, "%.3fx %s", over,
                 summary.judge(over > 0 && over <= DIRECT_TARGET));
        // Only RSA-2048, the first operation, has a target against SoftHSM2; the other two show
        // the ratio without a verdict.
        if (i == 0)
            snprintf(faster_text, sizeof faster_text, "%.2fx %s", faster,
                     summary.judge(faster >= SOFTHSM_RSA_TARGET));
        else
            snprintf(faster_text, sizeof faster_text, "%.2fx", faster);
        printf("  %-22s %12s %12s %12s %14s %16s\n", ops[i], time_text(mine).c_str(),
               time_text(direct).c_str(), time_text(theirs).c_str(), over_text, faster_text);
    }
    printf("  (targets: vantor/direct <= %.2fx, RSA-2048 softhsm2/vantor >= %.0fx)\n", DIRECT_TARGET,
           SOFTHSM_RSA_TARGET);

    printf("\nRSA-2048 signatures from 1 and %d threads, each on its own session (calls per second of all\n"
           "threads over wall time, best repetition; %u hardware threads)\n",
           MANY_THREADS, std::thread::hardware_concurrency());
    printf("  %-10s %12s %12s %10s  %s\n", "module", "1 thread", "16 threads", "scaling", "target");
    for (const char *module : {"vantor", "libcrypto", "softhsm2"}) {
        if (!with_softhsm && std::string(module) == "softhsm2")
            continue;
        std::string name = std::string(module) + "/threads/RSA-2048 sign";
        double one = c.rate(name, 1), many = c.rate(name, MANY_THREADS);
        // 16 threads at 24000 per second against 2000 for one thread give 12.00x, which meets the
        // target of 10. Without a figure for one thread the result is 0.
        double scaling = one > 0 ? many / one : 0;
        summary.number(std::string("threads_") + module + "_1", one);
        // The 16 in this key, the "16 threads" heading and the "10x" in the goal are written out,
        // so they must be changed together with MANY_THREADS and THREADS_TARGET.
        summary.number(std::string("threads_") + module + "_16", many);
        std::string goal;
        // The other modules are listed for comparison only and are not judged.
        if (std::string(module) == "vantor")
            goal = std::string(">= 10x: ") + summary.judge(scaling >= THREADS_TARGET);
        printf("  %-10s %10.0f/s %10.0f/s %9.2fx  %s\n", module, one, many, scaling, goal.c_str());
    }
    printf("\nTargets met: %d of %d\n", summary.met, summary.total);
    summary.number("targets_met", summary.met);
    summary.number("targets_total", summary.total);
    summary.json += "}\n";
    if (!json_path.empty()) {
        FILE *file = fopen(json_path.c_str(), "w");
        // fclose is checked too, since buffered output may reach the disk only then and fail
        // there.
        if (file == nullptr || fputs(summary.json.c_str(), file) < 0 || fclose(file) != 0)
            fprintf(stderr, "vantor-bench-crypto: cannot write %s\n", json_path.c_str());
        else
            printf("Figures written to %s\n", json_path.c_str());
    }
}

} // namespace

int main(int argc, char **argv) {
    // The defaults come from macros set by the build; the options below replace the two module
    // paths.
    std::string module_path = VANTOR_MODULE_PATH, softhsm_path = VANTOR_SOFTHSM_PATH, json;
    std::string data = VANTOR_SIGNER_DIR;
    bool smoke_only = false;
    // Arguments not recognised here are moved down to argv[kept], after the program name at index
    // 0, so that only they reach Google Benchmark.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--smoke")
            smoke_only = true;
        else if (arg.rfind("--module=", 0) == 0)
            module_path = arg.substr(9);
        else if (arg.rfind("--softhsm=", 0) == 0)
            softhsm_path = arg.substr(10);
        else if (arg.rfind("--json=", 0) == 0)
            json = arg.substr(7);
        else if (arg == "--help") {
            printf("vantor-bench-crypto [--smoke] [--module=PATH] [--softhsm=PATH|none] [--json=PATH]\n"
                   "                    [Google Benchmark flags]\n");
            return 0;
        } else
            argv[kept++] = argv[i];
    }
    argc = kept;
    // Takes its own flags out of argv. Whatever is then left belongs to neither side and ends the
    // program with status 2.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    Inputs inputs;
    Direct direct;
    if (!direct.load(data)) {
        fprintf(stderr, "vantor-bench-crypto: cannot read the keys of %s\n", data.c_str());
        return 1;
    }
    // The token of one's own that holds the keys: the token file beside them.
    setenv("VANTOR_MOCK_OBJECTS", (data + "/signer.txt").c_str(), 1);
    Module mine;
    mine.name = "vantor";
    if (!mine.load(module_path, SIGNER_LABEL) || !mine.find_key(CKO_PRIVATE_KEY, 1, &mine.rsa) ||
        !mine.find_key(CKO_PRIVATE_KEY, 2, &mine.ec) || !mine.create_aes(inputs)) {
        fprintf(stderr, "vantor-bench-crypto: cannot prepare %s: %s\n", module_path.c_str(),
                mine.error.c_str());
        return 1;
    }

    // Declared before theirs and therefore destroyed after it: the module is finalised and
    // unloaded while the token object still exists.
    std::unique_ptr<bench::SoftHsmToken> token;
    Module theirs;
    theirs.name = "softhsm2";
    theirs.ec_mechanism = CKM_ECDSA;
    bool with_softhsm = false;
    std::string error;
    if (softhsm_path == "none") {
        printf("SoftHSM2 comparison skipped: disabled with --softhsm=none\n");
    } else if (token = std::make_unique<bench::SoftHsmToken>(); !token->create(error)) {
        printf("SoftHSM2 comparison skipped: %s\n", error.c_str());
    } else if (!theirs.load(softhsm_path, "bench") || !theirs.generate_pairs() ||
               !theirs.create_aes(inputs)) {
        printf("SoftHSM2 comparison skipped: cannot prepare %s: %s\n", softhsm_path.c_str(),
               theirs.error.c_str());
    } else {
        with_softhsm = true;
    }

    // Returns before any benchmark is registered, so nothing is timed. The exit status is 1 if any
    // check failed, which lets a test run use it directly.
    if (smoke_only) {
        int failures = smoke(mine, direct, inputs, true);
        if (with_softhsm)
            failures += smoke(theirs, direct, inputs, false);
        return failures == 0 ? 0 : 1;
    }
    register_module(mine, inputs);
    register_direct(direct, inputs);
    if (with_softhsm)
        register_module(theirs, inputs);
    Collector collector(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&collector);
    // Has to follow the run, since the collector is filled only while the benchmarks report.
    // Missed targets are printed and do not change the exit status.
    summarise(collector, with_softhsm, json);
    benchmark::Shutdown();
    return 0;
}
