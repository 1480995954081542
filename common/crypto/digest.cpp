// SPDX-License-Identifier: MIT
// Digests and HMAC: CKM_MD5, CKM_SHA_1, CKM_SHA224 ... CKM_SHA512 and their _HMAC forms, with the
// saved state of a digest (make_digest_operation, restore_digest_operation, digest_unload).
#include "families.h"
#include "libcrypto.h"

#include <atomic>
#include <new>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace vantor_mock::crypto {

namespace {

// One row per hash: its digest and HMAC mechanisms and libcrypto's name for it.
struct Hash {
    CK_MECHANISM_TYPE digest;
    CK_MECHANISM_TYPE hmac;
    const char *name;
};

constexpr Hash hashes[] = {
    {CKM_MD5, CKM_MD5_HMAC, "MD5"},          {CKM_SHA_1, CKM_SHA_1_HMAC, "SHA1"},
    {CKM_SHA224, CKM_SHA224_HMAC, "SHA224"}, {CKM_SHA256, CKM_SHA256_HMAC, "SHA256"},
    {CKM_SHA384, CKM_SHA384_HMAC, "SHA384"}, {CKM_SHA512, CKM_SHA512_HMAC, "SHA512"},
};
constexpr size_t n_hashes = sizeof hashes / sizeof hashes[0];
constexpr size_t sha256_index = 3;

// A digest's state can be saved while the bytes fed to it total at most this much: EVP keeps no
// state that can leave the process, so the operation keeps the bytes themselves.
constexpr CK_ULONG MAX_SAVED_BYTES = 64 * 1024;

// What libcrypto gives once for the process: fetching is slow, so digest operations share these.
// Each is fetched at its first need; the first thread to store one wins and a loser frees its own,
// and a fetch that failed (memory ran out) is tried again at the next need. digest_unload frees them.
std::atomic<EVP_MD *> fetched_md[n_hashes];
std::atomic<EVP_MAC *> fetched_hmac;
// HMAC with the digest set and no key, duplicated per operation.
std::atomic<EVP_MAC_CTX *> fetched_template[n_hashes];
// The key of the saved states' check value, random per process, STATE_KEY bytes.
constexpr size_t STATE_KEY = 32;
std::atomic<unsigned char *> fetched_state_key;

const EVP_MD *md_of(size_t index) {
    EVP_MD *md = fetched_md[index].load(std::memory_order_acquire);
    if (md != nullptr)
        return md;
    EVP_MD *made = lib->EVP_MD_fetch(context, hashes[index].name, nullptr);
    if (made == nullptr)
        return nullptr;
    if (fetched_md[index].compare_exchange_strong(md, made, std::memory_order_acq_rel))
        return made;
    lib->EVP_MD_free(made);
    return md;
}

EVP_MAC_CTX *template_of(size_t index) {
    EVP_MAC_CTX *ctx = fetched_template[index].load(std::memory_order_acquire);
    if (ctx != nullptr)
        return ctx;
    EVP_MAC *hmac = fetched_hmac.load(std::memory_order_acquire);
    if (hmac == nullptr) {
        EVP_MAC *made = lib->EVP_MAC_fetch(context, "HMAC", nullptr);
        if (made == nullptr)
            return nullptr;
        if (fetched_hmac.compare_exchange_strong(hmac, made, std::memory_order_acq_rel))
            hmac = made;
        else
            lib->EVP_MAC_free(made);
    }
    EVP_MAC_CTX *made = lib->EVP_MAC_CTX_new(hmac);
    OSSL_PARAM params[] = {lib->OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST,
                                                                 const_cast<char *>(hashes[index].name), 0),
                           lib->OSSL_PARAM_construct_end()};
    if (made == nullptr || lib->EVP_MAC_CTX_set_params(made, params) != 1) {
        lib->EVP_MAC_CTX_free(made);
        return nullptr;
    }
    if (fetched_template[index].compare_exchange_strong(ctx, made, std::memory_order_acq_rel))
        return made;
    lib->EVP_MAC_CTX_free(made);
    return ctx;
}

const unsigned char *state_key() {
    unsigned char *key = fetched_state_key.load(std::memory_order_acquire);
    if (key != nullptr)
        return key;
    auto *made = static_cast<unsigned char *>(malloc(STATE_KEY));
    if (made == nullptr)
        return nullptr;
    if (lib->RAND_bytes_ex(context, made, STATE_KEY, 0) != 1) {
        free(made);
        return nullptr;
    }
    if (fetched_state_key.compare_exchange_strong(key, made, std::memory_order_acq_rel))
        return made;
    lib->OPENSSL_cleanse(made, STATE_KEY);
    free(made);
    return key;
}

const Hash *hash_of(CK_MECHANISM_TYPE type, size_t *index) {
    for (size_t i = 0; i < n_hashes; i++) {
        if (hashes[i].digest == type || hashes[i].hmac == type) {
            *index = i;
            return &hashes[i];
        }
    }
    return nullptr;
}

// The output-buffer rule: CKR_OK when out can take size bytes, else the answer, with *out_len set.
bool output_fits(CK_BYTE *out, CK_ULONG_PTR out_len, CK_ULONG size, CK_RV *rv) {
    if (out == nullptr) {
        *out_len = size;
        *rv = CKR_OK;
        return false;
    }
    if (*out_len < size) {
        *out_len = size;
        *rv = CKR_BUFFER_TOO_SMALL;
        return false;
    }
    return true;
}

// Operations come from malloc, so that exhausted memory is an answer and not an exception; the token
// frees them with delete, which finds these through the virtual destructor.
class Allocated : public Operation {
  public:
    static void *operator new(size_t size, const std::nothrow_t &) noexcept { return malloc(size); }
    static void operator delete(void *block) noexcept { free(block); }
};

// The saved state of a digest: magic, format, mechanism, length and the bytes fed so far, then an
// HMAC-SHA-256 under the process's own key over all of that, so that only states this process made
// are taken back.
constexpr unsigned char STATE_MAGIC[4] = {'V', 'M', 'D', 'S'};
constexpr unsigned char STATE_FORMAT = 1;
constexpr CK_ULONG STATE_HEADER = 4 + 1 + 8 + 4;
constexpr CK_ULONG STATE_CHECK = 32;

bool state_check(const CK_BYTE *state, CK_ULONG len, unsigned char check[STATE_CHECK]) {
    const unsigned char *key = state_key();
    EVP_MAC_CTX *sha256 = template_of(sha256_index);
    if (key == nullptr || sha256 == nullptr)
        return false;
    EVP_MAC_CTX *mac = lib->EVP_MAC_CTX_dup(sha256);
    size_t made = 0;
    const bool ok = mac != nullptr && lib->EVP_MAC_init(mac, key, STATE_KEY, nullptr) == 1 &&
                    lib->EVP_MAC_update(mac, state, len) == 1 &&
                    lib->EVP_MAC_final(mac, check, &made, STATE_CHECK) == 1 && made == STATE_CHECK;
    lib->EVP_MAC_CTX_free(mac);
    return ok;
}

class DigestOperation final : public Allocated {
  public:
    DigestOperation(CK_MECHANISM_TYPE type, EVP_MD_CTX *ctx, CK_ULONG size)
        : type_(type), ctx_(ctx), size_(size) {}
    ~DigestOperation() override {
        lib->EVP_MD_CTX_free(ctx_);
        free(kept_);
    }

    CK_RV run_once(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) override {
        CK_RV rv = CKR_OK;
        if (!output_fits(out, out_len, size_, &rv))
            return rv;
        if (lib->EVP_DigestUpdate(ctx_, in, in_len) != 1)
            return CKR_GENERAL_ERROR;
        return finish(out, out_len);
    }

    CK_RV run_update(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *, CK_ULONG_PTR) override {
        if (saveable_ && !keep(in, in_len))
            return CKR_HOST_MEMORY;
        return lib->EVP_DigestUpdate(ctx_, in, in_len) == 1 ? CKR_OK : CKR_GENERAL_ERROR;
    }

    CK_RV run_final(CK_BYTE *out, CK_ULONG_PTR out_len) override {
        CK_RV rv = CKR_OK;
        if (!output_fits(out, out_len, size_, &rv))
            return rv;
        return finish(out, out_len);
    }

    CK_RV run_save_state(CK_BYTE *out, CK_ULONG_PTR out_len) override {
        if (!saveable_)
            return CKR_STATE_UNSAVEABLE;
        const CK_ULONG total = STATE_HEADER + n_kept_ + STATE_CHECK;
        CK_RV rv = CKR_OK;
        if (!output_fits(out, out_len, total, &rv))
            return rv;
        memcpy(out, STATE_MAGIC, 4);
        out[4] = STATE_FORMAT;
        for (int i = 0; i < 8; i++)
            out[5 + i] = static_cast<CK_BYTE>(static_cast<uint64_t>(type_) >> (56 - 8 * i));
        for (int i = 0; i < 4; i++)
            out[13 + i] = static_cast<CK_BYTE>(n_kept_ >> (24 - 8 * i));
        if (n_kept_ != 0)
            memcpy(out + STATE_HEADER, kept_, n_kept_);
        if (!state_check(out, STATE_HEADER + n_kept_, out + STATE_HEADER + n_kept_))
            return CKR_STATE_UNSAVEABLE;
        *out_len = total;
        return CKR_OK;
    }

    // The bytes of a restored state, fed again.
    CK_RV replay(const CK_BYTE *bytes, CK_ULONG len) { return run_update(bytes, len, nullptr, nullptr); }

  private:
    CK_RV finish(CK_BYTE *out, CK_ULONG_PTR out_len) {
        unsigned int made = 0;
        if (lib->EVP_DigestFinal_ex(ctx_, out, &made) != 1)
            return CKR_GENERAL_ERROR;
        *out_len = made;
        return CKR_OK;
    }

    // Keeps the bytes for a saved state while they fit the bound; past it the state is given up for
    // good. The buffer doubles, so feeding many small parts stays linear.
    bool keep(const CK_BYTE *in, CK_ULONG in_len) {
        if (in_len > MAX_SAVED_BYTES - n_kept_) {
            saveable_ = false;
            free(kept_);
            kept_ = nullptr;
            n_kept_ = room_ = 0;
            return true;
        }
        if (n_kept_ + in_len > room_) {
            CK_ULONG room = room_ == 0 ? 256 : room_;
            while (room < n_kept_ + in_len)
                room *= 2;
            if (room > MAX_SAVED_BYTES)
                room = MAX_SAVED_BYTES;
            auto *grown = static_cast<CK_BYTE *>(realloc(kept_, room));
            if (grown == nullptr)
                return false;
            kept_ = grown;
            room_ = room;
        }
        if (in_len != 0)
            memcpy(kept_ + n_kept_, in, in_len);
        n_kept_ += in_len;
        return true;
    }

    CK_MECHANISM_TYPE type_;
    EVP_MD_CTX *ctx_;
    CK_ULONG size_;
    bool saveable_ = true;
    CK_BYTE *kept_ = nullptr;
    CK_ULONG n_kept_ = 0;
    CK_ULONG room_ = 0;
};

class HmacOperation final : public Allocated {
  public:
    HmacOperation(Method method, Key *key, EVP_MAC_CTX *ctx, CK_ULONG size)
        : method_(method), key_(key_ref(key)), ctx_(ctx), size_(size) {}
    ~HmacOperation() override {
        lib->EVP_MAC_CTX_free(ctx_);
        key_unref(key_);
    }

    CK_RV run_once(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) override {
        if (method_ != Method::sign)
            return CKR_FUNCTION_NOT_SUPPORTED;
        CK_RV rv = CKR_OK;
        if (!output_fits(out, out_len, size_, &rv))
            return rv;
        if (lib->EVP_MAC_update(ctx_, in, in_len) != 1)
            return CKR_GENERAL_ERROR;
        return finish(out, out_len);
    }

    CK_RV run_update(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *, CK_ULONG_PTR) override {
        return lib->EVP_MAC_update(ctx_, in, in_len) == 1 ? CKR_OK : CKR_GENERAL_ERROR;
    }

    CK_RV run_final(CK_BYTE *out, CK_ULONG_PTR out_len) override {
        if (method_ != Method::sign)
            return CKR_FUNCTION_NOT_SUPPORTED;
        CK_RV rv = CKR_OK;
        if (!output_fits(out, out_len, size_, &rv))
            return rv;
        return finish(out, out_len);
    }

    CK_RV run_verify_once(const CK_BYTE *data, CK_ULONG data_len, const CK_BYTE *sig,
                          CK_ULONG sig_len) override {
        if (method_ != Method::verify)
            return CKR_FUNCTION_NOT_SUPPORTED;
        if (sig_len != size_)
            return CKR_SIGNATURE_LEN_RANGE;
        if (lib->EVP_MAC_update(ctx_, data, data_len) != 1)
            return CKR_GENERAL_ERROR;
        return compare(sig);
    }

    CK_RV run_verify_final(const CK_BYTE *sig, CK_ULONG sig_len) override {
        if (method_ != Method::verify)
            return CKR_FUNCTION_NOT_SUPPORTED;
        if (sig_len != size_)
            return CKR_SIGNATURE_LEN_RANGE;
        return compare(sig);
    }

  private:
    CK_RV finish(CK_BYTE *out, CK_ULONG_PTR out_len) {
        size_t made = 0;
        if (lib->EVP_MAC_final(ctx_, out, &made, *out_len) != 1)
            return CKR_GENERAL_ERROR;
        *out_len = made;
        return CKR_OK;
    }

    // The MAC computed here against the one given, in time that does not depend on where they differ.
    CK_RV compare(const CK_BYTE *sig) {
        unsigned char mac[EVP_MAX_MD_SIZE];
        size_t made = 0;
        if (lib->EVP_MAC_final(ctx_, mac, &made, sizeof mac) != 1 || made != size_)
            return CKR_GENERAL_ERROR;
        const bool same = lib->CRYPTO_memcmp(mac, sig, size_) == 0;
        lib->OPENSSL_cleanse(mac, sizeof mac);
        return same ? CKR_OK : CKR_SIGNATURE_INVALID;
    }

    Method method_;
    Key *key_;
    EVP_MAC_CTX *ctx_;
    CK_ULONG size_;
};

CK_RV new_digest(CK_MECHANISM_TYPE type, size_t index, DigestOperation **operation) {
    // The default provider has every one of these digests: a failed fetch is memory running out.
    const EVP_MD *md = md_of(index);
    if (md == nullptr)
        return CKR_HOST_MEMORY;
    EVP_MD_CTX *ctx = lib->EVP_MD_CTX_new();
    if (ctx == nullptr || lib->EVP_DigestInit_ex2(ctx, md, nullptr) != 1) {
        lib->EVP_MD_CTX_free(ctx);
        return ctx == nullptr ? CKR_HOST_MEMORY : CKR_GENERAL_ERROR;
    }
    const int size = lib->EVP_MD_get_size(md);
    *operation = new (std::nothrow) DigestOperation(type, ctx, static_cast<CK_ULONG>(size));
    if (*operation == nullptr) {
        lib->EVP_MD_CTX_free(ctx);
        return CKR_HOST_MEMORY;
    }
    return CKR_OK;
}

CK_RV new_hmac(CK_MECHANISM_TYPE type, size_t index, Method method, Key *key, Operation **operation) {
    if (key == nullptr || key->object_class != CKO_SECRET_KEY || key->key_type != CKK_GENERIC_SECRET ||
        key->secret == nullptr)
        return CKR_KEY_TYPE_INCONSISTENT;
    const Mechanism *row = find_mechanism(type);
    if (row == nullptr)
        return CKR_MECHANISM_INVALID;
    if (key->n_secret < row->min_key_size || key->n_secret > row->max_key_size)
        return CKR_KEY_SIZE_RANGE;
    const EVP_MD *md = md_of(index);
    EVP_MAC_CTX *hmac = template_of(index);
    if (md == nullptr || hmac == nullptr)
        return CKR_HOST_MEMORY;
    EVP_MAC_CTX *ctx = lib->EVP_MAC_CTX_dup(hmac);
    if (ctx == nullptr || lib->EVP_MAC_init(ctx, key->secret, key->n_secret, nullptr) != 1) {
        lib->EVP_MAC_CTX_free(ctx);
        return ctx == nullptr ? CKR_HOST_MEMORY : CKR_GENERAL_ERROR;
    }
    const int size = lib->EVP_MD_get_size(md);
    *operation = new (std::nothrow) HmacOperation(method, key, ctx, static_cast<CK_ULONG>(size));
    if (*operation == nullptr) {
        lib->EVP_MAC_CTX_free(ctx);
        return CKR_HOST_MEMORY;
    }
    return CKR_OK;
}

} // namespace

CK_RV make_digest_operation(const CK_MECHANISM *mechanism, Method method, Key *key, Operation **operation) {
    size_t index = 0;
    const Hash *hash = hash_of(mechanism->mechanism, &index);
    if (hash == nullptr)
        return CKR_MECHANISM_INVALID;
    const bool is_digest = hash->digest == mechanism->mechanism;
    const bool method_fits =
        is_digest ? method == Method::digest : method == Method::sign || method == Method::verify;
    if (!method_fits)
        return CKR_MECHANISM_INVALID;
    // Neither the digests nor these HMAC forms take a parameter.
    if (mechanism->ulParameterLen != 0)
        return CKR_MECHANISM_PARAM_INVALID;
    if (!is_digest)
        return new_hmac(mechanism->mechanism, index, method, key, operation);
    DigestOperation *made = nullptr;
    const CK_RV rv = new_digest(mechanism->mechanism, index, &made);
    if (rv == CKR_OK)
        *operation = made;
    return rv;
}

CK_RV restore_digest_operation(const CK_BYTE *state, CK_ULONG state_len, Operation **operation) {
    if (state == nullptr || state_len < STATE_HEADER + STATE_CHECK || memcmp(state, STATE_MAGIC, 4) != 0 ||
        state[4] != STATE_FORMAT)
        return CKR_SAVED_STATE_INVALID;
    uint64_t type = 0;
    for (int i = 0; i < 8; i++)
        type = type << 8 | state[5 + i];
    CK_ULONG len = 0;
    for (int i = 0; i < 4; i++)
        len = len << 8 | state[13 + i];
    size_t index = 0;
    const Hash *hash = hash_of(static_cast<CK_MECHANISM_TYPE>(type), &index);
    if (hash == nullptr || hash->digest != type || len > MAX_SAVED_BYTES ||
        state_len != STATE_HEADER + len + STATE_CHECK)
        return CKR_SAVED_STATE_INVALID;
    unsigned char check[STATE_CHECK];
    if (!state_check(state, STATE_HEADER + len, check) ||
        lib->CRYPTO_memcmp(check, state + STATE_HEADER + len, STATE_CHECK) != 0)
        return CKR_SAVED_STATE_INVALID;
    DigestOperation *made = nullptr;
    CK_RV rv = new_digest(hash->digest, index, &made);
    if (rv != CKR_OK)
        return rv;
    rv = made->replay(state + STATE_HEADER, len);
    if (rv != CKR_OK) {
        delete made;
        return rv;
    }
    *operation = made;
    return CKR_OK;
}

void digest_unload(void) {
    for (size_t i = 0; i < n_hashes; i++) {
        if (EVP_MAC_CTX *ctx = fetched_template[i].exchange(nullptr, std::memory_order_acq_rel);
            ctx != nullptr)
            lib->EVP_MAC_CTX_free(ctx);
        if (EVP_MD *md = fetched_md[i].exchange(nullptr, std::memory_order_acq_rel); md != nullptr)
            lib->EVP_MD_free(md);
    }
    if (EVP_MAC *hmac = fetched_hmac.exchange(nullptr, std::memory_order_acq_rel); hmac != nullptr)
        lib->EVP_MAC_free(hmac);
    if (unsigned char *key = fetched_state_key.exchange(nullptr, std::memory_order_acq_rel); key != nullptr) {
        lib->OPENSSL_cleanse(key, STATE_KEY);
        free(key);
    }
}

} // namespace vantor_mock::crypto
