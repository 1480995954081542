// SPDX-License-Identifier: MIT
// The mechanism families of the cryptography layer, each in a file of its own: digests and HMAC
// (digest.cpp), RSA (rsa.cpp), elliptic curves and Edwards curves (ec.cpp), block ciphers and CMAC
// (cipher.cpp), encoded keys and certificates (encoded.cpp). crypto.h's functions pick the family.
#ifndef VANTOR_MOCK_CRYPTO_FAMILIES_H
#define VANTOR_MOCK_CRYPTO_FAMILIES_H

#include "crypto.h"

namespace vantor_mock::crypto {

// digest.cpp: CKM_MD5, CKM_SHA_1, CKM_SHA224 ... CKM_SHA512 and their _HMAC forms.
CK_RV make_digest_operation(const CK_MECHANISM *mechanism, Method method, Key *key, Operation **operation);
CK_RV restore_digest_operation(const CK_BYTE *state, CK_ULONG state_len, Operation **operation);
// Frees the digests and MACs fetched once for the process (crypto_unload).
void digest_unload(void);

// rsa.cpp: CKM_RSA_PKCS, CKM_RSA_X_509, CKM_RSA_PKCS_OAEP, CKM_RSA_PKCS_PSS, CKM_SHA*_RSA_PKCS(_PSS).
CK_RV make_rsa_operation(const CK_MECHANISM *mechanism, Method method, Key *key, Operation **operation);
CK_RV rsa_key_from_object(const CK_ATTRIBUTE *attrs, CK_OBJECT_CLASS object_class, Key **key);
CK_RV generate_rsa_key_pair(const CK_ATTRIBUTE *public_templ, CK_ULONG n_public,
                            CK_ATTRIBUTE **public_material, CK_ATTRIBUTE **private_material);
void free_rsa_digests(void); // the digests RSA operations fetched once, freed by crypto_unload

// ec.cpp: CKM_ECDSA, CKM_ECDSA_SHA*, CKM_EDDSA, CKM_ECDH1_DERIVE.
CK_RV make_ec_operation(const CK_MECHANISM *mechanism, Method method, Key *key, Operation **operation);
CK_RV ec_key_from_object(const CK_ATTRIBUTE *attrs, CK_OBJECT_CLASS object_class, CK_KEY_TYPE key_type,
                         Key **key);
CK_RV generate_ec_key_pair(const CK_MECHANISM *mechanism, const CK_ATTRIBUTE *public_templ, CK_ULONG n_public,
                           CK_ATTRIBUTE **public_material, CK_ATTRIBUTE **private_material);

// The material attributes of a libcrypto key (crypto.h's conventions) for a private or public key
// object: CKA_KEY_TYPE and the key's own (rsa.cpp for RSA keys, ec.cpp for EC and Edwards keys).
CK_RV rsa_material(EVP_PKEY *pkey, CK_OBJECT_CLASS object_class, CK_ATTRIBUTE **material);
CK_RV ec_material(EVP_PKEY *pkey, CK_OBJECT_CLASS object_class, CK_ATTRIBUTE **material);
// Frees the digests that ECDSA fetched once for the process (crypto_unload).
void ec_unload(void);

// cipher.cpp: CKM_AES_*, CKM_DES_*, CKM_DES3_*, CKM_AES_CMAC, CKM_AES_KEY_WRAP(_PAD); and secret keys.
CK_RV make_cipher_operation(const CK_MECHANISM *mechanism, Method method, Key *key, Operation **operation);
CK_RV generate_secret_key(const CK_MECHANISM *mechanism, const CK_ATTRIBUTE *templ, CK_ULONG count,
                          CK_ATTRIBUTE **material);
void cipher_unload(void); // frees the ciphers fetched once per process; crypto_unload calls it

// True when type is a mechanism of the family.
bool digest_family(CK_MECHANISM_TYPE type);
bool rsa_family(CK_MECHANISM_TYPE type);
bool ec_family(CK_MECHANISM_TYPE type);
bool cipher_family(CK_MECHANISM_TYPE type);

} // namespace vantor_mock::crypto

#endif
