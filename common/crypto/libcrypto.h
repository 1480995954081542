// SPDX-License-Identifier: MIT
// libcrypto 3, loaded when a token of one's own first needs it, so that a module without such tokens
// neither maps nor starts it. Its functions are reached through one table of pointers, `lib->NAME`,
// filled from the list below; a context of the module's own keeps a consumer's OpenSSL state apart.
#ifndef VANTOR_MOCK_LIBCRYPTO_H
#define VANTOR_MOCK_LIBCRYPTO_H

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/ec.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

namespace vantor_mock::crypto {

// Every libcrypto function the module calls, one row each; a function missing here fails the build
// of the module, which does not link libcrypto.
#define VANTOR_CRYPTO_FUNCTIONS(X)                                                                           \
    /* the library and its context */                                                                        \
    X(OPENSSL_init_crypto)                                                                                   \
    X(OSSL_LIB_CTX_new)                                                                                      \
    X(OSSL_LIB_CTX_free)                                                                                     \
    X(OSSL_PROVIDER_load)                                                                                    \
    X(OSSL_PROVIDER_unload)                                                                                  \
    X(ERR_clear_error)                                                                                       \
    X(ERR_get_error)                                                                                         \
    X(CRYPTO_free)                                                                                           \
    X(CRYPTO_malloc)                                                                                         \
    X(OPENSSL_cleanse)                                                                                       \
    X(RAND_bytes_ex)                                                                                         \
    /* digests */                                                                                            \
    X(EVP_MD_fetch)                                                                                          \
    X(EVP_MD_free)                                                                                           \
    X(EVP_MD_get_size)                                                                                       \
    X(EVP_MD_get_block_size)                                                                                 \
    X(EVP_MD_CTX_new)                                                                                        \
    X(EVP_MD_CTX_free)                                                                                       \
    X(EVP_MD_CTX_copy_ex)                                                                                    \
    X(EVP_MD_CTX_get0_md)                                                                                    \
    X(EVP_DigestInit_ex)                                                                                     \
    X(EVP_DigestInit_ex2)                                                                                    \
    X(EVP_DigestUpdate)                                                                                      \
    X(EVP_DigestFinal_ex)                                                                                    \
    X(EVP_Digest)                                                                                            \
    /* MACs */                                                                                               \
    X(EVP_MAC_fetch)                                                                                         \
    X(EVP_MAC_free)                                                                                          \
    X(EVP_MAC_CTX_new)                                                                                       \
    X(EVP_MAC_CTX_free)                                                                                      \
    X(EVP_MAC_CTX_dup)                                                                                       \
    X(EVP_MAC_CTX_get_mac_size)                                                                              \
    X(EVP_MAC_init)                                                                                          \
    X(EVP_MAC_update)                                                                                        \
    X(EVP_MAC_final)                                                                                         \
    /* ciphers */                                                                                            \
    X(EVP_CIPHER_fetch)                                                                                      \
    X(EVP_CIPHER_free)                                                                                       \
    X(EVP_CIPHER_get_block_size)                                                                             \
    X(EVP_CIPHER_get_key_length)                                                                             \
    X(EVP_CIPHER_get_iv_length)                                                                              \
    X(EVP_CIPHER_CTX_new)                                                                                    \
    X(EVP_CIPHER_CTX_free)                                                                                   \
    X(EVP_CIPHER_CTX_set_padding)                                                                            \
    X(EVP_CIPHER_CTX_ctrl)                                                                                   \
    X(EVP_CIPHER_CTX_set_params)                                                                             \
    X(EVP_CIPHER_CTX_get_params)                                                                             \
    X(EVP_CipherInit_ex)                                                                                     \
    X(EVP_CipherInit_ex2)                                                                                    \
    X(EVP_CipherUpdate)                                                                                      \
    X(EVP_CipherFinal_ex)                                                                                    \
    X(EVP_EncryptInit_ex2)                                                                                   \
    X(EVP_EncryptUpdate)                                                                                     \
    X(EVP_EncryptFinal_ex)                                                                                   \
    X(EVP_DecryptInit_ex2)                                                                                   \
    X(EVP_DecryptUpdate)                                                                                     \
    X(EVP_DecryptFinal_ex)                                                                                   \
    /* keys and their operations */                                                                          \
    X(EVP_PKEY_new)                                                                                          \
    X(EVP_PKEY_free)                                                                                         \
    X(EVP_PKEY_up_ref)                                                                                       \
    X(EVP_PKEY_get_id)                                                                                       \
    X(EVP_PKEY_get_base_id)                                                                                  \
    X(EVP_PKEY_get_bits)                                                                                     \
    X(EVP_PKEY_get_size)                                                                                     \
    X(EVP_PKEY_is_a)                                                                                         \
    X(EVP_PKEY_get_bn_param)                                                                                 \
    X(EVP_PKEY_get_octet_string_param)                                                                       \
    X(EVP_PKEY_get_utf8_string_param)                                                                        \
    X(EVP_PKEY_get_int_param)                                                                                \
    X(EVP_PKEY_get_size_t_param)                                                                             \
    X(EVP_PKEY_fromdata_init)                                                                                \
    X(EVP_PKEY_fromdata)                                                                                     \
    X(EVP_PKEY_todata)                                                                                       \
    X(EVP_PKEY_CTX_new_from_name)                                                                            \
    X(EVP_PKEY_CTX_new_from_pkey)                                                                            \
    X(EVP_PKEY_CTX_free)                                                                                     \
    X(EVP_PKEY_CTX_set_params)                                                                               \
    X(EVP_PKEY_CTX_set_rsa_padding)                                                                          \
    X(EVP_PKEY_CTX_set_rsa_pss_saltlen)                                                                      \
    X(EVP_PKEY_CTX_set_rsa_mgf1_md)                                                                          \
    X(EVP_PKEY_CTX_set_rsa_oaep_md)                                                                          \
    X(EVP_PKEY_CTX_set0_rsa_oaep_label)                                                                      \
    X(EVP_PKEY_CTX_set_rsa_keygen_bits)                                                                      \
    X(EVP_PKEY_CTX_set1_rsa_keygen_pubexp)                                                                   \
    X(EVP_PKEY_CTX_set_signature_md)                                                                         \
    X(EVP_PKEY_CTX_set_group_name)                                                                           \
    X(EVP_PKEY_keygen_init)                                                                                  \
    X(EVP_PKEY_generate)                                                                                     \
    X(EVP_PKEY_sign_init)                                                                                    \
    X(EVP_PKEY_sign)                                                                                         \
    X(EVP_PKEY_verify_init)                                                                                  \
    X(EVP_PKEY_verify)                                                                                       \
    X(EVP_PKEY_verify_recover_init)                                                                          \
    X(EVP_PKEY_verify_recover)                                                                               \
    X(EVP_PKEY_encrypt_init)                                                                                 \
    X(EVP_PKEY_encrypt)                                                                                      \
    X(EVP_PKEY_decrypt_init)                                                                                 \
    X(EVP_PKEY_decrypt)                                                                                      \
    X(EVP_PKEY_derive_init)                                                                                  \
    X(EVP_PKEY_derive_set_peer)                                                                              \
    X(EVP_PKEY_derive)                                                                                       \
    X(EVP_DigestSignInit_ex)                                                                                 \
    X(EVP_DigestSignUpdate)                                                                                  \
    X(EVP_DigestSignFinal)                                                                                   \
    X(EVP_DigestSign)                                                                                        \
    X(EVP_DigestVerifyInit_ex)                                                                               \
    X(EVP_DigestVerifyUpdate)                                                                                \
    X(EVP_DigestVerifyFinal)                                                                                 \
    X(EVP_DigestVerify)                                                                                      \
    /* parameters and big numbers */                                                                         \
    X(OSSL_PARAM_BLD_new)                                                                                    \
    X(OSSL_PARAM_BLD_free)                                                                                   \
    X(OSSL_PARAM_BLD_push_BN)                                                                                \
    X(OSSL_PARAM_BLD_push_utf8_string)                                                                       \
    X(OSSL_PARAM_BLD_push_octet_string)                                                                      \
    X(OSSL_PARAM_BLD_to_param)                                                                               \
    X(OSSL_PARAM_free)                                                                                       \
    X(OSSL_PARAM_construct_utf8_string)                                                                      \
    X(OSSL_PARAM_construct_octet_string)                                                                     \
    X(OSSL_PARAM_construct_size_t)                                                                           \
    X(OSSL_PARAM_construct_int)                                                                              \
    X(OSSL_PARAM_construct_uint)                                                                             \
    X(OSSL_PARAM_construct_end)                                                                              \
    X(OSSL_PARAM_locate)                                                                                     \
    X(BN_new)                                                                                                \
    X(BN_free)                                                                                               \
    X(BN_clear_free)                                                                                         \
    X(BN_bin2bn)                                                                                             \
    X(BN_bn2bin)                                                                                             \
    X(BN_num_bits)                                                                                           \
    /* encoded keys and certificates */                                                                      \
    X(OSSL_DECODER_CTX_new_for_pkey)                                                                         \
    X(OSSL_DECODER_CTX_free)                                                                                 \
    X(OSSL_DECODER_from_data)                                                                                \
    X(OSSL_ENCODER_CTX_new_for_pkey)                                                                         \
    X(OSSL_ENCODER_CTX_free)                                                                                 \
    X(OSSL_ENCODER_to_data)                                                                                  \
    X(BIO_new_mem_buf)                                                                                       \
    X(BIO_free)                                                                                              \
    X(PEM_read_bio_PrivateKey_ex)                                                                            \
    X(PEM_read_bio_PUBKEY_ex)                                                                                \
    X(PEM_read_bio_X509)                                                                                     \
    X(d2i_X509)                                                                                              \
    X(i2d_X509)                                                                                              \
    X(X509_free)                                                                                             \
    X(X509_get_subject_name)                                                                                 \
    X(X509_get_issuer_name)                                                                                  \
    X(X509_get_serialNumber)                                                                                 \
    X(X509_get0_pubkey)                                                                                      \
    X(i2d_X509_NAME)                                                                                         \
    X(i2d_ASN1_INTEGER)                                                                                      \
    X(d2i_AutoPrivateKey_ex)                                                                                 \
    X(d2i_PUBKEY_ex)                                                                                         \
    X(i2d_PUBKEY)                                                                                            \
    X(i2d_PrivateKey)                                                                                        \
    /* rows added by the mechanism families go below, one group per family */                                \
    /* cipher.cpp */                                                                                         \
    X(CRYPTO_memcmp)                                                                                         \
    /* rsa.cpp */                                                                                            \
    X(EVP_MD_CTX_set_flags)                                                                                  \
    /* ec.cpp */                                                                                             \
    X(BN_bn2binpad)                                                                                          \
    X(ECDSA_SIG_new)                                                                                         \
    X(ECDSA_SIG_free)                                                                                        \
    X(ECDSA_SIG_get0_r)                                                                                      \
    X(ECDSA_SIG_get0_s)                                                                                      \
    X(ECDSA_SIG_set0)                                                                                        \
    X(d2i_ECDSA_SIG)                                                                                         \
    X(i2d_ECDSA_SIG)                                                                                         \
    /* digest.cpp, encoded.cpp */                                                                            \
    X(EVP_MAC_CTX_set_params)                                                                                \
    X(ERR_set_mark)                                                                                          \
    X(ERR_pop_to_mark)                                                                                       \
    X(X509_new_ex)                                                                                           \
    X(EVP_PKEY_dup)                                                                                          \
    X(EVP_PKEY_set_int_param)

// The table: one pointer per row, of the function's own type.
struct Libcrypto {
#define VANTOR_CRYPTO_POINTER(name) decltype(&::name) name;
    VANTOR_CRYPTO_FUNCTIONS(VANTOR_CRYPTO_POINTER)
#undef VANTOR_CRYPTO_POINTER
};

// The loaded library's table, set by a successful start() and kept until the module is unloaded; null
// before. Code that start() answered true for reads it without a lock.
extern const Libcrypto *lib;

// The module's own library context, with the default provider loaded into it; null before start().
extern OSSL_LIB_CTX *context;

// Keeps the calling thread's error queue, which a consumer using libcrypto itself shares, as a
// scope found it: what libcrypto adds inside is dropped at the end, the consumer's errors stay.
// (ERR_clear_error would drop the consumer's errors too.) Requires a successful start().
class ErrorMark {
  public:
    ErrorMark() { lib->ERR_set_mark(); }
    ~ErrorMark() { lib->ERR_pop_to_mark(); }
    ErrorMark(const ErrorMark &) = delete;
    ErrorMark &operator=(const ErrorMark &) = delete;
};

// Loads libcrypto 3 and makes the module's context, once, whichever thread asks first; true when both
// are ready. False, for good, when the library cannot be loaded or lacks a function of the list (a
// libcrypto older than 3). Never called under the module lock: loading a library may block.
bool start(void);

// The legacy provider (single DES), loaded into the module's context the first time it is asked for;
// true when it is there. Requires a successful start().
bool legacy(void);

// Frees the context and unloads the library when the module is unloaded (module_unload).
void crypto_unload(void);

} // namespace vantor_mock::crypto

#endif
