// SPDX-License-Identifier: MIT
// RSA: PKCS #1 v1.5, raw, OAEP and PSS, with and without a digest, and key pair generation.
#include "families.h"
#include "libcrypto.h"

#include "vantor-mock/attrs.h"

#include <atomic>
#include <memory>
#include <new>
#include <stdlib.h>
#include <string.h>

namespace vantor_mock::crypto {

namespace {

// Material on its way out is wiped: a private key's holds its exponent and primes.
struct AttrsFree {
    // unique_ptr calls its deleter only for a pointer that is not null, so an Attrs that never
    // received an attribute does not come here.
    void operator()(CK_ATTRIBUTE *attrs) const { free_material(attrs); }
};
using Attrs = std::unique_ptr<CK_ATTRIBUTE, AttrsFree>;

// BN_clear_free wipes the number before freeing it. Public numbers get the same treatment, since
// one Bn type serves the modulus as well as the private exponent and primes.
struct BnFree {
    void operator()(BIGNUM *bn) const { lib->BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Appends a malloc'd value that the array adopts; false, the value freed and attrs kept, when memory
// runs out. (Adopting never copies, so a failure leaves the array as it was.)
bool add_taken(Attrs &attrs, CK_ATTRIBUTE_TYPE type, void *value, CK_ULONG length) {
    // On the first append attrs is empty and null goes in as the array. A null value means that
    // the caller's own allocation failed, and it takes the same failure path, so the helpers below
    // need not report it themselves.
    CK_ATTRIBUTE *grown = value != nullptr ? vantor_attrs_take(attrs.get(), type, value, length) : nullptr;
    if (grown == nullptr) {
        if (value != nullptr)
            lib->OPENSSL_cleanse(value, length);
        free(value);
        return false;
    }
    (void)attrs.release();
    // The old pointer had to be released first: vantor_attrs_take has consumed that array, and
    // reset would otherwise free it a second time.
    attrs.reset(grown);
    return true;
}

// The value gets its own heap copy because the array adopts what it is given and frees it later;
// the address of the parameter would not do.
bool add_ulong(Attrs &attrs, CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
    auto *copy = static_cast<CK_ULONG *>(malloc(sizeof value));
    if (copy != nullptr)
        *copy = value;
    return add_taken(attrs, type, copy, sizeof value);
}

bool add_bool(Attrs &attrs, CK_ATTRIBUTE_TYPE type, CK_BBOOL value) {
    auto *copy = static_cast<CK_BBOOL *>(malloc(sizeof value));
    if (copy != nullptr)
        *copy = value;
    return add_taken(attrs, type, copy, sizeof value);
}

// Appends a big number, big-endian without leading zeros (zero itself as one zero byte).
bool add_bn(Attrs &attrs, CK_ATTRIBUTE_TYPE type, const BIGNUM *bn) {
    // Rounds bits up to whole bytes: 65537 has 17 bits, so (17 + 7) / 8 gives 3 bytes, and a
    // 2048-bit modulus gives 256.
    const int bytes = (lib->BN_num_bits(bn) + 7) / 8;
    // Zero has no bits, and BN_bn2bin would write nothing for it. The length is then raised to 1,
    // and calloc supplies the zero byte.
    const size_t length = bytes > 0 ? size_t(bytes) : 1;
    auto *value = static_cast<CK_BYTE *>(calloc(1, length));
    if (value != nullptr && bytes > 0)
        lib->BN_bn2bin(bn, value);
    return add_taken(attrs, type, value, length);
}

// The key's parameter as a big number, or null when the key lacks it.
Bn key_bn(EVP_PKEY *pkey, const char *name) {
    // The pointer must start as null: libcrypto then allocates a new number, which the returned Bn
    // owns.
    BIGNUM *bn = nullptr;
    if (lib->EVP_PKEY_get_bn_param(pkey, name, &bn) != 1)
        return nullptr;
    return Bn(bn);
}

} // namespace

// Reads one half of an RSA key out of libcrypto as an attribute array. The caller owns *material,
// which is written only when the answer is CKR_OK; on the other paths attrs wipes and frees what
// was gathered. CKA_CLASS is not among the attributes added.
CK_RV rsa_material(EVP_PKEY *pkey, CK_OBJECT_CLASS object_class, CK_ATTRIBUTE **material) {
    if (pkey == nullptr || lib->EVP_PKEY_is_a(pkey, "RSA") != 1 ||
        (object_class != CKO_PUBLIC_KEY && object_class != CKO_PRIVATE_KEY))
        return CKR_KEY_TYPE_INCONSISTENT;
    Bn n = key_bn(pkey, OSSL_PKEY_PARAM_RSA_N);
    Bn e = key_bn(pkey, OSSL_PKEY_PARAM_RSA_E);
    if (n == nullptr || e == nullptr) {
        return CKR_KEY_TYPE_INCONSISTENT;
    }
    Attrs attrs;
    if (!add_ulong(attrs, CKA_KEY_TYPE, CKK_RSA) || !add_bn(attrs, CKA_MODULUS, n.get()) ||
        !add_bn(attrs, CKA_PUBLIC_EXPONENT, e.get()))
        return CKR_HOST_MEMORY;
    // Only the public half carries CKA_MODULUS_BITS, and it is complete here.
    if (object_class == CKO_PUBLIC_KEY) {
        if (!add_ulong(attrs, CKA_MODULUS_BITS, CK_ULONG(lib->BN_num_bits(n.get()))))
            return CKR_HOST_MEMORY;
        *material = attrs.release();
        return CKR_OK;
    }
    Bn d = key_bn(pkey, OSSL_PKEY_PARAM_RSA_D);
    // A pkey that holds just a public key fails here when its private half is asked for. The
    // modulus and exponent already gathered are freed with attrs.
    if (d == nullptr) {
        return CKR_KEY_TYPE_INCONSISTENT;
    }
    if (!add_bn(attrs, CKA_PRIVATE_EXPONENT, d.get()))
        return CKR_HOST_MEMORY;
    // The CRT parts, when the key has them all (a key built from n, e and d alone has none).
    static constexpr struct {
        CK_ATTRIBUTE_TYPE type;
        const char *name;
    } crt[] = {
        {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},          {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},
        {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},     {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2},
        {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
    };
    // All five are read before the first is added. If the third were missing, adding as they are
    // read would leave the two primes in the material without the rest.
    Bn parts[5];
    for (size_t i = 0; i < 5; i++) {
        parts[i] = key_bn(pkey, crt[i].name);
        // A missing part is not an error: the material goes out with the modulus and both
        // exponents alone.
        if (parts[i] == nullptr) {
            *material = attrs.release();
            return CKR_OK;
        }
    }
    for (size_t i = 0; i < 5; i++) {
        if (!add_bn(attrs, crt[i].type, parts[i].get()))
            return CKR_HOST_MEMORY;
    }
    *material = attrs.release();
    return CKR_OK;
}

namespace {

// The digests RSA mechanisms name, fetched from the module's context once per process.
struct Digest {
    CK_MECHANISM_TYPE hash;
    CK_RSA_PKCS_MGF_TYPE mgf;
    const char *name;
    // The hash length in bytes. It sets the input length of the raw PSS shape and the room left
    // for a message in OAEP and for the salt in PSS.
    size_t size;
};
constexpr Digest DIGESTS[] = {
    {CKM_SHA_1, CKG_MGF1_SHA1, "SHA1", 20},      {CKM_SHA224, CKG_MGF1_SHA224, "SHA224", 28},
    {CKM_SHA256, CKG_MGF1_SHA256, "SHA256", 32}, {CKM_SHA384, CKG_MGF1_SHA384, "SHA384", 48},
    {CKM_SHA512, CKG_MGF1_SHA512, "SHA512", 64},
};
constexpr size_t N_DIGESTS = sizeof DIGESTS / sizeof DIGESTS[0];
// Slot i belongs to DIGESTS[i]. Static storage starts the slots as null, which means not fetched
// yet; free_rsa_digests sets them back to null.
std::atomic<EVP_MD *> fetched_digests[N_DIGESTS];

// Answers null for a hash that is not in the table, such as CKM_MD5; read_parameter turns that
// into CKR_MECHANISM_PARAM_INVALID.
const Digest *find_digest(CK_MECHANISM_TYPE hash) {
    for (const Digest &digest : DIGESTS) {
        if (digest.hash == hash)
            return &digest;
    }
    return nullptr;
}

// The fetched digest; the first thread to store one wins, a loser frees its own.
const EVP_MD *digest_md(const Digest *digest) {
    // The subtraction gives the index, so digest must point into DIGESTS itself and not at a copy:
    // the SHA256 entry is the third and uses slot 2.
    std::atomic<EVP_MD *> &slot = fetched_digests[digest - DIGESTS];
    // The acquire pairs with the release of the exchange below, so a thread that sees the pointer
    // also sees the finished digest behind it.
    EVP_MD *md = slot.load(std::memory_order_acquire);
    if (md != nullptr)
        return md;
    EVP_MD *made = lib->EVP_MD_fetch(context, digest->name, nullptr);
    if (made == nullptr)
        return nullptr;
    // md is null at this point and serves as the expected value. When another thread stored its
    // digest first, the exchange fails and puts that thread's pointer into md, which is why md can
    // be returned at the end.
    if (slot.compare_exchange_strong(md, made, std::memory_order_acq_rel))
        return made;
    lib->EVP_MD_free(made);
    return md;
}

// How a mechanism pads and what it hashes itself.
enum class Shape { pkcs, x509, oaep, pss, digest_pkcs, digest_pss };

// Gives each method a bit of its own, so that a row holds its permitted methods in one number and
// make_rsa_operation tests them with a single AND.
constexpr unsigned bit(Method method) {
    return 1u << unsigned(method);
}
constexpr unsigned SIGNING = bit(Method::sign) | bit(Method::verify);
// Method::digest is left out, so no row permits it and make_rsa_operation refuses it before a
// context is made.
constexpr unsigned EVERY = SIGNING | bit(Method::sign_recover) | bit(Method::verify_recover) |
                           bit(Method::encrypt) | bit(Method::decrypt);

struct Row {
    CK_MECHANISM_TYPE type;
    Shape shape;
    CK_MECHANISM_TYPE hash; // the digest mechanisms' own hash; 0 for the others
    // Changing a mask has effects further on: run_once and run_update rely on the digest shapes
    // having SIGNING only, and so do not test for encryption there.
    unsigned methods;
};
constexpr Row ROWS[] = {
    {CKM_RSA_PKCS, Shape::pkcs, 0, EVERY},
    {CKM_RSA_X_509, Shape::x509, 0, EVERY},
    {CKM_RSA_PKCS_OAEP, Shape::oaep, 0, bit(Method::encrypt) | bit(Method::decrypt)},
    {CKM_RSA_PKCS_PSS, Shape::pss, 0, SIGNING},
    {CKM_SHA1_RSA_PKCS, Shape::digest_pkcs, CKM_SHA_1, SIGNING},
    {CKM_SHA224_RSA_PKCS, Shape::digest_pkcs, CKM_SHA224, SIGNING},
    {CKM_SHA256_RSA_PKCS, Shape::digest_pkcs, CKM_SHA256, SIGNING},
    {CKM_SHA384_RSA_PKCS, Shape::digest_pkcs, CKM_SHA384, SIGNING},
    {CKM_SHA512_RSA_PKCS, Shape::digest_pkcs, CKM_SHA512, SIGNING},
    {CKM_SHA1_RSA_PKCS_PSS, Shape::digest_pss, CKM_SHA_1, SIGNING},
    {CKM_SHA224_RSA_PKCS_PSS, Shape::digest_pss, CKM_SHA224, SIGNING},
    {CKM_SHA256_RSA_PKCS_PSS, Shape::digest_pss, CKM_SHA256, SIGNING},
    {CKM_SHA384_RSA_PKCS_PSS, Shape::digest_pss, CKM_SHA384, SIGNING},
    {CKM_SHA512_RSA_PKCS_PSS, Shape::digest_pss, CKM_SHA512, SIGNING},
};

// The largest modulus of the mechanism rows, in bytes: room for a padded input or a recovered value.
constexpr size_t MAX_MODULUS_BYTES = 8192 / 8;

// PKCS #1 v1.5 padding takes at least 11 bytes of the modulus.
constexpr size_t PKCS1_OVERHEAD = 11;

// The private key's half of the work signs, recovers signed data and decrypts.
bool private_method(Method method) {
    return method == Method::sign || method == Method::sign_recover || method == Method::decrypt;
}

// One RSA operation from its making to its end. make_rsa_operation creates it, then start_raw or
// start_digesting sets up one of the two contexts, and the run calls work on that one. The members
// are public because those free functions fill them in.
class RsaOperation final : public Operation {
  public:
    // Takes a reference of its own, so the caller may drop its reference to the key while the
    // operation lives on.
    RsaOperation(Key *key, Method method, Shape shape, size_t k)
        : key_(key_ref(key)), method_(method), shape_(shape), k_(k) {}
    // An operation has at most one of the two contexts, and it may have neither when its setup
    // failed; the libcrypto frees and free accept null. The key's reference goes last, after the
    // contexts that were made from its pkey.
    ~RsaOperation() override {
        lib->EVP_PKEY_CTX_free(pkey_ctx_);
        lib->EVP_MD_CTX_free(md_ctx_);
        free(modulus_);
        key_unref(key_);
    }
    RsaOperation(const RsaOperation &) = delete;
    RsaOperation &operator=(const RsaOperation &) = delete;
    // From the malloc family, so that exhausted memory answers CKR_HOST_MEMORY; the token's delete
    // comes back here through the virtual destructor.
    static void *operator new(size_t size, const std::nothrow_t &) noexcept { return malloc(size); }
    static void operator delete(void *memory) noexcept { free(memory); }
    // The match to the nothrow new above: the language calls this form if the constructor throws
    // after the memory was obtained.
    static void operator delete(void *memory, const std::nothrow_t &) noexcept { free(memory); }

    CK_RV run_once(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) override;
    CK_RV run_update(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) override;
    CK_RV run_final(CK_BYTE *out, CK_ULONG_PTR out_len) override;
    CK_RV run_verify_once(const CK_BYTE *data, CK_ULONG data_len, const CK_BYTE *sig,
                          CK_ULONG sig_len) override;
    CK_RV run_verify_final(const CK_BYTE *sig, CK_ULONG sig_len) override;

    Key *key_;
    Method method_;
    Shape shape_;
    size_t k_;                         // the modulus size in bytes
    size_t max_in_ = 0;                // the longest input of the raw shapes (PSS: the exact one)
    EVP_PKEY_CTX *pkey_ctx_ = nullptr; // the raw shapes
    EVP_MD_CTX *md_ctx_ = nullptr;     // the digest shapes
    CK_BYTE *modulus_ = nullptr;       // CKM_RSA_X_509's modulus, k bytes, to refuse values not below it

  private:
    // True means that the work goes through md_ctx_ and pkey_ctx_ is null; false means the
    // reverse. Each run call tests this before it touches a context.
    bool digesting() const { return shape_ == Shape::digest_pkcs || shape_ == Shape::digest_pss; }
    CK_RV check_input(CK_ULONG in_len) const;
    const CK_BYTE *raw_value(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *padded) const;
    bool output_fits(const CK_BYTE *out, CK_ULONG_PTR out_len, CK_RV *rv) const;
    CK_RV recover(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len);
};

// The input's length against the mechanism's: CKR_DATA_LEN_RANGE when it does not fit.
CK_RV RsaOperation::check_input(CK_ULONG in_len) const {
    // Raw PSS signs a finished hash, so the length must match exactly: 32 bytes for SHA-256,
    // neither 31 nor 33.
    if (shape_ == Shape::pss)
        return in_len == max_in_ ? CKR_OK : CKR_DATA_LEN_RANGE;
    // The other raw shapes have an upper limit only. With a 256-byte modulus, PKCS #1 v1.5 takes 0
    // to 245 bytes and the unpadded shape up to 256.
    return in_len <= max_in_ ? CKR_OK : CKR_DATA_LEN_RANGE;
}

// CKM_RSA_X_509's input as the k-byte value libcrypto takes, left-padded with zeros into padded when
// shorter; null when the value is not below the modulus.
const CK_BYTE *RsaOperation::raw_value(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *padded) const {
    const CK_BYTE *value = in;
    // The caller must have run check_input first, so in_len is at most k_ here. With k_ at 256, a
    // 3-byte input gets 253 zero bytes in front. An input of full length is used in place and
    // padded stays unwritten.
    if (in_len < k_) {
        memset(padded, 0, k_ - in_len);
        // An empty input may come with a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (in_len > 0)
            memcpy(padded + (k_ - in_len), in, in_len);
        value = padded;
    }
    // Both values are big-endian and k_ bytes long, so comparing bytes from the front orders them
    // as numbers. A value equal to the modulus is refused too.
    return memcmp(value, modulus_, k_) < 0 ? value : nullptr;
}

// The output-buffer rule for outputs of exactly the modulus size: false, with *rv the answer, for a
// length query (CKR_OK) or too small a buffer (CKR_BUFFER_TOO_SMALL).
bool RsaOperation::output_fits(const CK_BYTE *out, CK_ULONG_PTR out_len, CK_RV *rv) const {
    // Both refusals store the needed size in *out_len. Nothing has reached libcrypto by then, so
    // the caller can repeat the call with a larger buffer.
    if (out != nullptr && *out_len >= k_)
        return true;
    *rv = out == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
    *out_len = k_;
    return false;
}

// Decryption and verify-recover: an output whose length shows once done, at most k bytes. libcrypto
// writes up to its own bound whatever the value's length, so a shorter buffer gets a copy.
CK_RV RsaOperation::recover(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) {
    const bool decrypting = method_ == Method::decrypt;
    // What is decrypted or recovered from is exactly one modulus long, so leading zero bytes must
    // not have been dropped. The method alone decides which error name is used.
    if (in_len != k_)
        return decrypting ? CKR_ENCRYPTED_DATA_LEN_RANGE : CKR_SIGNATURE_LEN_RANGE;
    // The true length is unknown until the padding has been removed, so a length query gets the
    // upper bound k_ and no private-key work is done.
    if (out == nullptr) {
        *out_len = k_;
        return CKR_OK;
    }
    CK_BYTE scratch[MAX_MODULUS_BYTES];
    // A caller's buffer of at least k_ bytes is written straight away. Otherwise scratch takes the
    // result; it is large enough because make_rsa_operation refuses a modulus above
    // MAX_MODULUS_BYTES.
    const bool direct = *out_len >= k_;
    CK_BYTE *target = direct ? out : scratch;
    size_t length = direct ? *out_len : k_;
    const int done = decrypting ? lib->EVP_PKEY_decrypt(pkey_ctx_, target, &length, in, in_len)
                                : lib->EVP_PKEY_verify_recover(pkey_ctx_, target, &length, in, in_len);
    // A failed attempt may have left part of a result in scratch, so it is wiped on this path as
    // well.
    if (done != 1) {
        if (!direct)
            lib->OPENSSL_cleanse(scratch, k_);
        return decrypting ? CKR_ENCRYPTED_DATA_INVALID : CKR_SIGNATURE_INVALID;
    }
    CK_RV rv = CKR_OK;
    if (!direct) {
        // For a 20-byte message, a 32-byte buffer gets the copy, while a 10-byte buffer gets
        // CKR_BUFFER_TOO_SMALL and nothing is copied. *out_len becomes 20 in both cases, so the
        // caller learns the exact size to retry with.
        if (length > *out_len)
            rv = CKR_BUFFER_TOO_SMALL;
        else
            memcpy(out, scratch, length);
        // Wipes k_ bytes and not just length, since that is how much libcrypto was allowed to
        // write.
        lib->OPENSSL_cleanse(scratch, k_);
    }
    *out_len = length;
    return rv;
}

CK_RV RsaOperation::run_once(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) {
    // Verification has a signature to take in as well, so it goes through run_verify_once.
    if (method_ == Method::verify)
        return CKR_FUNCTION_NOT_SUPPORTED;
    if (method_ == Method::decrypt || method_ == Method::verify_recover)
        return recover(in, in_len, out, out_len);
    // Only signing gets this far with a digest shape, because ROWS gives those shapes no method
    // but sign and verify.
    if (digesting()) {
        CK_RV rv = CKR_OK;
        // The length question is settled before the data goes into md_ctx_. Hashing during a query
        // would use up the context that the real call needs.
        if (!output_fits(out, out_len, &rv))
            return rv;
        size_t length = *out_len;
        if (lib->EVP_DigestSign(md_ctx_, out, &length, in, in_len) != 1) {
            return CKR_FUNCTION_FAILED;
        }
        *out_len = length;
        return CKR_OK;
    }
    // Signing, signing with recovery, encryption: one value of the modulus size.
    CK_RV rv = check_input(in_len);
    // For the raw shapes the input is judged before the output buffer, so even a length query
    // reports an input that is too long.
    if (rv != CKR_OK)
        return rv;
    CK_BYTE padded[MAX_MODULUS_BYTES];
    const CK_BYTE *value = in;
    size_t value_len = in_len;
    // Without padding, libcrypto takes only a value of the full modulus size, so the length passed
    // on becomes k_ whatever the caller's was. padded must stay in scope until the libcrypto call,
    // since value may point into it.
    if (shape_ == Shape::x509) {
        value = raw_value(in, in_len, padded);
        if (value == nullptr)
            return CKR_DATA_INVALID;
        value_len = k_;
    }
    if (!output_fits(out, out_len, &rv))
        return rv;
    size_t length = *out_len;
    // Signing and signing with recovery share one call: an RSA signature is made the same way for
    // both, and only the verifying side differs.
    const int done = method_ == Method::encrypt
                         ? lib->EVP_PKEY_encrypt(pkey_ctx_, out, &length, value, value_len)
                         : lib->EVP_PKEY_sign(pkey_ctx_, out, &length, value, value_len);
    if (done != 1) {
        return CKR_FUNCTION_FAILED;
    }
    *out_len = length;
    return CKR_OK;
}

// Feeds data to the hash and produces no output, hence the unnamed output parameters. The raw
// shapes refuse: they work on one value in a single call, and nothing here gathers pieces.
CK_RV RsaOperation::run_update(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *, CK_ULONG_PTR) {
    if (!digesting())
        return CKR_FUNCTION_NOT_SUPPORTED;
    // The digest shapes have only sign and verify, so whatever is not sign here is verify. The
    // context was initialised for one of the two and must be fed by the matching call.
    const int done = method_ == Method::sign ? lib->EVP_DigestSignUpdate(md_ctx_, in, in_len)
                                             : lib->EVP_DigestVerifyUpdate(md_ctx_, in, in_len);
    if (done != 1) {
        return CKR_FUNCTION_FAILED;
    }
    return CKR_OK;
}

CK_RV RsaOperation::run_final(CK_BYTE *out, CK_ULONG_PTR out_len) {
    if (!digesting() || method_ != Method::sign)
        return CKR_FUNCTION_NOT_SUPPORTED;
    CK_RV rv = CKR_OK;
    // Asking for the length leaves the running hash alone, so the caller can query first and then
    // finish with a buffer of k_ bytes.
    if (!output_fits(out, out_len, &rv))
        return rv;
    size_t length = *out_len;
    if (lib->EVP_DigestSignFinal(md_ctx_, out, &length) != 1) {
        return CKR_FUNCTION_FAILED;
    }
    *out_len = length;
    return CKR_OK;
}

// Checks a signature over data given whole. The digest shapes hash the data here, while the raw
// shapes take it as the value that was signed, under the same length rules as in run_once.
CK_RV RsaOperation::run_verify_once(const CK_BYTE *data, CK_ULONG data_len, const CK_BYTE *sig,
                                    CK_ULONG sig_len) {
    if (method_ != Method::verify)
        return CKR_FUNCTION_NOT_SUPPORTED;
    if (digesting()) {
        if (sig_len != k_)
            return CKR_SIGNATURE_LEN_RANGE;
        // libcrypto answers 1 for a good signature only. Zero and negative results, a mismatch as
        // well as an internal error, are all reported as CKR_SIGNATURE_INVALID.
        if (lib->EVP_DigestVerify(md_ctx_, sig, sig_len, data, data_len) != 1) {
            return CKR_SIGNATURE_INVALID;
        }
        return CKR_OK;
    }
    CK_RV rv = check_input(data_len);
    // The data's length is judged before the signature's, so when both are wrong the answer is
    // CKR_DATA_LEN_RANGE.
    if (rv != CKR_OK)
        return rv;
    if (sig_len != k_)
        return CKR_SIGNATURE_LEN_RANGE;
    CK_BYTE padded[MAX_MODULUS_BYTES];
    const CK_BYTE *value = data;
    size_t value_len = data_len;
    if (shape_ == Shape::x509) {
        // A value not below the modulus is no signature's.
        value = raw_value(data, data_len, padded);
        if (value == nullptr)
            return CKR_SIGNATURE_INVALID;
        value_len = k_;
    }
    if (lib->EVP_PKEY_verify(pkey_ctx_, sig, sig_len, value, value_len) != 1) {
        return CKR_SIGNATURE_INVALID;
    }
    return CKR_OK;
}

// Ends a verification whose data came through run_update. A signature of the wrong length is
// refused before the hash is finished.
CK_RV RsaOperation::run_verify_final(const CK_BYTE *sig, CK_ULONG sig_len) {
    if (!digesting() || method_ != Method::verify)
        return CKR_FUNCTION_NOT_SUPPORTED;
    if (sig_len != k_)
        return CKR_SIGNATURE_LEN_RANGE;
    if (lib->EVP_DigestVerifyFinal(md_ctx_, sig, sig_len) != 1) {
        return CKR_SIGNATURE_INVALID;
    }
    return CKR_OK;
}

// The parameters of the OAEP and PSS shapes, checked against the mechanism and the key.
struct Padding {
    // Stays null for the PKCS #1 v1.5 and unpadded shapes, whose start code does not read it.
    const Digest *digest = nullptr;
    CK_ULONG salt = 0;
    // Points into the caller's mechanism parameter and is not owned here. That memory must last
    // until start_raw has passed the label on.
    const CK_BYTE *label = nullptr;
    size_t label_len = 0;
};

// Fills padding from the mechanism's parameter. bits is the key's modulus size and matters for PSS
// only, where it limits the salt.
CK_RV read_parameter(const CK_MECHANISM *mechanism, const Row &row, CK_ULONG bits, Padding *padding) {
    switch (row.shape) {
    case Shape::pkcs:
    case Shape::x509:
    case Shape::digest_pkcs:
        // These shapes have nothing to set, so any parameter is refused. Only the length is looked
        // at, not the pointer.
        return mechanism->ulParameterLen == 0 ? CKR_OK : CKR_MECHANISM_PARAM_INVALID;
    case Shape::oaep: {
        // The length must match the structure exactly, because the pointer is read as that
        // structure right after.
        if (mechanism->pParameter == nullptr || mechanism->ulParameterLen != sizeof(CK_RSA_PKCS_OAEP_PARAMS))
            return CKR_MECHANISM_PARAM_INVALID;
        const auto *params = static_cast<const CK_RSA_PKCS_OAEP_PARAMS *>(mechanism->pParameter);
        padding->digest = find_digest(params->hashAlg);
        // MGF1 must use the same hash as the message: SHA-256 together with CKG_MGF1_SHA1 is
        // refused. start_raw depends on this when it sets one digest for both.
        if (padding->digest == nullptr || params->mgf != padding->digest->mgf)
            return CKR_MECHANISM_PARAM_INVALID;
        // No source at all is taken as the empty label that CKZ_DATA_SPECIFIED would give.
        if (params->source != CKZ_DATA_SPECIFIED && (params->source != 0 || params->ulSourceDataLen != 0))
            return CKR_MECHANISM_PARAM_INVALID;
        // A length without a pointer is refused. A null pointer with length 0 is simply an empty
        // label.
        if (params->ulSourceDataLen != 0 && params->pSourceData == nullptr)
            return CKR_MECHANISM_PARAM_INVALID;
        padding->label = static_cast<const CK_BYTE *>(params->pSourceData);
        padding->label_len = params->ulSourceDataLen;
        return CKR_OK;
    }
    case Shape::pss:
    case Shape::digest_pss: {
        if (mechanism->pParameter == nullptr || mechanism->ulParameterLen != sizeof(CK_RSA_PKCS_PSS_PARAMS))
            return CKR_MECHANISM_PARAM_INVALID;
        const auto *params = static_cast<const CK_RSA_PKCS_PSS_PARAMS *>(mechanism->pParameter);
        padding->digest = find_digest(params->hashAlg);
        // For the mechanisms that hash by themselves, the parameter must also name the mechanism's
        // own hash: CKM_SHA256_RSA_PKCS_PSS with CKM_SHA384 inside is refused.
        if (padding->digest == nullptr || params->mgf != padding->digest->mgf ||
            (row.shape == Shape::digest_pss && params->hashAlg != row.hash))
            return CKR_MECHANISM_PARAM_INVALID;
        // The encoded message has ceil((bits - 1) / 8) bytes: the hash, the salt and two more.
        const size_t encoded = (bits - 1 + 7) / 8;
        // The first test must come first: the sizes are unsigned, and the subtraction in the
        // second would wrap round for a small key. For 2048 bits encoded is 256, so SHA-256 leaves
        // a salt of at most 256 - 32 - 2 = 222 bytes. For 1025 bits encoded is 128, one less than
        // the modulus's 129 bytes.
        if (encoded < padding->digest->size + 2 || params->sLen > encoded - padding->digest->size - 2)
            return CKR_MECHANISM_PARAM_INVALID;
        padding->salt = params->sLen;
        return CKR_OK;
    }
    }
    return CKR_MECHANISM_PARAM_INVALID;
}

// The PSS settings of a signing context: padding, hash for MGF1, salt length.
bool set_pss(EVP_PKEY_CTX *ctx, const Padding &padding, const EVP_MD *md) {
    return lib->EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) == 1 &&
           lib->EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, md) == 1 &&
           lib->EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, int(padding.salt)) == 1;
}

// The context of a raw shape's method with its padding.
CK_RV start_raw(RsaOperation &op, const Row &row, const Padding &padding) {
    // The context is stored in op at once, so the error returns below need no cleanup: the
    // operation's destructor frees it.
    op.pkey_ctx_ = lib->EVP_PKEY_CTX_new_from_pkey(context, op.key_->pkey, nullptr);
    if (op.pkey_ctx_ == nullptr)
        return CKR_HOST_MEMORY;
    EVP_PKEY_CTX *ctx = op.pkey_ctx_;
    // Starts as 0, so a method without an init call, such as Method::digest, ends in
    // CKR_FUNCTION_FAILED below.
    int started = 0;
    switch (op.method_) {
    case Method::sign:
    case Method::sign_recover:
        started = lib->EVP_PKEY_sign_init(ctx);
        break;
    case Method::verify:
        started = lib->EVP_PKEY_verify_init(ctx);
        break;
    case Method::verify_recover:
        started = lib->EVP_PKEY_verify_recover_init(ctx);
        break;
    case Method::encrypt:
        started = lib->EVP_PKEY_encrypt_init(ctx);
        break;
    case Method::decrypt:
        started = lib->EVP_PKEY_decrypt_init(ctx);
        break;
    case Method::digest:
        break;
    }
    if (started != 1)
        return CKR_FUNCTION_FAILED;
    const size_t k = op.k_;
    switch (row.shape) {
    case Shape::pkcs: {
        // A 256-byte modulus leaves 256 - 11 = 245 bytes. The comparison keeps a modulus under 11
        // bytes from wrapping to a huge limit. Only check_input reads max_in_, so it has no effect
        // on decryption and recovery.
        op.max_in_ = k >= PKCS1_OVERHEAD ? k - PKCS1_OVERHEAD : 0;
        if (lib->EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1)
            return CKR_FUNCTION_FAILED;
        if (op.method_ == Method::decrypt) {
            // Bad padding is an error to report, not a message made up in its place (libcrypto 3.2
            // and later make one unless told not to; earlier ones ignore the setting).
            unsigned int implicit = 0;
            OSSL_PARAM params[] = {lib->OSSL_PARAM_construct_uint("implicit-rejection", &implicit),
                                   lib->OSSL_PARAM_construct_end()};
            if (lib->EVP_PKEY_CTX_set_params(ctx, params) != 1)
                return CKR_FUNCTION_FAILED;
        }
        return CKR_OK;
    }
    case Shape::x509:
        // An input may fill the whole modulus in length; raw_value then checks that its value is
        // below the modulus.
        op.max_in_ = k;
        return lib->EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 ? CKR_OK : CKR_FUNCTION_FAILED;
    case Shape::oaep: {
        // Too small a modulus for the hash holds no message at all.
        const size_t overhead = 2 * padding.digest->size + 2;
        // OAEP takes two hashes and two bytes: SHA-256 needs 66, so a 256-byte modulus leaves 190
        // for the message. When k equals the overhead, only an empty message fits.
        if (k < overhead)
            return CKR_KEY_SIZE_RANGE;
        op.max_in_ = k - overhead;
        const EVP_MD *md = digest_md(padding.digest);
        if (md == nullptr)
            return CKR_FUNCTION_FAILED;
        if (lib->EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) != 1 ||
            lib->EVP_PKEY_CTX_set_rsa_oaep_md(ctx, md) != 1 ||
            lib->EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, md) != 1)
            return CKR_FUNCTION_FAILED;
        // A fresh context already has the empty label, so there is nothing to set.
        if (padding.label_len == 0)
            return CKR_OK;
        // libcrypto keeps a copy of the label.
        OSSL_PARAM params[] = {lib->OSSL_PARAM_construct_octet_string(OSSL_ASYM_CIPHER_PARAM_OAEP_LABEL,
                                                                      const_cast<CK_BYTE *>(padding.label),
                                                                      padding.label_len),
                               lib->OSSL_PARAM_construct_end()};
        return lib->EVP_PKEY_CTX_set_params(ctx, params) == 1 ? CKR_OK : CKR_FUNCTION_FAILED;
    }
    case Shape::pss: {
        // The input is a hash made by the caller, so its size is the exact length that check_input
        // demands.
        op.max_in_ = padding.digest->size;
        const EVP_MD *md = digest_md(padding.digest);
        if (md == nullptr)
            return CKR_FUNCTION_FAILED;
        // The signature digest tells libcrypto which hash the input is. set_pss then adds the
        // padding, the MGF1 hash and the salt length.
        return lib->EVP_PKEY_CTX_set_signature_md(ctx, md) == 1 && set_pss(ctx, padding, md)
                   ? CKR_OK
                   : CKR_FUNCTION_FAILED;
    }
    // make_rsa_operation sends the digest shapes to start_digesting, so these two cases only lead
    // to the failure below.
    case Shape::digest_pkcs:
    case Shape::digest_pss:
        break;
    }
    return CKR_FUNCTION_FAILED;
}

// The digest-and-sign context of a digest shape.
CK_RV start_digesting(RsaOperation &op, const Row &row, const Padding &padding) {
    op.md_ctx_ = lib->EVP_MD_CTX_new();
    if (op.md_ctx_ == nullptr)
        return CKR_HOST_MEMORY;
    // The digest rows name hashes that are all in DIGESTS, so the result is not null here. A new
    // digest row needs its hash in that table first.
    const Digest *digest = find_digest(row.hash);
    const EVP_MD *md = digest_md(digest);
    if (md == nullptr)
        return CKR_FUNCTION_FAILED;
    // Receives a pointer to the key context inside md_ctx_. It belongs to md_ctx_, so it must not
    // be freed here or stored in pkey_ctx_.
    EVP_PKEY_CTX *ctx = nullptr;
    const int started = op.method_ == Method::sign
                            ? lib->EVP_DigestSignInit_ex(op.md_ctx_, &ctx, digest->name, context, nullptr,
                                                         op.key_->pkey, nullptr)
                            : lib->EVP_DigestVerifyInit_ex(op.md_ctx_, &ctx, digest->name, context, nullptr,
                                                           op.key_->pkey, nullptr);
    if (started != 1)
        return CKR_FUNCTION_FAILED;
    // The PSS settings can only follow the init call, which creates ctx. Without them an RSA key
    // would be used with libcrypto's default PKCS #1 v1.5 padding.
    if (row.shape == Shape::digest_pss && !set_pss(ctx, padding, md))
        return CKR_FUNCTION_FAILED;
    // The operation ends with its signature: no copy of the state to keep it going.
    lib->EVP_MD_CTX_set_flags(op.md_ctx_, EVP_MD_CTX_FLAG_FINALISE);
    return CKR_OK;
}

} // namespace

// Exchanging each slot with null means that a digest is freed once, even if this runs twice.
// digest_md hands out pointers without counting them, so no thread may be setting up an RSA
// operation meanwhile, and lib must still be usable.
void free_rsa_digests(void) {
    for (std::atomic<EVP_MD *> &slot : fetched_digests) {
        EVP_MD *md = slot.exchange(nullptr, std::memory_order_acq_rel);
        if (md != nullptr)
            lib->EVP_MD_free(md);
    }
}

// Checks run from the cheapest on: mechanism and method, then the key's kind and size, then the
// parameter. Only then is the operation made and its context started. *operation is written on
// success alone, and the operation keeps its own reference to the key.
CK_RV make_rsa_operation(const CK_MECHANISM *mechanism, Method method, Key *key, Operation **operation) {
    const Row *row = nullptr;
    for (const Row &candidate : ROWS) {
        if (candidate.type == mechanism->mechanism)
            row = &candidate;
    }
    const Mechanism *info = find_mechanism(mechanism->mechanism);
    if (row == nullptr || info == nullptr || (row->methods & bit(method)) == 0)
        return CKR_MECHANISM_INVALID;
    // The null test comes first because the rest reads the key. The class must suit the method: a
    // public key cannot sign, and a private key is not taken for verifying or encrypting.
    if (key == nullptr || key->key_type != CKK_RSA || key->pkey == nullptr ||
        key->object_class != (private_method(method) ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY))
        return CKR_KEY_TYPE_INCONSISTENT;
    if (key->bits < info->min_key_size || key->bits > info->max_key_size)
        return CKR_KEY_SIZE_RANGE;
    Padding padding;
    CK_RV rv = read_parameter(mechanism, *row, key->bits, &padding);
    if (rv != CKR_OK)
        return rv;
    // The size becomes k_, and this limit is what lets run_once, run_verify_once and recover use
    // stack buffers of MAX_MODULUS_BYTES.
    const int size = lib->EVP_PKEY_get_size(key->pkey);
    if (size <= 0 || size_t(size) > MAX_MODULUS_BYTES)
        return CKR_KEY_SIZE_RANGE;
    auto *op = new (std::nothrow) RsaOperation(key, method, row->shape, size_t(size));
    if (op == nullptr)
        return CKR_HOST_MEMORY;
    // From here on an early return destroys the operation, which also frees its contexts and gives
    // back the key's reference.
    std::unique_ptr<RsaOperation> owned(op);
    // Only raw_value reads the modulus, and decryption and recovery do not call it, so they go
    // without the copy.
    if (row->shape == Shape::x509 && method != Method::decrypt && method != Method::verify_recover) {
        op->modulus_ = static_cast<CK_BYTE *>(calloc(1, op->k_));
        if (op->modulus_ == nullptr)
            return CKR_HOST_MEMORY;
        BIGNUM *n = nullptr;
        if (lib->EVP_PKEY_get_bn_param(key->pkey, OSSL_PKEY_PARAM_RSA_N, &n) != 1) {
            return CKR_FUNCTION_FAILED;
        }
        const int n_bytes = (lib->BN_num_bits(n) + 7) / 8;
        // Writes the modulus at the end of the k_ bytes, behind any zeros from calloc, so that
        // raw_value can compare it byte by byte with a padded input.
        lib->BN_bn2bin(n, op->modulus_ + (op->k_ - size_t(n_bytes)));
        lib->BN_free(n);
    }
    rv = row->shape == Shape::digest_pkcs || row->shape == Shape::digest_pss
             ? start_digesting(*op, *row, padding)
             : start_raw(*op, *row, padding);
    if (rv != CKR_OK) {
        return rv;
    }
    *operation = owned.release();
    return CKR_OK;
}

// Builds a libcrypto key from the object's attributes and wraps it in a Key whose single reference
// goes to the caller. The steps are: find the attributes, push them as numbers, turn them into
// parameters, import those, then wipe them.
CK_RV rsa_key_from_object(const CK_ATTRIBUTE *attrs, CK_OBJECT_CLASS object_class, Key **key) {
    if (object_class != CKO_PUBLIC_KEY && object_class != CKO_PRIVATE_KEY)
        return CKR_KEY_TYPE_INCONSISTENT;
    const bool is_private = object_class == CKO_PRIVATE_KEY;
    static constexpr struct {
        CK_ATTRIBUTE_TYPE type;
        const char *name;
    } parts[] = {
        {CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N},
        {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E},
        {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D},
        {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
        {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},
        {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
        {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2},
        {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
    };
    // These are positions in parts, so the table's order matters: the first two entries make a
    // public key, the first three a private one without CRT parts, and entries 3 to 7 are the CRT
    // parts.
    constexpr size_t N = 0, E = 1, D = 2, CRT = 3, ALL = 8;
    const CK_ATTRIBUTE *found[ALL] = {};
    for (size_t i = 0; i < ALL; i++)
        found[i] = vantor_attrs_find_valid(attrs, parts[i].type);
    // A private key must have its modulus and private exponent. Its public exponent may be missing
    // at this point, and the outcome is then left to the import.
    if (found[N] == nullptr || (is_private ? found[D] == nullptr : found[E] == nullptr))
        return CKR_KEY_TYPE_INCONSISTENT;
    // The public half takes the modulus and exponent only; a private key its CRT parts when all are there.
    size_t used = is_private ? CRT : D;
    if (is_private) {
        // One missing part drops all five, so a key with both primes but no coefficient is
        // imported from its modulus and exponents alone.
        bool crt = true;
        for (size_t i = CRT; i < ALL; i++)
            crt = crt && found[i] != nullptr;
        if (crt)
            used = ALL;
    }

    OSSL_PARAM_BLD *builder = lib->OSSL_PARAM_BLD_new();
    if (builder == nullptr)
        return CKR_HOST_MEMORY;
    // The builder keeps only pointers to the numbers it is given, so they must live until
    // OSSL_PARAM_BLD_to_param has copied their values. They are wiped when the function returns.
    Bn numbers[ALL];
    bool pushed = true;
    for (size_t i = 0; i < used && pushed; i++) {
        // Only a private key's public exponent can be missing here; the other entries below used
        // were checked above.
        if (found[i] == nullptr)
            continue;
        // BN_bin2bn takes its length as an int, and this is the largest one; a longer value would
        // turn negative in the cast.
        if (found[i]->ulValueLen > 0x7fffffff) {
            lib->OSSL_PARAM_BLD_free(builder);
            return CKR_ATTRIBUTE_VALUE_INVALID;
        }
        numbers[i].reset(lib->BN_bin2bn(static_cast<const unsigned char *>(found[i]->pValue),
                                        int(found[i]->ulValueLen), nullptr));
        pushed = numbers[i] != nullptr &&
                 lib->OSSL_PARAM_BLD_push_BN(builder, parts[i].name, numbers[i].get()) == 1;
    }
    OSSL_PARAM *params = pushed ? lib->OSSL_PARAM_BLD_to_param(builder) : nullptr;
    lib->OSSL_PARAM_BLD_free(builder);
    if (params == nullptr) {
        return CKR_HOST_MEMORY;
    }
    EVP_PKEY *pkey = nullptr;
    EVP_PKEY_CTX *ctx = lib->EVP_PKEY_CTX_new_from_name(context, "RSA", nullptr);
    // The chain stops at the first failure, and pkey then stays null. A private key is imported as
    // a key pair, so its public numbers go in with it.
    const bool made =
        ctx != nullptr && lib->EVP_PKEY_fromdata_init(ctx) == 1 &&
        lib->EVP_PKEY_fromdata(ctx, &pkey, is_private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) == 1;
    lib->EVP_PKEY_CTX_free(ctx);
    // A private key's parameters hold its exponent and primes (libcrypto 3.0 has no OSSL_PARAM_clear_free).
    for (OSSL_PARAM *param = params; param->key != nullptr; param++)
        lib->OPENSSL_cleanse(param->data, param->data_size);
    lib->OSSL_PARAM_free(params);
    if (!made) {
        if (ctx == nullptr)
            return CKR_HOST_MEMORY;
        // Without its public exponent a private key is incomplete, not wrong.
        return found[E] == nullptr ? CKR_KEY_TYPE_INCONSISTENT : CKR_ATTRIBUTE_VALUE_INVALID;
    }
    auto *made_key = static_cast<Key *>(malloc(sizeof(Key)));
    // No Key owns pkey yet, so it must be freed by hand on this path.
    if (made_key == nullptr) {
        lib->EVP_PKEY_free(pkey);
        return CKR_HOST_MEMORY;
    }
    const int bits = lib->EVP_PKEY_get_bits(pkey);
    // The Key takes over pkey, and key_unref frees it with the last reference. The two last fields
    // stay empty, since an RSA key has no secret bytes. make_rsa_operation later compares the bits
    // with the mechanism's limits.
    new (made_key) Key{{1}, object_class, CKK_RSA, bits > 0 ? CK_ULONG(bits) : 0, pkey, nullptr, 0};
    *key = made_key;
    return CKR_OK;
}

namespace {

// The largest public exponent generation takes, in bytes: 256 bits, the bound of FIPS 186.
constexpr CK_ULONG MAX_EXPONENT_BYTES = 32;

// Adds what generation says of either half to its material.
CK_RV generated_material(EVP_PKEY *pkey, CK_OBJECT_CLASS object_class, CK_ATTRIBUTE **material) {
    CK_ATTRIBUTE *made = nullptr;
    CK_RV rv = rsa_material(pkey, object_class, &made);
    if (rv != CKR_OK)
        return rv;
    // Takes ownership at once, so a failed append below wipes and frees the whole array, private
    // numbers included.
    Attrs attrs(made);
    if (!add_bool(attrs, CKA_LOCAL, CK_TRUE) ||
        !add_ulong(attrs, CKA_KEY_GEN_MECHANISM, CKM_RSA_PKCS_KEY_PAIR_GEN))
        return CKR_HOST_MEMORY;
    *material = attrs.release();
    return CKR_OK;
}

} // namespace

CK_RV generate_rsa_key_pair(const CK_ATTRIBUTE *public_templ, CK_ULONG n_public,
                            CK_ATTRIBUTE **public_material, CK_ATTRIBUTE **private_material) {
    // A template is an array with a count, hence the counted search here and not the one used for
    // stored objects.
    const CK_ATTRIBUTE *bits_attr = vantor_attrs_findn(public_templ, n_public, CKA_MODULUS_BITS);
    if (bits_attr == nullptr)
        return CKR_TEMPLATE_INCOMPLETE;
    if (bits_attr->pValue == nullptr || bits_attr->ulValueLen != sizeof(CK_ULONG))
        return CKR_ATTRIBUTE_VALUE_INVALID;
    CK_ULONG bits = 0;
    // Copied and not read through a cast, because pValue carries no promise of being aligned for a
    // CK_ULONG.
    memcpy(&bits, bits_attr->pValue, sizeof bits);
    const Mechanism *info = find_mechanism(CKM_RSA_PKCS_KEY_PAIR_GEN);
    if (info == nullptr || bits < info->min_key_size || bits > info->max_key_size)
        return CKR_KEY_SIZE_RANGE;

    // The public exponent: 65537 unless the template says; odd and above 1, leading zeros allowed.
    static const CK_BYTE F4[] = {0x01, 0x00, 0x01};
    const CK_BYTE *exponent = F4;
    CK_ULONG exponent_len = sizeof F4;
    if (const CK_ATTRIBUTE *given = vantor_attrs_findn(public_templ, n_public, CKA_PUBLIC_EXPONENT)) {
        if (given->pValue == nullptr || given->ulValueLen == 0 ||
            given->ulValueLen == CK_UNAVAILABLE_INFORMATION)
            return CKR_ATTRIBUTE_VALUE_INVALID;
        exponent = static_cast<const CK_BYTE *>(given->pValue);
        exponent_len = given->ulValueLen;
        // Dropping leading zeros first lets the length limit count only significant bytes: 00 01
        // 00 01 becomes the three bytes of 65537. This moves the local pointer and leaves the
        // template as it is.
        while (exponent_len > 0 && exponent[0] == 0) {
            exponent++;
            exponent_len--;
        }
        // The empty case is tested first, as an exponent of nothing but zeros ends with length 0
        // and has no last byte to read. The value is big-endian, so the last byte's low bit tells
        // odd from even: 3 passes, while 1 and 4 are refused.
        if (exponent_len == 0 || exponent_len > MAX_EXPONENT_BYTES || (exponent[exponent_len - 1] & 1) == 0 ||
            (exponent_len == 1 && exponent[0] == 1))
            return CKR_ATTRIBUTE_VALUE_INVALID;
    }
    Bn e(lib->BN_bin2bn(exponent, int(exponent_len), nullptr));
    if (e == nullptr)
        return CKR_HOST_MEMORY;

    EVP_PKEY *pkey = nullptr;
    EVP_PKEY_CTX *ctx = lib->EVP_PKEY_CTX_new_from_name(context, "RSA", nullptr);
    // libcrypto does not take ownership of e, which is freed at return like any other Bn.
    const bool made = ctx != nullptr && lib->EVP_PKEY_keygen_init(ctx) == 1 &&
                      lib->EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, int(bits)) == 1 &&
                      lib->EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e.get()) == 1 &&
                      lib->EVP_PKEY_generate(ctx, &pkey) == 1;
    lib->EVP_PKEY_CTX_free(ctx);
    if (!made) {
        return ctx == nullptr ? CKR_HOST_MEMORY : CKR_FUNCTION_FAILED;
    }
    CK_ATTRIBUTE *public_half = nullptr;
    CK_ATTRIBUTE *private_half = nullptr;
    // The caller gets both halves or neither. If the private half fails, the finished public one
    // is freed, and the output pointers are written only after both have succeeded.
    CK_RV rv = generated_material(pkey, CKO_PUBLIC_KEY, &public_half);
    if (rv == CKR_OK) {
        rv = generated_material(pkey, CKO_PRIVATE_KEY, &private_half);
        if (rv != CKR_OK)
            vantor_attrs_free(public_half);
    }
    // The key can go now, since both halves hold their own copies of its numbers.
    lib->EVP_PKEY_free(pkey);
    if (rv != CKR_OK)
        return rv;
    *public_material = public_half;
    *private_material = private_half;
    return CKR_OK;
}

} // namespace vantor_mock::crypto
