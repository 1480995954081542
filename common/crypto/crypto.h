// SPDX-License-Identifier: MIT
// Real cryptography for tokens of one's own: the mechanisms they serve, keys built from objects'
// attributes, running operations and key generation, all computed by libcrypto (libcrypto.h). This
// layer keeps no module state and takes no lock: the token calls it with the module lock let go,
// on keys that the objects keep alive.
#ifndef VANTOR_MOCK_CRYPTO_H
#define VANTOR_MOCK_CRYPTO_H

#include "vantor-mock/pkcs11.h"

#include <atomic>
#include <stddef.h>

typedef struct evp_pkey_st EVP_PKEY;

namespace vantor_mock::crypto {

// What a token of one's own says of a mechanism in C_GetMechanismList and C_GetMechanismInfo.
// Key sizes follow the standard's unit for each: bits for RSA, EC and generic secrets, bytes for
// AES, DES and HMAC keys.
struct Mechanism {
    CK_MECHANISM_TYPE type;
    CK_ULONG min_key_size;
    CK_ULONG max_key_size;
    CK_FLAGS flags;
};

// The mechanisms of every token of one's own, in list order (mechanisms.cpp).
extern const Mechanism mechanisms[];
extern const size_t n_mechanisms;
// The row of type, or null when tokens of one's own do not serve it.
const Mechanism *find_mechanism(CK_MECHANISM_TYPE type);

// The kinds of work an operation does; a mechanism's row says which it allows.
enum class Method { digest, sign, verify, sign_recover, verify_recover, encrypt, decrypt };

// A key as libcrypto uses it, built once from an object's attributes and kept with the object; an
// operation holds a reference of its own, so that the object may go while the operation runs.
struct Key {
    std::atomic<unsigned> references;
    CK_OBJECT_CLASS object_class; // CKO_PRIVATE_KEY, CKO_PUBLIC_KEY or CKO_SECRET_KEY
    CK_KEY_TYPE key_type;
    CK_ULONG bits;   // RSA modulus, EC field, secret length in bits
    EVP_PKEY *pkey;  // asymmetric keys; null for secrets
    CK_BYTE *secret; // secret keys' value; null for asymmetric ones
    CK_ULONG n_secret;
};

// Builds the key of an object from its attributes (the conventions below): CKR_OK and *key with one
// reference; CKR_KEY_TYPE_INCONSISTENT for an object that is no key or lacks its key's attributes;
// CKR_ATTRIBUTE_VALUE_INVALID for attributes libcrypto refuses; CKR_HOST_MEMORY.
CK_RV key_from_object(const CK_ATTRIBUTE *attrs, Key **key);
Key *key_ref(Key *key);
// Drops a reference; the last frees the key, its secret wiped.
void key_unref(Key *key);

// One running operation of a session: made by make_operation, fed and finished by the token, freed
// with delete once it has ended. The calls follow the standard's output-buffer rule: out null is a
// length query, too small an out CKR_BUFFER_TOO_SMALL, and either leaves the operation as it was,
// with *out_len the length needed (an upper bound where the exact length shows only once done). The
// token decides from the answer whether the operation has ended.
class Operation {
  public:
    virtual ~Operation() = default;
    // Single-part: the whole input at once (C_Digest, C_Sign, C_Encrypt, C_SignRecover,
    // C_VerifyRecover with the signature as input, ...).
    CK_RV once(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len);
    // Multi-part: a part (out stays untouched and may be null for digests, signatures and
    // verifications), then the end. CKR_FUNCTION_NOT_SUPPORTED where the mechanism has no
    // multi-part form (CKM_RSA_PKCS, CKM_ECDSA, CKM_EDDSA).
    CK_RV update(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len);
    CK_RV final(CK_BYTE *out, CK_ULONG_PTR out_len);
    // Verification: CKR_OK, CKR_SIGNATURE_INVALID or CKR_SIGNATURE_LEN_RANGE.
    CK_RV verify_once(const CK_BYTE *data, CK_ULONG data_len, const CK_BYTE *sig, CK_ULONG sig_len);
    CK_RV verify_final(const CK_BYTE *sig, CK_ULONG sig_len);
    // A digest's state for C_GetOperationState/C_SetOperationState; CKR_STATE_UNSAVEABLE elsewhere.
    CK_RV save_state(CK_BYTE *out, CK_ULONG_PTR out_len);

  protected:
    // What each family computes; the calls above run these with the calling thread's libcrypto
    // error queue kept as they found it.
    virtual CK_RV run_once(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) = 0;
    virtual CK_RV run_update(const CK_BYTE *in, CK_ULONG in_len, CK_BYTE *out, CK_ULONG_PTR out_len) = 0;
    virtual CK_RV run_final(CK_BYTE *out, CK_ULONG_PTR out_len) = 0;
    virtual CK_RV run_verify_once(const CK_BYTE *data, CK_ULONG data_len, const CK_BYTE *sig,
                                  CK_ULONG sig_len);
    virtual CK_RV run_verify_final(const CK_BYTE *sig, CK_ULONG sig_len);
    virtual CK_RV run_save_state(CK_BYTE *out, CK_ULONG_PTR out_len);
};

// Makes the operation of mechanism for method with key (null for digests): CKR_OK and *operation;
// CKR_MECHANISM_INVALID for a mechanism without that method; CKR_MECHANISM_PARAM_INVALID for a bad
// parameter; CKR_KEY_TYPE_INCONSISTENT when the key does not suit the mechanism; CKR_KEY_SIZE_RANGE;
// CKR_HOST_MEMORY. The operation takes a reference on the key. The usage attributes (CKA_SIGN, ...)
// are the token's to check before.
CK_RV make_operation(const CK_MECHANISM *mechanism, Method method, Key *key, Operation **operation);
// A digest operation rebuilt from saved state (C_SetOperationState).
CK_RV restore_digest(const CK_BYTE *state, CK_ULONG state_len, Operation **operation);

// Key generation: the attributes that the mechanism computes, as a vantor_attrs array the token
// merges with the template and its defaults. Generated keys carry CKA_KEY_TYPE, CKA_LOCAL true,
// CKA_KEY_GEN_MECHANISM, and their material (conventions below). The template is read for what the
// mechanism needs (CKA_VALUE_LEN, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_EC_PARAMS):
// CKR_TEMPLATE_INCOMPLETE when missing, CKR_ATTRIBUTE_VALUE_INVALID or CKR_KEY_SIZE_RANGE when off.
CK_RV generate_key(const CK_MECHANISM *mechanism, const CK_ATTRIBUTE *templ, CK_ULONG count,
                   CK_ATTRIBUTE **material);
CK_RV generate_key_pair(const CK_MECHANISM *mechanism, const CK_ATTRIBUTE *public_templ, CK_ULONG n_public,
                        const CK_ATTRIBUTE *private_templ, CK_ULONG n_private, CK_ATTRIBUTE **public_material,
                        CK_ATTRIBUTE **private_material);

// A private key as PKCS#8 DER (what wrapping a private key wraps), malloc'd; and back, the key's
// material attributes for the class and key type the DER holds.
CK_RV private_key_to_pkcs8(const Key *key, CK_BYTE **der, CK_ULONG *der_len);
CK_RV private_key_from_pkcs8(const CK_BYTE *der, CK_ULONG der_len, CK_ATTRIBUTE **material);

// CKM_ECDH1_DERIVE: the shared secret of private key and the peer's public point in params, through
// the parameter's KDF, malloc'd.
CK_RV ecdh_derive(const Key *key, const CK_ECDH1_DERIVE_PARAMS *params, CK_BYTE **secret,
                  CK_ULONG *secret_len);

// The material attributes of a key or certificate in a PEM or DER file's bytes (the token file's
// `from = file:`): a private key's for CKO_PRIVATE_KEY, its public half's for CKO_PUBLIC_KEY, an X.509
// certificate's (CKA_CERTIFICATE_TYPE, CKA_VALUE, CKA_SUBJECT, CKA_ISSUER, CKA_SERIAL_NUMBER) for
// CKO_CERTIFICATE. CKR_ATTRIBUTE_VALUE_INVALID for bytes that hold none of these.
CK_RV material_from_encoded(CK_OBJECT_CLASS object_class, const CK_BYTE *bytes, CK_ULONG len,
                            CK_ATTRIBUTE **material);

// Frees a material array after wiping its values, as the material of private and secret keys is
// freed (vantor_attrs_free alone does not wipe). Null is nothing.
void free_material(CK_ATTRIBUTE *material);

// Conventions of the material attributes, as the standard gives them:
// - RSA (CKK_RSA): CKA_MODULUS, CKA_PUBLIC_EXPONENT; private keys also CKA_PRIVATE_EXPONENT and, when
//   known, CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT; big-endian
//   unsigned integers without leading zeros.
// - EC (CKK_EC): CKA_EC_PARAMS the DER of the curve's OID (P-256, P-384, P-521); public keys
//   CKA_EC_POINT, the DER OCTET STRING around the uncompressed point; private keys CKA_VALUE, the
//   scalar big-endian.
// - Edwards (CKK_EC_EDWARDS): CKA_EC_PARAMS the DER of the OID 1.3.101.112 (the PrintableString
//   "edwards25519" accepted too); CKA_EC_POINT the DER OCTET STRING around the 32-byte key; private
//   keys CKA_VALUE, the 32-byte seed.
// - Secrets (CKK_AES, CKK_DES, CKK_DES2, CKK_DES3, CKK_GENERIC_SECRET): CKA_VALUE, and CKA_VALUE_LEN
//   on generation.

} // namespace vantor_mock::crypto

#endif
