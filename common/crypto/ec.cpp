// SPDX-License-Identifier: MIT
// Elliptic curves P-256, P-384, P-521 (ECDSA, ECDH) and Ed25519 (EdDSA): keys built from objects'
// attributes and back, signatures in the standard's r||s form, shared secrets and key pair generation.
#include "families.h"
#include "libcrypto.h"

#include "vantor-mock/attrs.h"

#include <atomic>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace vantor_mock::crypto {

namespace {

// A curve that tokens of one's own serve, with the DER of its object identifier.
struct Curve {
    const char *name;  // libcrypto's group name (EC) or key type (Ed25519)
    const char *alias; // another name libcrypto may report for the group
    const CK_BYTE *oid;
    CK_ULONG oid_len;
    // Together with bits this identifies a curve in curve_of_key. It is also the key type a key
    // object or a generation mechanism has to match before its curve is used.
    CK_KEY_TYPE key_type;
    // The size of the field, which need not be a whole number of bytes. P-521 has 521 bits in 66
    // bytes, so its top byte holds 521 % 8 = 1 bit, and private_pkey checks that.
    CK_ULONG bits;
    CK_ULONG bytes; // a coordinate, the private scalar or seed, half an ECDSA signature
};

// Each identifier includes its DER tag and length, because curve_of_params compares the whole
// CKA_EC_PARAMS value with these bytes.
constexpr CK_BYTE P256_OID[] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
constexpr CK_BYTE P384_OID[] = {0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x22};
constexpr CK_BYTE P521_OID[] = {0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x23};
constexpr CK_BYTE ED25519_OID[] = {0x06, 0x03, 0x2b, 0x65, 0x70};
// The name form of Ed25519's parameters that some consumers send: PrintableString "edwards25519".
constexpr CK_BYTE ED25519_NAME[] = {0x13, 0x0c, 'e', 'd', 'w', 'a', 'r', 'd', 's', '2', '5', '5', '1', '9'};

const Curve CURVES[] = {
    {"prime256v1", "P-256", P256_OID, sizeof P256_OID, CKK_EC, 256, 32},
    {"secp384r1", "P-384", P384_OID, sizeof P384_OID, CKK_EC, 384, 48},
    {"secp521r1", "P-521", P521_OID, sizeof P521_OID, CKK_EC, 521, 66},
    {"ED25519", "ED25519", ED25519_OID, sizeof ED25519_OID, CKK_EC_EDWARDS, 256, 32},
};
// Bound by position, so the Ed25519 row has to stay at index 3 of CURVES. Inserting a curve before
// it would silently make this name another curve.
const Curve &ED25519 = CURVES[3];

constexpr CK_BYTE DER_OCTET_STRING = 0x04;
// The largest DER ECDSA signature of the curves: SEQUENCE of two INTEGERs of up to 67 bytes each.
constexpr size_t DER_SIGNATURE_MAX = 160;
constexpr CK_ULONG ED25519_SIGNATURE = 64;
// What a KDF of ECDH gives: the token takes the leading bytes the derived key needs, and X9.63's output
// for a shorter length is the start of this one.
constexpr size_t ECDH_KDF_LENGTH = 128;

// One DER element that fills bytes exactly: its tag and its contents.
bool der_element(const CK_BYTE *bytes, CK_ULONG len, CK_BYTE *tag, const CK_BYTE **contents,
                 CK_ULONG *contents_len) {
    // A null pointer is an ordinary false answer here, since ECDH's public data comes straight
    // from the caller's parameter. Below two bytes there is no tag and length to read.
    if (bytes == nullptr || len < 2)
        return false;
    CK_ULONG length = bytes[1];
    CK_ULONG head = 2;
    if (length & 0x80) {
        // The long form of a length: the low seven bits count the length bytes that follow. Zero
        // and more than two are refused, so length stays at or below 65535. Requiring 2 + n bytes
        // keeps the loop inside the buffer. For a head of 04 81 85, n is 1, length becomes 0x85 =
        // 133 and head becomes 3.
        const CK_ULONG n = length & 0x7f;
        if (n == 0 || n > 2 || len < 2 + n)
            return false;
        length = 0;
        for (CK_ULONG i = 0; i < n; i++)
            length = length << 8 | bytes[2 + i];
        head += n;
    }
    // The subtraction cannot wrap, because len is at least head by now. Equality refuses both
    // truncated contents and trailing bytes: 136 bytes with a head of 3 must announce exactly 133.
    // The outputs are written only after this check.
    if (len - head != length)
        return false;
    *tag = bytes[0];
    *contents = bytes + head;
    *contents_len = length;
    return true;
}

// The curve that CKA_EC_PARAMS names; null with *rv CKR_CURVE_NOT_SUPPORTED for a well-formed name of
// another curve (an identifier, a curve name, explicit parameters), CKR_ATTRIBUTE_VALUE_INVALID for
// bytes that name no curve at all.
const Curve *curve_of_params(const CK_BYTE *params, CK_ULONG len, CK_RV *rv) {
    // An exact match returns without touching *rv, so callers look at *rv only when the result is
    // null. params must not be null, as memcmp reads it when the length matches.
    for (const Curve &curve : CURVES) {
        if (len == curve.oid_len && memcmp(params, curve.oid, len) == 0)
            return &curve;
    }
    if (len == sizeof ED25519_NAME && memcmp(params, ED25519_NAME, len) == 0)
        return &ED25519;
    CK_BYTE tag = 0;
    const CK_BYTE *contents = nullptr;
    CK_ULONG contents_len = 0;
    // Only the outer element is examined, which is enough to choose the error: a well-formed name
    // gets the "not supported" answer, anything else counts as a malformed attribute.
    const bool named = der_element(params, len, &tag, &contents, &contents_len) &&
                       (tag == 0x06 || tag == 0x13 || tag == 0x30) && contents_len > 0;
    *rv = named ? CKR_CURVE_NOT_SUPPORTED : CKR_ATTRIBUTE_VALUE_INVALID;
    return nullptr;
}

// Finds the curve again from what a Key stores. Both fields are needed: P-256 and Ed25519 each
// have 256 bits and differ only in key type.
const Curve *curve_of_key(const Key *key) {
    for (const Curve &curve : CURVES) {
        if (curve.key_type == key->key_type && curve.bits == key->bits)
            return &curve;
    }
    return nullptr;
}

// True when size bytes starting with first are a point of the curve: Ed25519's 32 bytes, or an
// uncompressed or compressed point.
bool point_fits(const Curve &curve, const CK_BYTE *point, CK_ULONG size) {
    // An Ed25519 point has no leading form byte, so its length is all that can be checked here.
    // Whether the bytes are usable is left to libcrypto.
    if (curve.key_type == CKK_EC_EDWARDS)
        return size == curve.bytes;
    // Uncompressed is the form byte and two coordinates, compressed is the form byte and one. That
    // is 65 or 33 bytes for P-256, and 133 or 67 for P-521. The length is compared first, so
    // point[0] is read only when it exists.
    if (size == 1 + 2 * curve.bytes)
        return point[0] == 0x04;
    return size == 1 + curve.bytes && (point[0] == 0x02 || point[0] == 0x03);
}

// The point of CKA_EC_POINT or of ECDH's public data: inside the DER OCTET STRING the standard gives,
// or bare, as several consumers send it; the lengths tell the two apart.
bool point_of(const Curve &curve, const CK_BYTE *bytes, CK_ULONG len, const CK_BYTE **point,
              CK_ULONG *point_len) {
    CK_BYTE tag = 0;
    const CK_BYTE *contents = nullptr;
    CK_ULONG contents_len = 0;
    // The wrapped form is tried first, and a bare point cannot pass for it. A bare uncompressed
    // P-256 point also starts with 0x04, and its next byte could happen to be 63, giving a valid
    // element. Its contents would then be 63 bytes, which is neither 65 nor 33, so point_fits
    // refuses them and the bare test below decides.
    if (der_element(bytes, len, &tag, &contents, &contents_len) && tag == DER_OCTET_STRING &&
        point_fits(curve, contents, contents_len)) {
        *point = contents;
        *point_len = contents_len;
        return true;
    }
    // The result points into the caller's bytes in both forms. Nothing is allocated, and the input
    // has to outlive the use of *point.
    if (bytes == nullptr || len == 0 || !point_fits(curve, bytes, len))
        return false;
    *point = bytes;
    *point_len = len;
    return true;
}

// A key of the curve from libcrypto's parameters, made in the module's context.
CK_RV pkey_from_params(const Curve &curve, int selection, OSSL_PARAM *params, EVP_PKEY **pkey) {
    const bool edwards = curve.key_type == CKK_EC_EDWARDS;
    EVP_PKEY_CTX *ctx = lib->EVP_PKEY_CTX_new_from_name(context, edwards ? "ED25519" : "EC", nullptr);
    if (ctx == nullptr)
        return CKR_HOST_MEMORY;
    *pkey = nullptr;
    // Any failure to build the key is reported as a bad attribute value, because the parameters
    // carry the caller's bytes; a point that is not on the curve ends here. ecdh_derive translates
    // that code into one about its mechanism parameter.
    const bool made =
        lib->EVP_PKEY_fromdata_init(ctx) == 1 && lib->EVP_PKEY_fromdata(ctx, pkey, selection, params) == 1;
    lib->EVP_PKEY_CTX_free(ctx);
    return made ? CKR_OK : CKR_ATTRIBUTE_VALUE_INVALID;
}

// A public key from its point (bare, unwrapped already).
CK_RV public_pkey(const Curve &curve, const CK_BYTE *point, CK_ULONG point_len, EVP_PKEY **pkey) {
    // Room for the group name, the point and the terminator. Ed25519 has no group to name and uses
    // two of the three, which is why n counts the entries instead of fixed positions.
    OSSL_PARAM params[3];
    size_t n = 0;
    if (curve.key_type == CKK_EC)
        params[n++] = lib->OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                                            const_cast<char *>(curve.name), 0);
    params[n++] = lib->OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                                         const_cast<CK_BYTE *>(point), point_len);
    params[n] = lib->OSSL_PARAM_construct_end();
    return pkey_from_params(curve, EVP_PKEY_PUBLIC_KEY, params, pkey);
}

// A private key from CKA_VALUE: EC's scalar, big-endian, or Ed25519's 32-byte seed.
CK_RV private_pkey(const Curve &curve, const CK_BYTE *value, CK_ULONG len, EVP_PKEY **pkey) {
    OSSL_PARAM params[3];
    if (curve.key_type == CKK_EC_EDWARDS) {
        // The seed is a string of bytes and not a number, so it has to have exactly 32 of them.
        // Leading zeros belong to it and are not stripped as they are for an EC scalar below.
        if (len != curve.bytes)
            return CKR_ATTRIBUTE_VALUE_INVALID;
        params[0] = lib->OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PRIV_KEY,
                                                           const_cast<CK_BYTE *>(value), len);
        params[1] = lib->OSSL_PARAM_construct_end();
        return pkey_from_params(curve, EVP_PKEY_KEYPAIR, params, pkey);
    }
    // Leading zeros do not change a big-endian number, so a P-256 scalar padded to 33 bytes is
    // accepted as 32. A value of only zeros shrinks to length 0 and is refused by the next test.
    // After that test len is at most 66, so it fits scalar.
    while (len > 0 && value[0] == 0) {
        value++;
        len--;
    }
    // Not zero, and no longer than the curve's order.
    if (len == 0 || len > curve.bytes ||
        (len == curve.bytes && (curve.bits % 8) != 0 && (value[0] >> (curve.bits % 8)) != 0))
        return CKR_ATTRIBUTE_VALUE_INVALID;
    // libcrypto reads an integer parameter in the machine's byte order.
    CK_BYTE scalar[66];
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Reverses the bytes: a value of 01 02 becomes 02 01.
    for (CK_ULONG i = 0; i < len; i++)
        scalar[i] = value[len - 1 - i];
#else
    memcpy(scalar, value, len);
#endif
    params[0] =
        lib->OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char *>(curve.name), 0);
    // The size is the stripped length, so only significant bytes are passed. The entry points at
    // the stack buffer, which has to stay intact until pkey_from_params returns.
    params[1] = {OSSL_PKEY_PARAM_PRIV_KEY, OSSL_PARAM_UNSIGNED_INTEGER, scalar, len, OSSL_PARAM_UNMODIFIED};
    params[2] = lib->OSSL_PARAM_construct_end();
    const CK_RV rv = pkey_from_params(curve, EVP_PKEY_KEYPAIR, params, pkey);
    // The scalar is the private key itself, so the stack copy is wiped whether or not the key
    // could be built. rv is kept aside to let this run first.
    lib->OPENSSL_cleanse(scalar, sizeof scalar);
    return rv;
}

// The curve of a libcrypto key: CKR_CURVE_NOT_SUPPORTED for an EC or Edwards key of another curve,
// CKR_KEY_TYPE_INCONSISTENT for a key of another kind.
CK_RV curve_of_pkey(EVP_PKEY *pkey, const Curve **curve) {
    if (lib->EVP_PKEY_is_a(pkey, "ED25519")) {
        *curve = &ED25519;
        return CKR_OK;
    }
    if (lib->EVP_PKEY_is_a(pkey, "ED448"))
        return CKR_CURVE_NOT_SUPPORTED;
    if (!lib->EVP_PKEY_is_a(pkey, "EC"))
        return CKR_KEY_TYPE_INCONSISTENT;
    // A group name that does not fit in 64 bytes makes the query fail, as does a key that has no
    // group name. Both are answered as an unsupported curve.
    char group[64];
    size_t group_len = 0;
    if (lib->EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                            &group_len) != 1) {
        return CKR_CURVE_NOT_SUPPORTED;
    }
    // Both names are compared without regard to case, since libcrypto may report a group as
    // prime256v1 or as P-256. The key type test keeps the Ed25519 row out of the search.
    for (const Curve &known : CURVES) {
        if (known.key_type == CKK_EC &&
            (strcasecmp(group, known.name) == 0 || strcasecmp(group, known.alias) == 0)) {
            *curve = &known;
            return CKR_OK;
        }
    }
    return CKR_CURVE_NOT_SUPPORTED;
}

// An integer parameter of the key, big-endian in exactly size bytes.
bool bn_param(EVP_PKEY *pkey, const char *name, CK_BYTE *out, CK_ULONG size) {
    BIGNUM *value = nullptr;
    if (lib->EVP_PKEY_get_bn_param(pkey, name, &value) != 1) {
        return false;
    }
    // BN_bn2binpad pads with zeros on the left and returns -1 when the number needs more than size
    // bytes. A P-256 coordinate whose value takes 31 bytes still comes out as 32, the first of
    // them zero. Without the padding the second coordinate of a point would be found at the wrong
    // offset.
    const bool fits = lib->BN_bn2binpad(value, out, static_cast<int>(size)) == static_cast<int>(size);
    // The number may be the private scalar, so its memory is cleared as it is freed, also when it
    // did not fit.
    lib->BN_clear_free(value);
    return fits;
}

// The counterpart of bn_param for Ed25519, whose keys libcrypto hands out as raw bytes. A length
// other than size counts as failure, so the caller never uses a partly filled buffer.
bool octet_param(EVP_PKEY *pkey, const char *name, CK_BYTE *out, CK_ULONG size) {
    size_t len = 0;
    if (lib->EVP_PKEY_get_octet_string_param(pkey, name, out, size, &len) != 1 || len != size) {
        return false;
    }
    return true;
}

// The material attributes of a key of the curve; CKA_EC_PARAMS is params (the curve's identifier, or
// the form a generation template gave), and a generated key adds CKA_LOCAL and its mechanism.
CK_RV material_of(EVP_PKEY *pkey, const Curve &curve, CK_OBJECT_CLASS object_class, const CK_BYTE *params,
                  CK_ULONG params_len, const CK_MECHANISM_TYPE *generated, CK_ATTRIBUTE **material) {
    if (object_class != CKO_PUBLIC_KEY && object_class != CKO_PRIVATE_KEY)
        return CKR_KEY_TYPE_INCONSISTENT;
    CK_KEY_TYPE key_type = curve.key_type;
    CK_BBOOL local = CK_TRUE;
    // Zero only fills the slot when the key was not generated here. The shorter attribute count
    // below then leaves this entry out.
    CK_MECHANISM_TYPE mechanism = generated != nullptr ? *generated : 0;
    // The DER OCTET STRING around the point: a two- or three-byte head, then up to 133 bytes.
    CK_BYTE value[3 + 1 + 2 * 66];
    CK_ULONG value_len = 0;
    bool read = false;
    // The private value always has the curve's full width. A small EC scalar keeps its leading
    // zeros, and private_pkey strips them when the value is read back.
    if (object_class == CKO_PRIVATE_KEY) {
        value_len = curve.bytes;
        read = curve.key_type == CKK_EC_EDWARDS
                   ? octet_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, value, curve.bytes)
                   : bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, value, curve.bytes);
    } else {
        const CK_ULONG point_len = curve.key_type == CKK_EC_EDWARDS ? curve.bytes : 1 + 2 * curve.bytes;
        // DER's short length form ends at 127. P-256's point of 65 bytes and P-384's of 97 take a
        // two-byte head; P-521's 133 needs the 0x81 form and three bytes, which fills value
        // exactly at 136.
        const CK_ULONG head = point_len < 0x80 ? 2 : 3;
        value[0] = DER_OCTET_STRING;
        if (head == 2) {
            value[1] = static_cast<CK_BYTE>(point_len);
        } else {
            value[1] = 0x81;
            value[2] = static_cast<CK_BYTE>(point_len);
        }
        CK_BYTE *point = value + head;
        value_len = head + point_len;
        if (curve.key_type == CKK_EC_EDWARDS) {
            read = octet_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, point, curve.bytes);
        } else {
            // The coordinates, whatever form the key's own encoding has.
            point[0] = 0x04;
            // X goes right after the form byte and Y one coordinate later, at offsets 1 and 33 for
            // P-256. Asking for the coordinates gives the uncompressed point even for a key that
            // was loaded from a compressed one.
            read = bn_param(pkey, OSSL_PKEY_PARAM_EC_PUB_X, point + 1, curve.bytes) &&
                   bn_param(pkey, OSSL_PKEY_PARAM_EC_PUB_Y, point + 1 + curve.bytes, curve.bytes);
        }
    }
    // A key that lacks the requested half ends here, for instance when private material is asked
    // of a public key. The buffer is wiped because a failed read may have left part of a secret in
    // it.
    if (!read) {
        lib->OPENSSL_cleanse(value, sizeof value);
        return CKR_KEY_TYPE_INCONSISTENT;
    }
    const CK_ATTRIBUTE attrs[] = {
        {CKA_KEY_TYPE, &key_type, sizeof key_type},
        {CKA_EC_PARAMS, const_cast<CK_BYTE *>(params), params_len},
        {object_class == CKO_PRIVATE_KEY ? CKA_VALUE : CKA_EC_POINT, value, value_len},
        {CKA_LOCAL, &local, sizeof local},
        {CKA_KEY_GEN_MECHANISM, &mechanism, sizeof mechanism},
    };
    // The count selects a prefix of attrs, so the order of the array matters: the three entries of
    // every key come first, and the two for generated keys last.
    CK_ATTRIBUTE *made = vantor_attrs_buildn(nullptr, attrs, generated != nullptr ? 5 : 3);
    lib->OPENSSL_cleanse(value, sizeof value);
    if (made == nullptr)
        return CKR_HOST_MEMORY;
    *material = made;
    return CKR_OK;
}

// The digests of the hashing ECDSA mechanisms, fetched from the module's context once per process:
// the first thread to need one keeps its fetch, a thread that lost the race frees its own.
constexpr const char *DIGEST_NAMES[] = {"SHA1", "SHA224", "SHA256", "SHA384", "SHA512"};
constexpr size_t N_DIGESTS = sizeof DIGEST_NAMES / sizeof DIGEST_NAMES[0];
// The index is shared with DIGEST_NAMES and with the numbers chosen in make_ec_operation. Adding
// or moving a name means changing all of them together.
std::atomic<EVP_MD *> digests[N_DIGESTS];

// The pointer returned is borrowed from the cache and the caller must not free it. Null means that
// the fetch failed, and nothing is stored then, so the next call tries again.
const EVP_MD *cached_digest(size_t index) {
    EVP_MD *md = digests[index].load(std::memory_order_acquire);
    if (md != nullptr)
        return md;
    EVP_MD *fetched = lib->EVP_MD_fetch(context, DIGEST_NAMES[index], nullptr);
    if (fetched == nullptr)
        return nullptr;
    // When another thread stored its digest first, the exchange fails and loads that pointer into
    // md. The loser can then free its own fetch and return the winner's. Release on the store and
    // acquire on the loads make the digest's contents visible along with its address.
    if (digests[index].compare_exchange_strong(md, fetched, std::memory_order_acq_rel))
        return fetched;
    lib->EVP_MD_free(fetched);
    return md;
}

// Operations live in the malloc family, so that an exhausted allocator answers CKR_HOST_MEMORY; the
// token's delete comes back here through the virtual destructor.
class MallocOperation : public Operation {
  public:
    // Because this is noexcept, a null from malloc makes the new expression yield null without
    // running the constructor. Declaring it in the class also hides the ordinary throwing form, so
    // these operations can only be made with std::nothrow.
    static void *operator new(size_t size, const std::nothrow_t &) noexcept { return malloc(size); }
    static void operator delete(void *block) noexcept { free(block); }
};

// CKM_ECDSA on a hash given whole, and CKM_ECDSA_SHA* hashing the data first, single- or multi-part:
// libcrypto signs the hash, and the signature travels as r||s, each the order's length.
class EcdsaOperation final : public MallocOperation {
  public:
    // The operation holds its own reference to the key, taken here and dropped in the destructor,
    // so key_->pkey stays usable between calls. Nothing here can fail; the libcrypto contexts are
    // made in start().
    EcdsaOperation(Key *key, bool signing, const EVP_MD *md, CK_ULONG half)
        : key_(key_ref(key)), signing_(signing), md_(md), half_(half) {}
    // Has to cope with an operation whose start() stopped halfway, hence the null checks. The
    // contexts go before the reference to the key they were made from.
    ~EcdsaOperation() override {
        if (md_ctx_ != nullptr)
            lib->EVP_MD_CTX_free(md_ctx_);
        if (pkey_ctx_ != nullptr)
            lib->EVP_PKEY_CTX_free(pkey_ctx_);
        key_unref(key_);
    }
    // A copy would free the same contexts and drop the same key reference twice.
    EcdsaOperation(const EcdsaOperation &) = delete;
    EcdsaOperation &operator=(const EcdsaOperation &) = delete;

    // The second half of construction, kept apart because it returns an error code. It must
    // succeed before any run_ method is called, and start_operation sees to that. On failure it
    // leaves what it made to the destructor.
    CK_RV start() {
        pkey_ctx_ = lib->EVP_PKEY_CTX_new_from_pkey(context, key_->pkey, nullptr);
        if (pkey_ctx_ == nullptr)
            return CKR_HOST_MEMORY;
        if ((signing_ ? lib->EVP_PKEY_sign_init(pkey_ctx_) : lib->EVP_PKEY_verify_init(pkey_ctx_)) != 1)
            return failed();
        if (md_ == nullptr)
            return CKR_OK;
        md_ctx_ = lib->EVP_MD_CTX_new();
        if (md_ctx_ == nullptr)
            return CKR_HOST_MEMORY;
        return lib->EVP_DigestInit_ex2(md_ctx_, md_, nullptr) == 1 ? CKR_OK : failed();
    }

    CK_RV run_once(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) override {
        if (!signing_)
            return CKR_FUNCTION_NOT_SUPPORTED;
        // A null out asks for the length and returns CKR_OK here before any data is hashed, so the
        // same operation can be called again with a buffer. A buffer that is too small leaves the
        // hash untouched in the same way.
        if (CK_RV rv = room(out, out_len); rv != CKR_OK || out == nullptr)
            return rv;
        if (md_ == nullptr)
            return sign_hash(in, in_len, out, out_len);
        if (CK_RV rv = run_update(in, in_len, nullptr, nullptr); rv != CKR_OK)
            return rv;
        // run_final checks the buffer a second time. That passes because room has set *out_len to
        // the needed length, which the buffer was just found to hold.
        return run_final(out, out_len);
    }

    // Serves signing and verifying alike. Plain CKM_ECDSA has no digest and takes its hash in one
    // piece, so it has no multi-part form.
    CK_RV run_update(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *, CK_ULONG_PTR) override {
        if (md_ == nullptr)
            return CKR_FUNCTION_NOT_SUPPORTED;
        // An empty part is accepted without calling libcrypto, so in may be null when in_len is 0.
        if (in_len > 0 && lib->EVP_DigestUpdate(md_ctx_, in, in_len) != 1)
            return failed();
        return CKR_OK;
    }

    CK_RV run_final(CK_BYTE *out, CK_ULONG_PTR out_len) override {
        if (md_ == nullptr || !signing_)
            return CKR_FUNCTION_NOT_SUPPORTED;
        // This has to come before EVP_DigestFinal_ex, which ends the hash. In the other order a
        // length query would use up the data and the real call after it could not sign.
        if (CK_RV rv = room(out, out_len); rv != CKR_OK || out == nullptr)
            return rv;
        CK_BYTE hash[EVP_MAX_MD_SIZE];
        unsigned hash_len = 0;
        if (lib->EVP_DigestFinal_ex(md_ctx_, hash, &hash_len) != 1)
            return failed();
        return sign_hash(hash, hash_len, out, out_len);
    }

    CK_RV run_verify_once(const CK_BYTE *data, CK_ULONG data_len, const CK_BYTE *sig,
                          CK_ULONG sig_len) override {
        if (signing_)
            return CKR_FUNCTION_NOT_SUPPORTED;
        // Without a digest the data is taken as the hash itself. Otherwise it is hashed and goes
        // through the multi-part path, so both ways share one final step.
        if (md_ == nullptr)
            return verify_hash(data, data_len, sig, sig_len);
        if (CK_RV rv = run_update(data, data_len, nullptr, nullptr); rv != CKR_OK)
            return rv;
        return run_verify_final(sig, sig_len);
    }

    CK_RV run_verify_final(const CK_BYTE *sig, CK_ULONG sig_len) override {
        if (md_ == nullptr || signing_)
            return CKR_FUNCTION_NOT_SUPPORTED;
        // Checked before the digest is finished, so a signature of the wrong length is refused
        // without ending the hash. verify_hash repeats the test for the path that comes directly
        // from run_verify_once.
        if (sig_len != 2 * half_)
            return CKR_SIGNATURE_LEN_RANGE;
        CK_BYTE hash[EVP_MAX_MD_SIZE];
        unsigned hash_len = 0;
        if (lib->EVP_DigestFinal_ex(md_ctx_, hash, &hash_len) != 1)
            return failed();
        return verify_hash(hash, hash_len, sig, sig_len);
    }

  private:
    static CK_RV failed() { return CKR_FUNCTION_FAILED; }

    // The output-buffer rule; CKR_OK with out set means go on and sign.
    CK_RV room(const CK_BYTE *out, CK_ULONG_PTR out_len) const {
        const CK_ULONG needed = 2 * half_;
        // The caller's length has to be read before it is overwritten with the needed one. For
        // P-256 needed is 64: a buffer of 63 gets CKR_BUFFER_TOO_SMALL and *out_len 64, while a
        // null out gets CKR_OK and 64.
        const bool small = out != nullptr && *out_len < needed;
        *out_len = needed;
        return small ? CKR_BUFFER_TOO_SMALL : CKR_OK;
    }

    CK_RV sign_hash(const CK_BYTE *hash, size_t hash_len, CK_BYTE *out, CK_ULONG_PTR out_len) {
        // Stands in for an empty hash, so that libcrypto gets a valid pointer with length 0 even
        // when the caller passed null.
        static const CK_BYTE nothing = 0;
        CK_BYTE der[DER_SIGNATURE_MAX];
        size_t der_len = sizeof der;
        if (lib->EVP_PKEY_sign(pkey_ctx_, der, &der_len, hash_len > 0 ? hash : &nothing, hash_len) != 1)
            return failed();
        // d2i_ECDSA_SIG advances the pointer it is given, so it gets a copy and der itself stays
        // put.
        const unsigned char *cursor = der;
        ECDSA_SIG *sig = lib->d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der_len));
        if (sig == nullptr)
            return CKR_HOST_MEMORY;
        const int half = static_cast<int>(half_);
        // DER drops leading zeros from r and s, but the token's form has fixed halves, so each is
        // padded to half bytes. With P-521 r fills bytes 0 to 65 and s bytes 66 to 131. The two
        // numbers belong to sig and are freed with it.
        const bool written = lib->BN_bn2binpad(lib->ECDSA_SIG_get0_r(sig), out, half) == half &&
                             lib->BN_bn2binpad(lib->ECDSA_SIG_get0_s(sig), out + half, half) == half;
        lib->ECDSA_SIG_free(sig);
        if (!written)
            return failed();
        *out_len = 2 * half_;
        return CKR_OK;
    }

    CK_RV verify_hash(const CK_BYTE *hash, size_t hash_len, const CK_BYTE *sig, CK_ULONG sig_len) {
        static const CK_BYTE nothing = 0;
        if (sig_len != 2 * half_)
            return CKR_SIGNATURE_LEN_RANGE;
        // The reverse of sign_hash: the fixed halves become two numbers, and these become the DER
        // signature that EVP_PKEY_verify expects.
        ECDSA_SIG *parsed = lib->ECDSA_SIG_new();
        BIGNUM *r = lib->BN_bin2bn(sig, static_cast<int>(half_), nullptr);
        BIGNUM *s = lib->BN_bin2bn(sig + half_, static_cast<int>(half_), nullptr);
        // Until ECDSA_SIG_set0 is called the three objects are owned separately, so each is freed
        // on its own. libcrypto's free functions accept null, which covers whichever of them
        // failed.
        if (parsed == nullptr || r == nullptr || s == nullptr) {
            lib->ECDSA_SIG_free(parsed);
            lib->BN_free(r);
            lib->BN_free(s);
            return CKR_HOST_MEMORY;
        }
        // From here r and s belong to parsed, and freeing it frees them too. Freeing them
        // separately after this point would be a double free.
        lib->ECDSA_SIG_set0(parsed, r, s);
        CK_BYTE der[DER_SIGNATURE_MAX];
        unsigned char *cursor = der;
        // Encoding moves cursor past the bytes written. The verification below therefore starts
        // from der and takes its length from the return value.
        const int der_len = lib->i2d_ECDSA_SIG(parsed, &cursor);
        lib->ECDSA_SIG_free(parsed);
        if (der_len <= 0)
            return failed();
        const int verified = lib->EVP_PKEY_verify(pkey_ctx_, der, static_cast<size_t>(der_len),
                                                  hash_len > 0 ? hash : &nothing, hash_len);
        // Both a mismatch (0) and an error from libcrypto (negative) are answered as an invalid
        // signature; only 1 is success.
        return verified == 1 ? CKR_OK : CKR_SIGNATURE_INVALID;
    }

    Key *key_;
    const bool signing_;
    const EVP_MD *md_; // null for CKM_ECDSA
    const CK_ULONG half_;
    EVP_PKEY_CTX *pkey_ctx_ = nullptr;
    EVP_MD_CTX *md_ctx_ = nullptr;
};

// CKM_EDDSA: pure Ed25519, which reads the message twice and so signs it whole; no multi-part form.
class EddsaOperation final : public MallocOperation {
  public:
    // Takes a reference to the key as EcdsaOperation does, and likewise leaves everything that can
    // fail to start().
    EddsaOperation(Key *key, bool signing) : key_(key_ref(key)), signing_(signing) {}
    ~EddsaOperation() override {
        if (ctx_ != nullptr)
            lib->EVP_MD_CTX_free(ctx_);
        key_unref(key_);
    }
    EddsaOperation(const EddsaOperation &) = delete;
    EddsaOperation &operator=(const EddsaOperation &) = delete;

    CK_RV start() {
        ctx_ = lib->EVP_MD_CTX_new();
        if (ctx_ == nullptr)
            return CKR_HOST_MEMORY;
        // The digest name is null because Ed25519 fixes its own hash. Signing or verifying is
        // decided here for the life of the context, and the run methods refuse the other
        // direction.
        const int ready =
            signing_
                ? lib->EVP_DigestSignInit_ex(ctx_, nullptr, nullptr, context, nullptr, key_->pkey, nullptr)
                : lib->EVP_DigestVerifyInit_ex(ctx_, nullptr, nullptr, context, nullptr, key_->pkey, nullptr);
        if (ready != 1) {
            return CKR_FUNCTION_FAILED;
        }
        return CKR_OK;
    }

    CK_RV run_once(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) override {
        static const CK_BYTE nothing = 0;
        if (!signing_)
            return CKR_FUNCTION_NOT_SUPPORTED;
        // The length test comes before *out_len is overwritten. Both a query and a short buffer
        // return without signing, so the call can be repeated.
        const bool small = out != nullptr && *out_len < ED25519_SIGNATURE;
        *out_len = ED25519_SIGNATURE;
        if (out == nullptr || small)
            return small ? CKR_BUFFER_TOO_SMALL : CKR_OK;
        size_t sig_len = ED25519_SIGNATURE;
        if (lib->EVP_DigestSign(ctx_, out, &sig_len, in_len > 0 ? in : &nothing, in_len) != 1) {
            return CKR_FUNCTION_FAILED;
        }
        return CKR_OK;
    }

    // Refused rather than buffered: a caller has to pass the whole message to run_once or
    // run_verify_once.
    CK_RV run_update(const CK_BYTE *, CK_ULONG, CK_BYTE *, CK_ULONG_PTR) override {
        return CKR_FUNCTION_NOT_SUPPORTED;
    }
    CK_RV run_final(CK_BYTE *, CK_ULONG_PTR) override { return CKR_FUNCTION_NOT_SUPPORTED; }

    CK_RV run_verify_once(const CK_BYTE *data, CK_ULONG data_len, const CK_BYTE *sig,
                          CK_ULONG sig_len) override {
        static const CK_BYTE nothing = 0;
        if (signing_)
            return CKR_FUNCTION_NOT_SUPPORTED;
        if (sig_len != ED25519_SIGNATURE)
            return CKR_SIGNATURE_LEN_RANGE;
        const int verified =
            lib->EVP_DigestVerify(ctx_, sig, sig_len, data_len > 0 ? data : &nothing, data_len);
        return verified == 1 ? CKR_OK : CKR_SIGNATURE_INVALID;
    }

  private:
    Key *key_;
    const bool signing_;
    EVP_MD_CTX *ctx_ = nullptr;
};

// CKM_EDDSA's parameter: absent, or CK_EDDSA_PARAMS for pure Ed25519 (no prehash, no context).
bool eddsa_params_pure(const CK_MECHANISM *mechanism) {
    // A length of zero counts as absent, whatever pParameter holds. Any other length has to be
    // exactly that of the structure before the pointer is read as one.
    if (mechanism->ulParameterLen == 0)
        return true;
    if (mechanism->pParameter == nullptr || mechanism->ulParameterLen != sizeof(CK_EDDSA_PARAMS))
        return false;
    const auto *params = static_cast<const CK_EDDSA_PARAMS *>(mechanism->pParameter);
    return params->phFlag == CK_FALSE && params->ulContextDataLen == 0;
}

// Takes ownership of made, which is null when its allocation failed. If start() fails, the delete
// releases whatever had been set up, including the key reference. *operation is written only on
// success, so the caller never gets a half-started one.
template <typename T> CK_RV start_operation(T *made, Operation **operation) {
    if (made == nullptr)
        return CKR_HOST_MEMORY;
    if (CK_RV rv = made->start(); rv != CKR_OK) {
        delete made;
        return rv;
    }
    *operation = made;
    return CKR_OK;
}

} // namespace

// Each slot is swapped to null before its digest is freed, so a second call finds nothing to free
// and a later cached_digest fetches anew. It needs lib still loaded, and no thread may be between
// getting a cached digest and starting its operation with it.
void ec_unload(void) {
    for (std::atomic<EVP_MD *> &digest : digests) {
        if (EVP_MD *md = digest.exchange(nullptr, std::memory_order_acq_rel); md != nullptr)
            lib->EVP_MD_free(md);
    }
}

CK_RV ec_material(EVP_PKEY *pkey, CK_OBJECT_CLASS object_class, CK_ATTRIBUTE **material) {
    // A key from elsewhere has no template to quote, so CKA_EC_PARAMS becomes the curve's own
    // identifier. The null generated argument leaves out CKA_LOCAL and the mechanism.
    const Curve *curve = nullptr;
    if (CK_RV rv = curve_of_pkey(pkey, &curve); rv != CKR_OK)
        return rv;
    return material_of(pkey, *curve, object_class, curve->oid, curve->oid_len, nullptr, material);
}

CK_RV ec_key_from_object(const CK_ATTRIBUTE *attrs, CK_OBJECT_CLASS object_class, CK_KEY_TYPE key_type,
                         Key **key) {
    if (!start())
        return CKR_GENERAL_ERROR;
    CK_ULONG params_len = 0;
    const auto *params =
        static_cast<const CK_BYTE *>(vantor_attrs_find_value(attrs, CKA_EC_PARAMS, &params_len));
    if (params == nullptr)
        return CKR_KEY_TYPE_INCONSISTENT;
    CK_RV rv = CKR_OK;
    const Curve *curve = curve_of_params(params, params_len, &rv);
    if (curve == nullptr)
        return rv;
    // The type the object states has to agree with the one its parameters imply. An object that
    // says CKK_EC but names Ed25519 is refused here, before its value is read under the wrong
    // rules.
    if (curve->key_type != key_type || (object_class != CKO_PRIVATE_KEY && object_class != CKO_PUBLIC_KEY))
        return CKR_KEY_TYPE_INCONSISTENT;
    const CK_ATTRIBUTE_TYPE material = object_class == CKO_PRIVATE_KEY ? CKA_VALUE : CKA_EC_POINT;
    CK_ULONG len = 0;
    const auto *value = static_cast<const CK_BYTE *>(vantor_attrs_find_value(attrs, material, &len));
    if (value == nullptr)
        return CKR_KEY_TYPE_INCONSISTENT;
    // Allocated before the libcrypto key is built. Once pkey exists nothing further can fail, so
    // no error path has to free it.
    auto *made = static_cast<Key *>(malloc(sizeof(Key)));
    if (made == nullptr)
        return CKR_HOST_MEMORY;
    EVP_PKEY *pkey = nullptr;
    if (object_class == CKO_PRIVATE_KEY) {
        rv = private_pkey(*curve, value, len, &pkey);
    } else {
        const CK_BYTE *point = nullptr;
        CK_ULONG point_len = 0;
        // point is set only when point_of returns true, and it points into the attribute's value.
        // A point of the wrong shape never reaches libcrypto.
        rv = point_of(*curve, value, len, &point, &point_len) ? public_pkey(*curve, point, point_len, &pkey)
                                                              : CKR_ATTRIBUTE_VALUE_INVALID;
    }
    if (rv != CKR_OK) {
        free(made);
        return rv;
    }
    // The block is raw memory from malloc, so the Key is constructed in place. It takes over pkey.
    new (made) Key{{1}, object_class, key_type, curve->bits, pkey, nullptr, 0};
    *key = made;
    return CKR_OK;
}

CK_RV make_ec_operation(const CK_MECHANISM *mechanism, Method method, Key *key, Operation **operation) {
    if (method != Method::sign && method != Method::verify)
        return CKR_MECHANISM_INVALID;
    // An index into DIGEST_NAMES; -1 means that the mechanism hashes nothing itself, which holds
    // for CKM_ECDSA and CKM_EDDSA.
    int digest = -1;
    switch (mechanism->mechanism) {
    case CKM_ECDSA:
    case CKM_EDDSA:
        break;
    case CKM_ECDSA_SHA1:
        digest = 0;
        break;
    case CKM_ECDSA_SHA224:
        digest = 1;
        break;
    case CKM_ECDSA_SHA256:
        digest = 2;
        break;
    case CKM_ECDSA_SHA384:
        digest = 3;
        break;
    case CKM_ECDSA_SHA512:
        digest = 4;
        break;
    default:
        return CKR_MECHANISM_INVALID;
    }
    const bool eddsa = mechanism->mechanism == CKM_EDDSA;
    // Only CKM_EDDSA may carry a parameter. The ECDSA mechanisms require a length of zero.
    if (eddsa ? !eddsa_params_pure(mechanism) : mechanism->ulParameterLen != 0)
        return CKR_MECHANISM_PARAM_INVALID;
    const bool signing = method == Method::sign;
    // Signing needs the private object and verifying the public one. Checking the class here gives
    // the caller a key error now, not a failure inside libcrypto later.
    if (key == nullptr || key->pkey == nullptr || key->key_type != (eddsa ? CKK_EC_EDWARDS : CKK_EC) ||
        key->object_class != (signing ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY))
        return CKR_KEY_TYPE_INCONSISTENT;
    const Curve *curve = curve_of_key(key);
    if (curve == nullptr)
        return CKR_KEY_TYPE_INCONSISTENT;
    if (eddsa)
        return start_operation(new (std::nothrow) EddsaOperation(key, signing), operation);
    const EVP_MD *md = nullptr;
    // The assignment inside the condition runs only for a hashing mechanism. For plain CKM_ECDSA
    // md stays null, which EcdsaOperation reads as "the input is already the hash".
    if (digest >= 0 && (md = cached_digest(static_cast<size_t>(digest))) == nullptr)
        return CKR_HOST_MEMORY;
    // The curve's byte length becomes half the signature: 32 for P-256 makes signatures of 64
    // bytes, 66 for P-521 makes 132.
    return start_operation(new (std::nothrow) EcdsaOperation(key, signing, md, curve->bytes), operation);
}

CK_RV ecdh_derive(const Key *key, const CK_ECDH1_DERIVE_PARAMS *params, CK_BYTE **secret,
                  CK_ULONG *secret_len) {
    if (params == nullptr)
        return CKR_MECHANISM_PARAM_INVALID;
    if (!start())
        return CKR_GENERAL_ERROR;
    ErrorMark mark;
    if (key == nullptr || key->pkey == nullptr || key->key_type != CKK_EC ||
        key->object_class != CKO_PRIVATE_KEY)
        return CKR_KEY_TYPE_INCONSISTENT;
    const Curve *curve = curve_of_key(key);
    if (curve == nullptr)
        return CKR_KEY_TYPE_INCONSISTENT;
    // Stays null for CKD_NULL, and every later step reads null as "no KDF": the secret is then the
    // bare ECDH result, one coordinate long, such as 32 bytes for P-256.
    const char *kdf_digest = nullptr;
    switch (params->kdf) {
    case CKD_NULL:
        break;
    case CKD_SHA1_KDF:
        kdf_digest = "SHA1";
        break;
    case CKD_SHA224_KDF:
        kdf_digest = "SHA224";
        break;
    case CKD_SHA256_KDF:
        kdf_digest = "SHA256";
        break;
    case CKD_SHA384_KDF:
        kdf_digest = "SHA384";
        break;
    case CKD_SHA512_KDF:
        kdf_digest = "SHA512";
        break;
    default:
        return CKR_MECHANISM_PARAM_INVALID;
    }
    // CKD_NULL takes no shared data; a KDF's shared data, when given, has its bytes.
    if ((kdf_digest == nullptr && params->ulSharedDataLen != 0) ||
        (params->ulSharedDataLen != 0 && params->pSharedData == nullptr))
        return CKR_MECHANISM_PARAM_INVALID;
    const CK_BYTE *point = nullptr;
    CK_ULONG point_len = 0;
    // Accepts the peer's point wrapped or bare, as for CKA_EC_POINT. The curve is that of the
    // private key, so a point sized for another curve is refused.
    if (!point_of(*curve, params->pPublicData, params->ulPublicDataLen, &point, &point_len))
        return CKR_MECHANISM_PARAM_INVALID;
    EVP_PKEY *peer = nullptr;
    // The point came in through the mechanism's parameter and not an attribute, so the error about
    // a bad value is renamed. Running out of memory keeps its own code.
    if (CK_RV rv = public_pkey(*curve, point, point_len, &peer); rv != CKR_OK)
        return rv == CKR_ATTRIBUTE_VALUE_INVALID ? CKR_MECHANISM_PARAM_INVALID : rv;
    EVP_PKEY_CTX *ctx = lib->EVP_PKEY_CTX_new_from_pkey(context, key->pkey, nullptr);
    if (ctx == nullptr) {
        lib->EVP_PKEY_free(peer);
        return CKR_HOST_MEMORY;
    }
    bool ready = lib->EVP_PKEY_derive_init(ctx) == 1;
    if (ready && kdf_digest != nullptr) {
        static const CK_BYTE nothing = 0;
        // libcrypto reads this through the parameter list, so it has to live until the list has
        // been applied.
        size_t length = ECDH_KDF_LENGTH;
        OSSL_PARAM kdf[] = {
            lib->OSSL_PARAM_construct_utf8_string(OSSL_EXCHANGE_PARAM_KDF_TYPE,
                                                  const_cast<char *>(OSSL_KDF_NAME_X963KDF), 0),
            lib->OSSL_PARAM_construct_utf8_string(OSSL_EXCHANGE_PARAM_KDF_DIGEST,
                                                  const_cast<char *>(kdf_digest), 0),
            lib->OSSL_PARAM_construct_size_t(OSSL_EXCHANGE_PARAM_KDF_OUTLEN, &length),
            lib->OSSL_PARAM_construct_octet_string(
                OSSL_EXCHANGE_PARAM_KDF_UKM,
                const_cast<CK_BYTE *>(params->ulSharedDataLen != 0 ? params->pSharedData : &nothing),
                params->ulSharedDataLen),
            lib->OSSL_PARAM_construct_end(),
        };
        ready = lib->EVP_PKEY_CTX_set_params(ctx, kdf) == 1;
    }
    // ready carries the first failure through the remaining steps: each && skips its call once
    // something has gone wrong, and the contexts are released in one place below.
    ready = ready && lib->EVP_PKEY_derive_set_peer(ctx, peer) == 1;
    size_t len = 0;
    // With a null buffer the call only reports the length, which is then used for the allocation.
    ready = ready && lib->EVP_PKEY_derive(ctx, nullptr, &len) == 1 && len > 0;
    CK_BYTE *out = ready ? static_cast<CK_BYTE *>(malloc(len)) : nullptr;
    CK_RV rv = CKR_OK;
    // The order of these tests matters: out is also null when ready is false, so testing it first
    // would report a refused parameter as exhausted memory.
    if (!ready) {
        rv = CKR_MECHANISM_PARAM_INVALID;
    } else if (out == nullptr) {
        rv = CKR_HOST_MEMORY;
    } else if (lib->EVP_PKEY_derive(ctx, out, &len) != 1) {
        lib->OPENSSL_cleanse(out, len);
        free(out);
        out = nullptr;
        rv = CKR_FUNCTION_FAILED;
    }
    // Both objects are released on success and on failure alike, which is why the branches above
    // set rv instead of returning.
    lib->EVP_PKEY_CTX_free(ctx);
    lib->EVP_PKEY_free(peer);
    if (rv != CKR_OK)
        return rv;
    *secret = out;
    *secret_len = len;
    // The secret is a malloc block that now belongs to the caller. On every failure *secret and
    // *secret_len are left as they were.
    return CKR_OK;
}

CK_RV generate_ec_key_pair(const CK_MECHANISM *mechanism, const CK_ATTRIBUTE *public_templ, CK_ULONG n_public,
                           CK_ATTRIBUTE **public_material, CK_ATTRIBUTE **private_material) {
    const CK_MECHANISM_TYPE type = mechanism->mechanism;
    if (type != CKM_EC_KEY_PAIR_GEN && type != CKM_EC_EDWARDS_KEY_PAIR_GEN)
        return CKR_MECHANISM_INVALID;
    if (mechanism->ulParameterLen != 0)
        return CKR_MECHANISM_PARAM_INVALID;
    if (!start())
        return CKR_GENERAL_ERROR;
    // Only the public template is searched for the curve. The private half takes the same
    // parameters further down.
    const CK_ATTRIBUTE *params = vantor_attrs_findn(public_templ, n_public, CKA_EC_PARAMS);
    if (params == nullptr)
        return CKR_TEMPLATE_INCOMPLETE;
    // A length of -1 is how this interface marks a value as unavailable, so it must not be used as
    // a size. The null test also keeps curve_of_params from comparing through a null pointer.
    if (params->pValue == nullptr || params->ulValueLen == 0 ||
        params->ulValueLen == static_cast<CK_ULONG>(-1))
        return CKR_ATTRIBUTE_VALUE_INVALID;
    const auto *params_bytes = static_cast<const CK_BYTE *>(params->pValue);
    CK_RV rv = CKR_OK;
    const Curve *curve = curve_of_params(params_bytes, params->ulValueLen, &rv);
    if (curve == nullptr)
        return rv;
    // Each mechanism makes keys of its own kind only.
    if (curve->key_type != (type == CKM_EC_KEY_PAIR_GEN ? CKK_EC : CKK_EC_EDWARDS))
        return CKR_CURVE_NOT_SUPPORTED;
    const bool edwards = curve->key_type == CKK_EC_EDWARDS;
    EVP_PKEY_CTX *ctx = lib->EVP_PKEY_CTX_new_from_name(context, edwards ? "ED25519" : "EC", nullptr);
    if (ctx == nullptr)
        return CKR_HOST_MEMORY;
    EVP_PKEY *pkey = nullptr;
    // The steps have to run in this order, since the context takes a group only after keygen_init.
    // Ed25519 is a single curve and skips the group.
    const bool made = lib->EVP_PKEY_keygen_init(ctx) == 1 &&
                      (edwards || lib->EVP_PKEY_CTX_set_group_name(ctx, curve->name) == 1) &&
                      lib->EVP_PKEY_generate(ctx, &pkey) == 1;
    lib->EVP_PKEY_CTX_free(ctx);
    if (!made) {
        return CKR_FUNCTION_FAILED;
    }
    // Both halves keep CKA_EC_PARAMS as the template gave it.
    CK_ATTRIBUTE *public_made = nullptr;
    CK_ATTRIBUTE *private_made = nullptr;
    // type is passed so that both halves also record CKA_LOCAL and the mechanism. If the template
    // named Ed25519 by its curve name, that form is stored and not the identifier.
    rv = material_of(pkey, *curve, CKO_PUBLIC_KEY, params_bytes, params->ulValueLen, &type, &public_made);
    if (rv == CKR_OK)
        rv = material_of(pkey, *curve, CKO_PRIVATE_KEY, params_bytes, params->ulValueLen, &type,
                         &private_made);
    // The attributes now carry the key, so the libcrypto object is no longer needed on either
    // path.
    lib->EVP_PKEY_free(pkey);
    // material_of writes its result only on success, so at this point only the public list can
    // exist. The caller gets both halves or neither.
    if (rv != CKR_OK) {
        vantor_attrs_free(public_made);
        return rv;
    }
    *public_material = public_made;
    *private_material = private_made;
    return CKR_OK;
}

} // namespace vantor_mock::crypto
