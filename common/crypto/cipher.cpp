// SPDX-License-Identifier: MIT
// Block ciphers: AES (ECB, CBC, CBC with padding, CTR, GCM, key wrap, CMAC), DES and triple DES; and
// the generation of secret keys. make_cipher_operation and generate_secret_key are its entry points.
#include "families.h"
#include "libcrypto.h"

#include "vantor-mock/attrs.h"

#include <atomic>
#include <new>
#include <stdlib.h>
#include <string.h>

namespace vantor_mock::crypto {

namespace {

// The algorithms this file fetches, once per process each; AES rows come in threes by key size.
enum Algorithm : unsigned {
    AES_128_ECB,
    AES_192_ECB,
    AES_256_ECB,
    AES_128_CBC,
    AES_192_CBC,
    AES_256_CBC,
    AES_128_CTR,
    AES_192_CTR,
    AES_256_CTR,
    AES_128_GCM,
    AES_192_GCM,
    AES_256_GCM,
    AES_128_WRAP,
    AES_192_WRAP,
    AES_256_WRAP,
    AES_128_WRAP_PAD,
    AES_192_WRAP_PAD,
    AES_256_WRAP_PAD,
    DES_ECB,
    DES_CBC,
    DES_EDE3_ECB,
    DES_EDE3_CBC,
    N_ALGORITHMS
};

constexpr const char *ALGORITHM_NAMES[N_ALGORITHMS] = {
    "AES-128-ECB",      "AES-192-ECB",      "AES-256-ECB",      "AES-128-CBC",  "AES-192-CBC",
    "AES-256-CBC",      "AES-128-CTR",      "AES-192-CTR",      "AES-256-CTR",  "AES-128-GCM",
    "AES-192-GCM",      "AES-256-GCM",      "AES-128-WRAP",     "AES-192-WRAP", "AES-256-WRAP",
    "AES-128-WRAP-PAD", "AES-192-WRAP-PAD", "AES-256-WRAP-PAD", "DES-ECB",      "DES-CBC",
    "DES-EDE3-ECB",     "DES-EDE3-CBC",
};

// The cipher CMAC runs on, by AES key size.
constexpr const char *CMAC_CIPHERS[3] = {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC"};

// Fetched on first use; a thread that loses the race frees its own copy. cipher_unload empties them.
std::atomic<EVP_CIPHER *> fetched_ciphers[N_ALGORITHMS];
std::atomic<EVP_MAC *> fetched_cmac;

const EVP_CIPHER *cipher_of(Algorithm algorithm) {
    EVP_CIPHER *cipher = fetched_ciphers[algorithm].load(std::memory_order_acquire);
    if (cipher != nullptr)
        return cipher;
    EVP_CIPHER *fetched = lib->EVP_CIPHER_fetch(context, ALGORITHM_NAMES[algorithm], nullptr);
    if (fetched == nullptr) {
        return nullptr;
    }
    EVP_CIPHER *expected = nullptr;
    if (!fetched_ciphers[algorithm].compare_exchange_strong(expected, fetched, std::memory_order_acq_rel)) {
        lib->EVP_CIPHER_free(fetched);
        return expected;
    }
    return fetched;
}

EVP_MAC *cmac_of() {
    EVP_MAC *mac = fetched_cmac.load(std::memory_order_acquire);
    if (mac != nullptr)
        return mac;
    EVP_MAC *fetched = lib->EVP_MAC_fetch(context, "CMAC", nullptr);
    if (fetched == nullptr) {
        return nullptr;
    }
    EVP_MAC *expected = nullptr;
    if (!fetched_cmac.compare_exchange_strong(expected, fetched, std::memory_order_acq_rel)) {
        lib->EVP_MAC_free(fetched);
        return expected;
    }
    return fetched;
}

// The output-buffer rule: *out_len becomes need; CKR_BUFFER_TOO_SMALL when out is too small. A caller
// goes on only with CKR_OK and a non-null out.
CK_RV room(const CK_BYTE *out, CK_ULONG_PTR out_len, CK_ULONG need) {
    const CK_ULONG given = *out_len;
    *out_len = need;
    return out != nullptr && given < need ? CKR_BUFFER_TOO_SMALL : CKR_OK;
}

// libcrypto counts in int: large inputs go in slices that keep whole blocks.
constexpr CK_ULONG SLICE = CK_ULONG(1) << 30;

// The longest input whose output, extra bytes added, still has a length a CK_ULONG holds.
constexpr CK_ULONG most_with(CK_ULONG extra) {
    return ~CK_ULONG(0) - extra;
}

bool feed(EVP_CIPHER_CTX *ctx, CK_BYTE *out, const CK_BYTE *in, CK_ULONG len, CK_ULONG *written) {
    CK_ULONG total = 0;
    while (len > 0) {
        const CK_ULONG slice = len < SLICE ? len : SLICE;
        int n = 0;
        if (lib->EVP_CipherUpdate(ctx, out == nullptr ? nullptr : out + total, &n, in, int(slice)) != 1)
            return false;
        total += CK_ULONG(n);
        in += slice;
        len -= slice;
    }
    if (written != nullptr)
        *written = total;
    return true;
}

// libcrypto failed where it should not (what it left on the error queue goes with the call's mark).
CK_RV failed() {
    return CKR_FUNCTION_FAILED;
}

// Bytes an operation keeps until its final (GCM decryption, key wrap), grown by doubling.
struct Pending {
    CK_BYTE *bytes = nullptr;
    CK_ULONG length = 0;
    CK_ULONG capacity = 0;

    ~Pending() {
        if (bytes != nullptr) {
            lib->OPENSSL_cleanse(bytes, capacity);
            free(bytes);
        }
    }
    bool append(const CK_BYTE *in, CK_ULONG len) {
        if (len == 0)
            return true;
        if (len > capacity - length) {
            CK_ULONG wanted = capacity < 256 ? 256 : capacity;
            while (wanted - length < len) {
                if (wanted > ~CK_ULONG(0) / 2)
                    return false;
                wanted *= 2;
            }
            // A fresh block rather than realloc, so that the old bytes can be wiped.
            auto *grown = static_cast<CK_BYTE *>(malloc(wanted));
            if (grown == nullptr)
                return false;
            if (bytes != nullptr) {
                memcpy(grown, bytes, length);
                lib->OPENSSL_cleanse(bytes, capacity);
                free(bytes);
            }
            bytes = grown;
            capacity = wanted;
        }
        memcpy(bytes + length, in, len);
        length += len;
        return true;
    }
};

// What every operation of this file holds: its key and, for ciphers, one libcrypto context. Made
// with malloc, so that exhausted memory answers CKR_HOST_MEMORY.
class CipherOperation : public Operation {
  public:
    static void *operator new(size_t size, const std::nothrow_t &) noexcept { return malloc(size); }
    static void operator delete(void *block) { free(block); }
    static void operator delete(void *block, const std::nothrow_t &) noexcept { free(block); }

    CipherOperation(Key *key, bool encrypt) : key_(key_ref(key)), encrypt_(encrypt) {}
    ~CipherOperation() override {
        if (ctx_ != nullptr)
            lib->EVP_CIPHER_CTX_free(ctx_);
        key_unref(key_);
    }
    CipherOperation(const CipherOperation &) = delete;
    CipherOperation &operator=(const CipherOperation &) = delete;

    // Starts the context on cipher with the key; params before the key, where they change its shape.
    CK_RV start(const EVP_CIPHER *cipher, const CK_BYTE *key, const CK_BYTE *iv, const OSSL_PARAM *params) {
        ctx_ = lib->EVP_CIPHER_CTX_new();
        if (ctx_ == nullptr)
            return CKR_HOST_MEMORY;
        if (params != nullptr &&
            lib->EVP_CipherInit_ex2(ctx_, cipher, nullptr, nullptr, encrypt_, params) != 1)
            return failed();
        if (lib->EVP_CipherInit_ex2(ctx_, params != nullptr ? nullptr : cipher, key, iv, encrypt_, nullptr) !=
            1)
            return failed();
        return CKR_OK;
    }

  protected:
    Key *key_;
    bool encrypt_;
    EVP_CIPHER_CTX *ctx_ = nullptr;
};

// ECB and CBC, with or without PKCS #7 padding. libcrypto sees whole blocks only, without its own
// padding: the partial block and, when decrypting with padding, the last plaintext block (which may
// end in padding) wait here, so every length is known before anything is fed.
class BlockOperation final : public CipherOperation {
  public:
    BlockOperation(Key *key, bool encrypt, bool pad, CK_ULONG block, const CK_BYTE *iv)
        : CipherOperation(key, encrypt), pad_(pad), block_(block), has_iv_(iv != nullptr) {
        if (iv != nullptr)
            memcpy(iv_, iv, block);
    }
    ~BlockOperation() override {
        lib->OPENSSL_cleanse(partial_, sizeof partial_);
        lib->OPENSSL_cleanse(held_, sizeof held_);
    }

    CK_RV begin(const EVP_CIPHER *cipher, const CK_BYTE *key) {
        const CK_RV rv = start(cipher, key, has_iv_ ? iv_ : nullptr, nullptr);
        if (rv != CKR_OK)
            return rv;
        return lib->EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1 ? CKR_OK : failed();
    }

    CK_RV run_once(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) override {
        if (in_len > most_with(block_))
            return encrypt_ ? CKR_DATA_LEN_RANGE : CKR_ENCRYPTED_DATA_LEN_RANGE;
        const CK_ULONG tail = in_len % block_;
        if (!pad_ || !encrypt_) {
            if (tail != 0 || (pad_ && in_len == 0))
                return encrypt_ ? CKR_DATA_LEN_RANGE : CKR_ENCRYPTED_DATA_LEN_RANGE;
        }
        if (pad_ && encrypt_) {
            CK_RV rv = room(out, out_len, in_len - tail + block_);
            if (rv != CKR_OK || out == nullptr)
                return rv;
            CK_BYTE last[16];
            if (tail != 0)
                memcpy(last, in + in_len - tail, tail);
            memset(last + tail, int(block_ - tail), block_ - tail);
            CK_ULONG n = 0;
            CK_ULONG m = 0;
            const bool done = feed(ctx_, out, in, in_len - tail, &n) && feed(ctx_, out + n, last, block_, &m);
            lib->OPENSSL_cleanse(last, sizeof last);
            return done && n + m == *out_len ? CKR_OK : failed();
        }
        if (pad_) {
            // The last block first, from the ciphertext block before it, to learn the padding; then
            // the rest from the start.
            CK_BYTE last[16];
            const CK_BYTE *chain = in_len == block_ ? iv_ : in + in_len - 2 * block_;
            CK_ULONG n = 0;
            if (!restart(has_iv_ ? chain : nullptr) || !feed(ctx_, last, in + in_len - block_, block_, &n) ||
                !restart(has_iv_ ? iv_ : nullptr) || n != block_)
                return failed();
            const CK_ULONG padding = padding_of(last);
            if (padding == 0) {
                lib->OPENSSL_cleanse(last, sizeof last);
                return CKR_ENCRYPTED_DATA_INVALID;
            }
            CK_RV rv = room(out, out_len, in_len - padding);
            if (rv != CKR_OK || out == nullptr) {
                lib->OPENSSL_cleanse(last, sizeof last);
                return rv;
            }
            const bool done = feed(ctx_, out, in, in_len - block_, &n);
            memcpy(out + in_len - block_, last, block_ - padding);
            lib->OPENSSL_cleanse(last, sizeof last);
            return done && n == in_len - block_ ? CKR_OK : failed();
        }
        CK_RV rv = room(out, out_len, in_len);
        if (rv != CKR_OK || out == nullptr)
            return rv;
        CK_ULONG n = 0;
        return feed(ctx_, out, in, in_len, &n) && n == in_len ? CKR_OK : failed();
    }

    CK_RV run_update(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) override {
        if (in_len > most_with(block_))
            return encrypt_ ? CKR_DATA_LEN_RANGE : CKR_ENCRYPTED_DATA_LEN_RANGE;
        const CK_ULONG blocks = (partial_len_ + in_len) / block_;
        const bool strips = pad_ && !encrypt_;
        CK_ULONG need = blocks * block_;
        if (strips)
            need = blocks == 0 ? 0 : (held_len_ != 0 ? block_ : 0) + (blocks - 1) * block_;
        CK_RV rv = room(out, out_len, need);
        if (rv != CKR_OK || out == nullptr)
            return rv;
        if (blocks == 0) {
            if (in_len != 0)
                memcpy(partial_ + partial_len_, in, in_len);
            partial_len_ += in_len;
            return CKR_OK;
        }
        CK_BYTE *to = out;
        if (strips && held_len_ != 0) {
            memcpy(to, held_, block_);
            to += block_;
            held_len_ = 0;
        }
        CK_ULONG left = blocks;
        CK_ULONG n = 0;
        if (partial_len_ != 0) {
            // The block begun by earlier parts, completed from this one.
            const CK_ULONG take = block_ - partial_len_;
            memcpy(partial_ + partial_len_, in, take);
            in += take;
            in_len -= take;
            partial_len_ = 0;
            left--;
            CK_BYTE *into = strips && left == 0 ? held_ : to;
            if (!feed(ctx_, into, partial_, block_, &n) || n != block_)
                return failed();
            if (into == held_)
                held_len_ = block_;
            else
                to += block_;
        }
        const CK_ULONG whole = left * block_;
        if (whole != 0) {
            const CK_ULONG direct = strips ? whole - block_ : whole;
            if (!feed(ctx_, to, in, direct, &n) || n != direct)
                return failed();
            if (strips) {
                if (!feed(ctx_, held_, in + direct, block_, &n) || n != block_)
                    return failed();
                held_len_ = block_;
            }
        }
        memcpy(partial_, in + whole, in_len - whole);
        partial_len_ = in_len - whole;
        return CKR_OK;
    }

    CK_RV run_final(CK_BYTE *out, CK_ULONG_PTR out_len) override {
        if (!pad_) {
            if (partial_len_ != 0)
                return encrypt_ ? CKR_DATA_LEN_RANGE : CKR_ENCRYPTED_DATA_LEN_RANGE;
            return room(out, out_len, 0);
        }
        if (encrypt_) {
            CK_RV rv = room(out, out_len, block_);
            if (rv != CKR_OK || out == nullptr)
                return rv;
            memset(partial_ + partial_len_, int(block_ - partial_len_), block_ - partial_len_);
            CK_ULONG n = 0;
            return feed(ctx_, out, partial_, block_, &n) && n == block_ ? CKR_OK : failed();
        }
        if (partial_len_ != 0 || held_len_ == 0)
            return CKR_ENCRYPTED_DATA_LEN_RANGE;
        const CK_ULONG padding = padding_of(held_);
        if (padding == 0)
            return CKR_ENCRYPTED_DATA_INVALID;
        CK_RV rv = room(out, out_len, block_ - padding);
        if (rv != CKR_OK || out == nullptr)
            return rv;
        memcpy(out, held_, block_ - padding);
        return CKR_OK;
    }

  private:
    // Back to the start of a chain from iv (null for ECB), keeping the key.
    bool restart(const CK_BYTE *iv) {
        if (iv == nullptr)
            return true;
        return lib->EVP_CipherInit_ex2(ctx_, nullptr, nullptr, iv, encrypt_, nullptr) == 1 &&
               lib->EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1;
    }
    // The PKCS #7 padding length of a last plaintext block; 0 when the padding is malformed.
    CK_ULONG padding_of(const CK_BYTE *last) const {
        const CK_ULONG padding = last[block_ - 1];
        if (padding == 0 || padding > block_)
            return 0;
        unsigned differ = 0;
        for (CK_ULONG i = block_ - padding; i < block_; i++)
            differ |= last[i] ^ unsigned(padding);
        return differ == 0 ? padding : 0;
    }

    bool pad_;
    CK_ULONG block_;
    bool has_iv_;
    CK_BYTE iv_[16] = {};
    CK_BYTE partial_[16] = {};
    CK_ULONG partial_len_ = 0;
    CK_BYTE held_[16] = {};
    CK_ULONG held_len_ = 0;
};

__extension__ typedef unsigned __int128 Counter;

// CTR: every byte in gives a byte out at once. The counter is the low bits of the block; an
// operation that would wrap it past them is refused, so libcrypto's 128-bit increment never carries
// beyond the counter's bits.
class CounterOperation final : public CipherOperation {
  public:
    CounterOperation(Key *key, bool encrypt, const CK_AES_CTR_PARAMS &params)
        : CipherOperation(key, encrypt) {
        Counter counter = 0;
        for (CK_BYTE byte : params.cb)
            counter = counter << 8 | byte;
        const Counter mask =
            params.ulCounterBits >= 128 ? ~Counter(0) : (Counter(1) << params.ulCounterBits) - 1;
        spare_ = mask - (counter & mask);
    }

    CK_RV run_once(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) override {
        return run_update(in, in_len, out, out_len);
    }
    CK_RV run_update(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) override {
        const Counter total = Counter(done_) + in_len;
        // Blocks used: the first takes the counter as given, each further one takes one increment.
        if (total > 0 && (total - 1) / 16 > spare_)
            return encrypt_ ? CKR_DATA_LEN_RANGE : CKR_ENCRYPTED_DATA_LEN_RANGE;
        CK_RV rv = room(out, out_len, in_len);
        if (rv != CKR_OK || out == nullptr)
            return rv;
        CK_ULONG n = 0;
        if (!feed(ctx_, out, in, in_len, &n) || n != in_len)
            return failed();
        done_ += in_len;
        return CKR_OK;
    }
    CK_RV run_final(CK_BYTE *out, CK_ULONG_PTR out_len) override { return room(out, out_len, 0); }

  private:
    Counter spare_ = 0; // increments left before the counter wraps
    CK_ULONG done_ = 0; // bytes processed so far
};

// GCM. Encryption gives the ciphertext as it comes and the tag at the end. Decryption releases no
// plaintext before the tag is checked: parts wait here and all of it comes out of the final.
class GcmOperation final : public CipherOperation {
  public:
    GcmOperation(Key *key, bool encrypt, CK_ULONG tag_len)
        : CipherOperation(key, encrypt), tag_len_(tag_len) {}

    CK_RV add_aad(const CK_BYTE *aad, CK_ULONG aad_len) {
        return aad_len == 0 || feed(ctx_, nullptr, aad, aad_len, nullptr) ? CKR_OK : failed();
    }

    CK_RV run_once(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) override {
        if (encrypt_) {
            if (in_len > most_with(tag_len_))
                return CKR_DATA_LEN_RANGE;
            CK_RV rv = room(out, out_len, in_len + tag_len_);
            if (rv != CKR_OK || out == nullptr)
                return rv;
            CK_ULONG n = 0;
            if (!feed(ctx_, out, in, in_len, &n) || n != in_len)
                return failed();
            return finish_tag(out + in_len);
        }
        if (in_len < tag_len_)
            return CKR_ENCRYPTED_DATA_LEN_RANGE;
        CK_RV rv = room(out, out_len, in_len - tag_len_);
        if (rv != CKR_OK || out == nullptr)
            return rv;
        return open(in, in_len, out);
    }

    CK_RV run_update(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) override {
        if (encrypt_) {
            CK_RV rv = room(out, out_len, in_len);
            if (rv != CKR_OK || out == nullptr)
                return rv;
            CK_ULONG n = 0;
            return feed(ctx_, out, in, in_len, &n) && n == in_len ? CKR_OK : failed();
        }
        CK_RV rv = room(out, out_len, 0);
        if (rv != CKR_OK || out == nullptr)
            return rv;
        return pending_.append(in, in_len) ? CKR_OK : CKR_HOST_MEMORY;
    }

    CK_RV run_final(CK_BYTE *out, CK_ULONG_PTR out_len) override {
        if (encrypt_) {
            CK_RV rv = room(out, out_len, tag_len_);
            if (rv != CKR_OK || out == nullptr)
                return rv;
            return finish_tag(out);
        }
        if (pending_.length < tag_len_)
            return CKR_ENCRYPTED_DATA_LEN_RANGE;
        CK_RV rv = room(out, out_len, pending_.length - tag_len_);
        if (rv != CKR_OK || out == nullptr)
            return rv;
        return open(pending_.bytes, pending_.length, out);
    }

  private:
    CK_RV finish_tag(CK_BYTE *tag) {
        int n = 0;
        CK_BYTE rest[16];
        if (lib->EVP_CipherFinal_ex(ctx_, rest, &n) != 1 ||
            lib->EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_GET_TAG, int(tag_len_), tag) != 1)
            return failed();
        return CKR_OK;
    }
    // Decrypts ciphertext and tag into out; on a wrong tag out is wiped.
    CK_RV open(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out) {
        const CK_ULONG text = in_len - tag_len_;
        CK_BYTE tag[16];
        memcpy(tag, in + text, tag_len_);
        CK_ULONG n = 0;
        if (!feed(ctx_, out, in, text, &n) || n != text ||
            lib->EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, int(tag_len_), tag) != 1)
            return failed();
        int rest = 0;
        if (lib->EVP_CipherFinal_ex(ctx_, tag, &rest) != 1) {
            lib->OPENSSL_cleanse(out, text);
            return CKR_ENCRYPTED_DATA_INVALID;
        }
        return CKR_OK;
    }

    CK_ULONG tag_len_;
    Pending pending_;
};

// AES key wrap (RFC 3394) and with padding (RFC 5649): one computation on the whole input, so parts
// wait here until the final.
class WrapOperation final : public CipherOperation {
  public:
    WrapOperation(Key *key, bool encrypt, bool pad, const CK_BYTE *iv, CK_ULONG iv_len)
        : CipherOperation(key, encrypt), pad_(pad), has_iv_(iv_len != 0) {
        if (iv_len != 0)
            memcpy(iv_, iv, iv_len);
    }

    CK_RV begin(const EVP_CIPHER *cipher) {
        return start(cipher, key_->secret, has_iv_ ? iv_ : nullptr, nullptr);
    }

    CK_RV run_once(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) override {
        return compute(in, in_len, out, out_len);
    }
    CK_RV run_update(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) override {
        CK_RV rv = room(out, out_len, 0);
        if (rv != CKR_OK || out == nullptr)
            return rv;
        return pending_.append(in, in_len) ? CKR_OK : CKR_HOST_MEMORY;
    }
    CK_RV run_final(CK_BYTE *out, CK_ULONG_PTR out_len) override {
        return compute(pending_.bytes, pending_.length, out, out_len);
    }

  private:
    CK_RV compute(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) {
        // One libcrypto call wraps or unwraps the whole input: it must fit one slice.
        if (in_len > SLICE)
            return encrypt_ ? CKR_DATA_LEN_RANGE : CKR_ENCRYPTED_DATA_LEN_RANGE;
        if (encrypt_) {
            if (pad_ ? in_len == 0 : in_len % 8 != 0 || in_len < 16)
                return CKR_DATA_LEN_RANGE;
            CK_RV rv = room(out, out_len, (in_len + 7) / 8 * 8 + 8);
            if (rv != CKR_OK || out == nullptr)
                return rv;
            CK_ULONG n = 0;
            if (!restart() || !feed(ctx_, out, in, in_len, &n) || n != *out_len)
                return failed();
            return CKR_OK;
        }
        if (in_len % 8 != 0 || in_len < (pad_ ? 16u : 24u))
            return CKR_ENCRYPTED_DATA_LEN_RANGE;
        const CK_ULONG most = in_len - 8;
        if (!pad_) {
            CK_RV rv = room(out, out_len, most);
            if (rv != CKR_OK || out == nullptr)
                return rv;
            return unwrap(in, in_len, out, nullptr);
        }
        // With padding the exact length shows once unwrapped: a length query answers the most it
        // can be. libcrypto wipes in_len bytes of its output when the check fails, 8 more than the
        // key can have, so a buffer without that room gets the key unwrapped aside first.
        if (out == nullptr) {
            *out_len = most;
            return CKR_OK;
        }
        if (*out_len >= in_len)
            return unwrap(in, in_len, out, out_len);
        auto *aside = static_cast<CK_BYTE *>(malloc(in_len));
        if (aside == nullptr)
            return CKR_HOST_MEMORY;
        CK_ULONG exact = most;
        CK_RV rv = unwrap(in, in_len, aside, &exact);
        if (rv == CKR_OK) {
            rv = room(out, out_len, exact);
            if (rv == CKR_OK)
                memcpy(out, aside, exact);
        }
        lib->OPENSSL_cleanse(aside, in_len);
        free(aside);
        return rv;
    }
    // Unwraps into out (room for in_len - 8); *length, when asked, gets the key's exact length.
    CK_RV unwrap(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR length) {
        CK_ULONG n = 0;
        if (!restart())
            return failed();
        if (!feed(ctx_, out, in, in_len, &n) || n == 0) {
            lib->OPENSSL_cleanse(out, in_len - 8);
            return CKR_ENCRYPTED_DATA_INVALID;
        }
        if (length != nullptr)
            *length = n;
        return CKR_OK;
    }
    // Each computation starts afresh, so that a retried one gives the same answer.
    bool restart() {
        return lib->EVP_CipherInit_ex2(ctx_, nullptr, key_->secret, has_iv_ ? iv_ : nullptr, encrypt_,
                                       nullptr) == 1;
    }

    bool pad_;
    bool has_iv_;
    CK_BYTE iv_[8] = {};
    Pending pending_;
};

// CMAC (SP 800-38B) with AES: a full 16-byte MAC.
constexpr CK_ULONG CMAC_LEN = 16;

class CmacOperation final : public CipherOperation {
  public:
    CmacOperation(Key *key, bool verify) : CipherOperation(key, false), verify_(verify) {}
    ~CmacOperation() override {
        if (mac_ != nullptr)
            lib->EVP_MAC_CTX_free(mac_);
    }

    CK_RV begin(EVP_MAC *mac, const char *cipher) {
        mac_ = lib->EVP_MAC_CTX_new(mac);
        if (mac_ == nullptr)
            return CKR_HOST_MEMORY;
        const OSSL_PARAM params[] = {
            lib->OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char *>(cipher), 0),
            lib->OSSL_PARAM_construct_end(),
        };
        return lib->EVP_MAC_init(mac_, key_->secret, key_->n_secret, params) == 1 ? CKR_OK : failed();
    }

    CK_RV run_once(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) override {
        if (verify_)
            return CKR_FUNCTION_NOT_SUPPORTED;
        CK_RV rv = room(out, out_len, CMAC_LEN);
        if (rv != CKR_OK || out == nullptr)
            return rv;
        return absorb(in, in_len) ? finish(out) : failed();
    }
    CK_RV run_update(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *, CK_ULONG_PTR) override {
        return absorb(in, in_len) ? CKR_OK : failed();
    }
    CK_RV run_final(CK_BYTE *out, CK_ULONG_PTR out_len) override {
        if (verify_)
            return CKR_FUNCTION_NOT_SUPPORTED;
        CK_RV rv = room(out, out_len, CMAC_LEN);
        if (rv != CKR_OK || out == nullptr)
            return rv;
        return finish(out);
    }
    CK_RV run_verify_once(const CK_BYTE *data, CK_ULONG data_len, const CK_BYTE *sig,
                          CK_ULONG sig_len) override {
        if (!verify_)
            return CKR_FUNCTION_NOT_SUPPORTED;
        if (sig_len != CMAC_LEN)
            return CKR_SIGNATURE_LEN_RANGE;
        return absorb(data, data_len) ? run_verify_final(sig, sig_len) : failed();
    }
    CK_RV run_verify_final(const CK_BYTE *sig, CK_ULONG sig_len) override {
        if (!verify_)
            return CKR_FUNCTION_NOT_SUPPORTED;
        if (sig_len != CMAC_LEN)
            return CKR_SIGNATURE_LEN_RANGE;
        CK_BYTE computed[CMAC_LEN];
        const CK_RV rv = finish(computed);
        if (rv != CKR_OK)
            return rv;
        return lib->CRYPTO_memcmp(computed, sig, CMAC_LEN) == 0 ? CKR_OK : CKR_SIGNATURE_INVALID;
    }

  private:
    bool absorb(const CK_BYTE *in, CK_ULONG in_len) { return lib->EVP_MAC_update(mac_, in, in_len) == 1; }
    CK_RV finish(CK_BYTE *out) {
        size_t n = 0;
        return lib->EVP_MAC_final(mac_, out, &n, CMAC_LEN) == 1 && n == CMAC_LEN ? CKR_OK : failed();
    }

    bool verify_;
    EVP_MAC_CTX *mac_ = nullptr;
};

// The row of an AES algorithm for the key's size, from its 128-bit row.
Algorithm aes_row(Algorithm first, const Key *key) {
    return Algorithm(first + (key->n_secret / 8 - 2));
}

// Hands out an operation whose begin failed or succeeded.
CK_RV handed(CipherOperation *made, CK_RV rv, Operation **operation) {
    if (rv != CKR_OK) {
        delete made;
        return rv;
    }
    *operation = made;
    return CKR_OK;
}

CK_RV make_block(const CK_MECHANISM *mechanism, bool encrypt, Key *key, const EVP_CIPHER *cipher,
                 CK_ULONG block, bool chained, bool pad, const CK_BYTE *key_bytes, Operation **operation) {
    if (chained ? mechanism->pParameter == nullptr || mechanism->ulParameterLen != block
                : mechanism->ulParameterLen != 0)
        return CKR_MECHANISM_PARAM_INVALID;
    if (cipher == nullptr)
        return CKR_MECHANISM_INVALID;
    auto *made = new (std::nothrow) BlockOperation(
        key, encrypt, pad, block, chained ? static_cast<const CK_BYTE *>(mechanism->pParameter) : nullptr);
    if (made == nullptr)
        return CKR_HOST_MEMORY;
    return handed(made, made->begin(cipher, key_bytes), operation);
}

CK_RV make_aes(const CK_MECHANISM *mechanism, Method method, Key *key, Operation **operation) {
    const bool encrypt = method == Method::encrypt;
    const CK_MECHANISM_TYPE type = mechanism->mechanism;
    switch (type) {
    case CKM_AES_ECB:
        return make_block(mechanism, encrypt, key, cipher_of(aes_row(AES_128_ECB, key)), 16, false, false,
                          key->secret, operation);
    case CKM_AES_CBC:
    case CKM_AES_CBC_PAD:
        return make_block(mechanism, encrypt, key, cipher_of(aes_row(AES_128_CBC, key)), 16, true,
                          type == CKM_AES_CBC_PAD, key->secret, operation);
    case CKM_AES_CTR: {
        if (mechanism->pParameter == nullptr || mechanism->ulParameterLen != sizeof(CK_AES_CTR_PARAMS))
            return CKR_MECHANISM_PARAM_INVALID;
        const auto *params = static_cast<const CK_AES_CTR_PARAMS *>(mechanism->pParameter);
        if (params->ulCounterBits == 0 || params->ulCounterBits > 128)
            return CKR_MECHANISM_PARAM_INVALID;
        const EVP_CIPHER *cipher = cipher_of(aes_row(AES_128_CTR, key));
        if (cipher == nullptr)
            return CKR_MECHANISM_INVALID;
        auto *made = new (std::nothrow) CounterOperation(key, encrypt, *params);
        if (made == nullptr)
            return CKR_HOST_MEMORY;
        return handed(made, made->start(cipher, key->secret, params->cb, nullptr), operation);
    }
    case CKM_AES_GCM: {
        if (mechanism->pParameter == nullptr || mechanism->ulParameterLen != sizeof(CK_GCM_PARAMS))
            return CKR_MECHANISM_PARAM_INVALID;
        const auto *params = static_cast<const CK_GCM_PARAMS *>(mechanism->pParameter);
        // libcrypto takes IVs of up to 128 bytes, and tags of 4, 8 and 12 to 16 bytes.
        const CK_ULONG tag_bits = params->ulTagBits;
        const bool tag_ok =
            tag_bits == 32 || tag_bits == 64 || (tag_bits >= 96 && tag_bits <= 128 && tag_bits % 8 == 0);
        if (params->pIv == nullptr || params->ulIvLen == 0 || params->ulIvLen > 128 || !tag_ok ||
            (params->pAAD == nullptr && params->ulAADLen != 0))
            return CKR_MECHANISM_PARAM_INVALID;
        const EVP_CIPHER *cipher = cipher_of(aes_row(AES_128_GCM, key));
        if (cipher == nullptr)
            return CKR_MECHANISM_INVALID;
        auto *made = new (std::nothrow) GcmOperation(key, encrypt, tag_bits / 8);
        if (made == nullptr)
            return CKR_HOST_MEMORY;
        size_t iv_len = params->ulIvLen;
        const OSSL_PARAM shape[] = {
            lib->OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_AEAD_IVLEN, &iv_len),
            lib->OSSL_PARAM_construct_end(),
        };
        CK_RV rv = made->start(cipher, key->secret, params->pIv, shape);
        if (rv == CKR_OK)
            rv = made->add_aad(params->pAAD, params->ulAADLen);
        return handed(made, rv, operation);
    }
    case CKM_AES_KEY_WRAP:
    case CKM_AES_KEY_WRAP_PAD: {
        const bool pad = type == CKM_AES_KEY_WRAP_PAD;
        const CK_ULONG iv_len = mechanism->ulParameterLen;
        if (iv_len != 0 && (iv_len != (pad ? 4u : 8u) || mechanism->pParameter == nullptr))
            return CKR_MECHANISM_PARAM_INVALID;
        const EVP_CIPHER *cipher = cipher_of(aes_row(pad ? AES_128_WRAP_PAD : AES_128_WRAP, key));
        if (cipher == nullptr)
            return CKR_MECHANISM_INVALID;
        auto *made = new (std::nothrow)
            WrapOperation(key, encrypt, pad, static_cast<const CK_BYTE *>(mechanism->pParameter), iv_len);
        if (made == nullptr)
            return CKR_HOST_MEMORY;
        return handed(made, made->begin(cipher), operation);
    }
    case CKM_AES_CMAC: {
        if (mechanism->ulParameterLen != 0)
            return CKR_MECHANISM_PARAM_INVALID;
        EVP_MAC *mac = cmac_of();
        if (mac == nullptr)
            return CKR_MECHANISM_INVALID;
        auto *made = new (std::nothrow) CmacOperation(key, method == Method::verify);
        if (made == nullptr)
            return CKR_HOST_MEMORY;
        return handed(made, made->begin(mac, CMAC_CIPHERS[key->n_secret / 8 - 2]), operation);
    }
    default:
        return CKR_MECHANISM_INVALID;
    }
}

CK_RV make_des(const CK_MECHANISM *mechanism, Method method, Key *key, Operation **operation) {
    const bool encrypt = method == Method::encrypt;
    const CK_MECHANISM_TYPE type = mechanism->mechanism;
    const bool triple = type == CKM_DES3_ECB || type == CKM_DES3_CBC || type == CKM_DES3_CBC_PAD;
    const bool chained = type != CKM_DES_ECB && type != CKM_DES3_ECB;
    const bool pad = type == CKM_DES_CBC_PAD || type == CKM_DES3_CBC_PAD;
    if (!triple)
        return make_block(mechanism, encrypt, key, cipher_of(chained ? DES_CBC : DES_ECB), 8, chained, pad,
                          key->secret, operation);
    // A double-length key is K1 K2 used as K1 K2 K1.
    CK_BYTE expanded[24];
    memcpy(expanded, key->secret, 16);
    memcpy(expanded + 16, key->n_secret == 24 ? key->secret + 16 : key->secret, 8);
    const CK_RV rv = make_block(mechanism, encrypt, key, cipher_of(chained ? DES_EDE3_CBC : DES_EDE3_ECB), 8,
                                chained, pad, expanded, operation);
    lib->OPENSSL_cleanse(expanded, sizeof expanded);
    return rv;
}

// The key type and the value's length that a key generation mechanism makes; false for others.
struct Generated {
    CK_KEY_TYPE key_type;
    CK_ULONG length; // 0: from CKA_VALUE_LEN
    bool parity;
};

bool generated_by(CK_MECHANISM_TYPE type, Generated *generated) {
    switch (type) {
    case CKM_AES_KEY_GEN:
        *generated = {CKK_AES, 0, false};
        return true;
    case CKM_DES_KEY_GEN:
        *generated = {CKK_DES, 8, true};
        return true;
    case CKM_DES2_KEY_GEN:
        *generated = {CKK_DES2, 16, true};
        return true;
    case CKM_DES3_KEY_GEN:
        *generated = {CKK_DES3, 24, true};
        return true;
    case CKM_GENERIC_SECRET_KEY_GEN:
        *generated = {CKK_GENERIC_SECRET, 0, false};
        return true;
    default:
        return false;
    }
}

// Sets each byte's low bit so that the byte has an odd number of ones, as DES keys do.
void set_odd_parity(CK_BYTE *bytes, CK_ULONG len) {
    for (CK_ULONG i = 0; i < len; i++) {
        const unsigned high = bytes[i] & 0xfeu;
        bytes[i] = CK_BYTE(high | (__builtin_popcount(high) % 2 == 0 ? 1u : 0u));
    }
}

// The largest secret a generation makes, in bytes (CKM_GENERIC_SECRET_KEY_GEN's row allows 32768 bits).
constexpr CK_ULONG MOST_SECRET = 4096;

} // namespace

void cipher_unload(void) {
    for (std::atomic<EVP_CIPHER *> &slot : fetched_ciphers) {
        EVP_CIPHER *cipher = slot.exchange(nullptr, std::memory_order_acq_rel);
        if (cipher != nullptr)
            lib->EVP_CIPHER_free(cipher);
    }
    EVP_MAC *mac = fetched_cmac.exchange(nullptr, std::memory_order_acq_rel);
    if (mac != nullptr)
        lib->EVP_MAC_free(mac);
}

CK_RV make_cipher_operation(const CK_MECHANISM *mechanism, Method method, Key *key, Operation **operation) {
    const CK_MECHANISM_TYPE type = mechanism->mechanism;
    const bool signs = type == CKM_AES_CMAC;
    if (signs ? method != Method::sign && method != Method::verify
              : method != Method::encrypt && method != Method::decrypt)
        return CKR_MECHANISM_INVALID;
    if (!start())
        return CKR_GENERAL_ERROR;
    if (key == nullptr || key->object_class != CKO_SECRET_KEY || key->secret == nullptr)
        return CKR_KEY_TYPE_INCONSISTENT;
    switch (type) {
    case CKM_DES_ECB:
    case CKM_DES_CBC:
    case CKM_DES_CBC_PAD:
        if (key->key_type != CKK_DES)
            return CKR_KEY_TYPE_INCONSISTENT;
        if (key->n_secret != 8)
            return CKR_KEY_SIZE_RANGE;
        // Single DES lives in the legacy provider alone.
        if (!legacy())
            return CKR_MECHANISM_INVALID;
        return make_des(mechanism, method, key, operation);
    case CKM_DES3_ECB:
    case CKM_DES3_CBC:
    case CKM_DES3_CBC_PAD:
        if (key->key_type != CKK_DES2 && key->key_type != CKK_DES3)
            return CKR_KEY_TYPE_INCONSISTENT;
        if (key->n_secret != (key->key_type == CKK_DES2 ? 16u : 24u))
            return CKR_KEY_SIZE_RANGE;
        return make_des(mechanism, method, key, operation);
    default:
        if (key->key_type != CKK_AES)
            return CKR_KEY_TYPE_INCONSISTENT;
        if (key->n_secret != 16 && key->n_secret != 24 && key->n_secret != 32)
            return CKR_KEY_SIZE_RANGE;
        return make_aes(mechanism, method, key, operation);
    }
}

CK_RV generate_secret_key(const CK_MECHANISM *mechanism, const CK_ATTRIBUTE *templ, CK_ULONG count,
                          CK_ATTRIBUTE **material) {
    Generated generated;
    if (!generated_by(mechanism->mechanism, &generated))
        return CKR_MECHANISM_INVALID;
    if (mechanism->ulParameterLen != 0)
        return CKR_MECHANISM_PARAM_INVALID;
    if (!start())
        return CKR_GENERAL_ERROR;
    CK_ULONG given = 0;
    if (vantor_attrs_findn(templ, count, CKA_CLASS) != nullptr) {
        if (!vantor_attrs_findn_ulong(templ, count, CKA_CLASS, &given) || given != CKO_SECRET_KEY)
            return CKR_TEMPLATE_INCONSISTENT;
    }
    if (vantor_attrs_findn(templ, count, CKA_KEY_TYPE) != nullptr) {
        if (!vantor_attrs_findn_ulong(templ, count, CKA_KEY_TYPE, &given) || given != generated.key_type)
            return CKR_TEMPLATE_INCONSISTENT;
    }
    CK_ULONG length = generated.length;
    if (vantor_attrs_findn(templ, count, CKA_VALUE_LEN) != nullptr) {
        if (!vantor_attrs_findn_ulong(templ, count, CKA_VALUE_LEN, &given))
            return CKR_ATTRIBUTE_VALUE_INVALID;
        if (generated.length != 0 && given != generated.length)
            return CKR_TEMPLATE_INCONSISTENT;
        length = given;
    } else if (generated.length == 0) {
        return CKR_TEMPLATE_INCOMPLETE;
    }
    if (generated.key_type == CKK_AES && length != 16 && length != 24 && length != 32)
        return CKR_KEY_SIZE_RANGE;
    if (generated.key_type == CKK_GENERIC_SECRET) {
        const Mechanism *row = find_mechanism(CKM_GENERIC_SECRET_KEY_GEN);
        if (length == 0 || length > MOST_SECRET || length * 8 < row->min_key_size ||
            length * 8 > row->max_key_size)
            return CKR_KEY_SIZE_RANGE;
    }
    CK_BYTE value[MOST_SECRET];
    if (lib->RAND_bytes_ex(context, value, length, 0) != 1) {
        return CKR_FUNCTION_FAILED;
    }
    if (generated.parity)
        set_odd_parity(value, length);
    CK_KEY_TYPE key_type = generated.key_type;
    CK_BBOOL local = CK_TRUE;
    CK_MECHANISM_TYPE made_by = mechanism->mechanism;
    CK_ATTRIBUTE type_attr = {CKA_KEY_TYPE, &key_type, sizeof key_type};
    CK_ATTRIBUTE value_attr = {CKA_VALUE, value, length};
    CK_ATTRIBUTE length_attr = {CKA_VALUE_LEN, &length, sizeof length};
    CK_ATTRIBUTE local_attr = {CKA_LOCAL, &local, sizeof local};
    CK_ATTRIBUTE mechanism_attr = {CKA_KEY_GEN_MECHANISM, &made_by, sizeof made_by};
    CK_ATTRIBUTE *built = vantor_attrs_build(nullptr, &type_attr, &value_attr, &length_attr, &local_attr,
                                             &mechanism_attr, nullptr);
    lib->OPENSSL_cleanse(value, length);
    if (built == nullptr)
        return CKR_HOST_MEMORY;
    *material = built;
    return CKR_OK;
}

} // namespace vantor_mock::crypto
