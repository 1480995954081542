// SPDX-License-Identifier: MIT
// The token file's "from = file:PATH" line: objects filled from PEM and DER files, read back through
// C_GetAttributeValue and compared with what the test's own libcrypto reads from the same files; the
// block's own lines over the file's; every refusal's line.
#include "capture.h"
#include "libcrypto.h"
#include "failing-alloc.h"
#include "fixture.h"
#include "token-file.h"
#include "token-files.h"
#include "vantor-mock/attrs.h"
#include "vantor-mock/mock.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vantor_mock;
using Bytes = std::vector<CK_BYTE>;

// EXPECT rather than ASSERT, as gtest's ASSERT macros need a function that returns void. A file
// that cannot be opened therefore marks the test failed and yields an empty string, and the caller
// goes on with that.
std::string data_file(const std::string &name) {
    std::ifstream in(std::string(VANTOR_SOURCE_DIR) + "/tests/data/crypto/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes bytes(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// The test's own reading of a file: its key (a certificate's subject key for a certificate).
struct PkeyFree {
    void operator()(EVP_PKEY *pkey) const { EVP_PKEY_free(pkey); }
};
using TheirKey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Input type, structure and key type are null and the selection is 0, so the decoder takes PEM or
// DER and whatever key it finds. If decoding fails the expectation reports it and the result holds
// null.
TheirKey their_key(const std::string &name) {
    const std::string file = data_file(name);
    EVP_PKEY *pkey = nullptr;
    OSSL_DECODER_CTX *decoder =
        OSSL_DECODER_CTX_new_for_pkey(&pkey, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    // The decoder moves this pointer and lowers the count as it consumes input, so both are locals
    // of their own and file stays untouched.
    const auto *at = reinterpret_cast<const unsigned char *>(file.data());
    size_t left = file.size();
    EXPECT_EQ(OSSL_DECODER_from_data(decoder, &at, &left), 1) << name;
    OSSL_DECODER_CTX_free(decoder);
    return TheirKey(pkey);
}

// With pad 0 the number comes out in as few bytes as it needs, without leading zeros, which is how
// the RSA numbers are compared. A non-zero pad fixes the length and fills with zeros on the left,
// for values whose width belongs to the format, such as an EC scalar.
Bytes bn_param(EVP_PKEY *pkey, const char *name, int pad = 0) {
    BIGNUM *bn = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(pkey, name, &bn), 1) << name;
    Bytes out(static_cast<size_t>(pad != 0 ? pad : BN_num_bytes(bn)));
    BN_bn2binpad(bn, out.data(), static_cast<int>(out.size()));
    BN_clear_free(bn);
    return out;
}

// A CK_ULONG attribute is held as the machine's own integer, so the expected bytes take this
// machine's width and byte order, not a fixed big-endian form.
Bytes ulong_bytes(CK_ULONG value) {
    const auto *at = reinterpret_cast<const CK_BYTE *>(&value);
    return Bytes(at, at + sizeof value);
}

class TokenFileFrom : public ModuleTest {
  protected:
    // The key files are copied into a keys folder beside the token file, because a from line takes
    // only paths relative to the token file's own folder. The name junk.txt stands for a file that
    // opens well but decodes to nothing.
    void SetUp() override {
        ModuleTest::SetUp();
        for (const char *name : {"encoded-certificate.pem", "encoded-certificate.der", "encoded-rsa-2048.pem",
                                 "encoded-rsa-2048-public.der", "encoded-p256-traditional.pem",
                                 "encoded-p256-public.pem", "encoded-ed25519.der"})
            folder.write(std::string("keys/") + name, data_file(name));
        folder.write("junk.txt", "neither a key nor a certificate\n");
    }

    // Loads the text as the token file objects.txt of the folder; CKR_OK or the answer.
    CK_RV load(const std::string &text) {
        // The path is kept in the fixture because the refusal tests build the expected message
        // from it; it has a value only after the first load.
        path = folder.write("objects.txt", text);
        return mock_module_load_objects(path.c_str());
    }

    // An attribute of a token object as C_GetAttributeValue gives it.
    Bytes get(CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_TYPE type) {
        // Opens a session on first use only. A test that needs another slot puts its own session
        // here before its first read, and the non-zero handle is then used as it is.
        if (session == 0)
            session = open_session();
        // The usual two calls: with a null pValue the module only reports the length, then the
        // second call fills a buffer of exactly that size.
        CK_ATTRIBUTE attr = {type, nullptr, 0};
        EXPECT_CKR(CKR_OK, module->C_GetAttributeValue(session, handle, &attr, 1)) << std::hex << type;
        // An attribute reported without a length reads as empty, so a comparison with real bytes
        // fails instead of allocating a vector of a huge size.
        if (attr.ulValueLen == CK_UNAVAILABLE_INFORMATION)
            return {};
        Bytes value(attr.ulValueLen);
        attr.pValue = value.data();
        EXPECT_CKR(CKR_OK, module->C_GetAttributeValue(session, handle, &attr, 1));
        return value;
    }

    // Gives back the module's answer without judging it, so a test can expect a refusal such as
    // CKR_ATTRIBUTE_TYPE_INVALID or CKR_ATTRIBUTE_SENSITIVE. Only the length is asked for, so no
    // value is copied.
    CK_RV has(CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_TYPE type) {
        if (session == 0)
            session = open_session();
        CK_ATTRIBUTE attr = {type, nullptr, 0};
        return module->C_GetAttributeValue(session, handle, &attr, 1);
    }

    TokenFolder folder;
    std::string path;
    // Zero means that no session has been opened yet; get and has both test for it.
    CK_SESSION_HANDLE session = 0;
};

// The first object of a token file is at handle 7, after the catalogue.
constexpr CK_OBJECT_HANDLE FIRST = 7;

TEST_F(TokenFileFrom, CertificatesFromPemAndDer) {
    // The second block names its file before its class, so the class must be allowed to come after
    // the from line.
    ASSERT_CKR(CKR_OK,
               load("object\nCKA_CLASS = CKO_CERTIFICATE\nfrom = file:keys/encoded-certificate.pem\n"
                    "object\nfrom = file:keys/encoded-certificate.der\nCKA_CLASS = CKO_CERTIFICATE\n"));
    const std::string der = data_file("encoded-certificate.der");
    const auto *at = reinterpret_cast<const unsigned char *>(der.data());
    std::unique_ptr<X509, decltype(&X509_free)> theirs(d2i_X509(nullptr, &at, static_cast<long>(der.size())),
                                                       X509_free);
    ASSERT_TRUE(theirs);
    // Given a pointer that is null, i2d_X509_NAME allocates the output itself, so the buffer has
    // to go back through OPENSSL_free once it is copied.
    auto name_der = [](const X509_NAME *name) {
        unsigned char *out = nullptr;
        const int len = i2d_X509_NAME(name, &out);
        Bytes value(out, out + len);
        OPENSSL_free(out);
        return value;
    };
    // Both objects are compared with the DER file, so the one filled from PEM must hold the
    // decoded certificate and not its text.
    for (CK_OBJECT_HANDLE handle : {FIRST, FIRST + 1}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(get(handle, CKA_CLASS), ulong_bytes(CKO_CERTIFICATE));
        EXPECT_EQ(get(handle, CKA_CERTIFICATE_TYPE), ulong_bytes(CKC_X_509));
        EXPECT_EQ(get(handle, CKA_VALUE), bytes(der));
        EXPECT_EQ(get(handle, CKA_SUBJECT), name_der(X509_get_subject_name(theirs.get())));
        EXPECT_EQ(get(handle, CKA_ISSUER), name_der(X509_get_issuer_name(theirs.get())));
        // The serial number is the whole DER INTEGER, header included: tag 0x02, length 0x09, then
        // nine bytes. The first of those is 0x00 because 0xc0 has its top bit set and would
        // otherwise make the number negative.
        EXPECT_EQ(get(handle, CKA_SERIAL_NUMBER),
                  (Bytes{0x02, 0x09, 0x00, 0xc0, 0xff, 0xee, 0x01, 0x23, 0x45, 0x67, 0x89}));
    }
}

TEST_F(TokenFileFrom, KeysAndThePublicHalfOfAPrivateKeyFile) {
    // Six objects in file order, so they get handles 7 to 12 and FIRST + n is the block at
    // position n, counted from 0.
    ASSERT_CKR(CKR_OK,
               load("object\nCKA_CLASS = CKO_PRIVATE_KEY\nfrom = file:keys/encoded-rsa-2048.pem\n"
                    "object\nCKA_CLASS = CKO_PUBLIC_KEY\nfrom = file:keys/encoded-rsa-2048.pem\n"
                    "object\nCKA_CLASS = CKO_PUBLIC_KEY\nfrom = file:keys/encoded-rsa-2048-public.der\n"
                    "object\nCKA_CLASS = CKO_PRIVATE_KEY\nfrom = file:keys/encoded-p256-traditional.pem\n"
                    "object\nCKA_CLASS = CKO_PUBLIC_KEY\nfrom = file:keys/encoded-certificate.pem\n"
                    "object\nCKA_CLASS = CKO_PUBLIC_KEY\nfrom = file:keys/encoded-ed25519.der\n"));
    TheirKey rsa = their_key("encoded-rsa-2048.pem");
    // A private key, the public half of the same private key file, and a separate public key file:
    // all three must agree on the modulus and public exponent.
    for (CK_OBJECT_HANDLE handle : {FIRST, FIRST + 1, FIRST + 2}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(get(handle, CKA_KEY_TYPE), ulong_bytes(CKK_RSA));
        EXPECT_EQ(get(handle, CKA_MODULUS), bn_param(rsa.get(), OSSL_PKEY_PARAM_RSA_N));
        EXPECT_EQ(get(handle, CKA_PUBLIC_EXPONENT), bn_param(rsa.get(), OSSL_PKEY_PARAM_RSA_E));
    }
    // The exponent can be read here because these objects stand outside a token block. Under a
    // token block the same file gives a key with CKA_SENSITIVE true, and reading it is refused.
    EXPECT_EQ(get(FIRST, CKA_PRIVATE_EXPONENT), bn_param(rsa.get(), OSSL_PKEY_PARAM_RSA_D));
    EXPECT_CKR(CKR_ATTRIBUTE_TYPE_INVALID, has(FIRST + 1, CKA_PRIVATE_EXPONENT)) << "the public half only";

    TheirKey p256 = their_key("encoded-p256-traditional.pem");
    EXPECT_EQ(get(FIRST + 3, CKA_KEY_TYPE), ulong_bytes(CKK_EC));
    // Padded to the 32 bytes of a P-256 scalar; the shortest form would lose a leading zero byte
    // and no longer match.
    EXPECT_EQ(get(FIRST + 3, CKA_VALUE), bn_param(p256.get(), OSSL_PKEY_PARAM_PRIV_KEY, 32));
    // The certificate's subject key is the P-256 key.
    Bytes point(65);
    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_get_octet_string_param(p256.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(),
                                              point.size(), &len),
              1);
    // An uncompressed P-256 point is 1 + 32 + 32 = 65 bytes, and CKA_EC_POINT holds it wrapped as
    // a DER OCTET STRING: tag 0x04, length 0x41, which is 65, so 67 bytes in all.
    point.insert(point.begin(), {0x04, 0x41});
    EXPECT_EQ(get(FIRST + 4, CKA_EC_POINT), point);

    TheirKey ed25519 = their_key("encoded-ed25519.der");
    Bytes raw(32);
    // The length goes both ways: it must hold the buffer's size on entry, and the call sets it to
    // the bytes written.
    len = raw.size();
    ASSERT_EQ(EVP_PKEY_get_raw_public_key(ed25519.get(), raw.data(), &len), 1);
    // The same OCTET STRING wrapping around a 32-byte Ed25519 key: tag 0x04 and length 0x20, 34
    // bytes in all.
    raw.insert(raw.begin(), {0x04, 0x20});
    EXPECT_EQ(get(FIRST + 5, CKA_KEY_TYPE), ulong_bytes(CKK_EC_EDWARDS));
    EXPECT_EQ(get(FIRST + 5, CKA_EC_POINT), raw);
}

TEST_F(TokenFileFrom, TheBlocksOwnLinesWinWhateverTheirOrder) {
    // The serial number stands before the from line and the subject after it, and both replace
    // what the certificate holds. CKA_VALUE has no line of its own, so it still comes from the
    // file.
    ASSERT_CKR(CKR_OK, load("object\nCKA_LABEL = \"before\"\nCKA_CLASS = CKO_CERTIFICATE\n"
                            "CKA_SERIAL_NUMBER = 0x020101\nfrom = file:keys/encoded-certificate.der\n"
                            "CKA_ID = 0x42\nCKA_SUBJECT = \"after\"\n"));
    EXPECT_EQ(get(FIRST, CKA_LABEL), bytes("before"));
    EXPECT_EQ(get(FIRST, CKA_ID), Bytes{0x42});
    EXPECT_EQ(get(FIRST, CKA_SERIAL_NUMBER), (Bytes{0x02, 0x01, 0x01}));
    EXPECT_EQ(get(FIRST, CKA_SUBJECT), bytes("after"));
    EXPECT_EQ(get(FIRST, CKA_VALUE), bytes(data_file("encoded-certificate.der"))) << "what the lines leave";
}

TEST_F(TokenFileFrom, ATokenOfOnesOwnTakesObjectsFromFilesToo) {
    // Calls the reader directly, without loading into the module, so the parsed tokens can be
    // looked at. The result belongs to the test, and object points into it, so the checks come
    // before token_file_free.
    TokenFile *file = nullptr;
    TokenFileError error{};
    path = folder.write("tokens.txt",
                        "token\nslot = 7\nso-pin = \"12345678\"\n"
                        "object\nCKA_CLASS = CKO_PUBLIC_KEY\nfrom = file:keys/encoded-p256-public.pem\n"
                        "CKA_LABEL = \"p256\"\n");
    ASSERT_CKR(CKR_OK, token_file_read(path.c_str(), &file, &error)) << error.line << ": " << error.reason;
    // The counts are asserted, not expected, because the next lines index the first token and its
    // first object.
    ASSERT_EQ(file->n_tokens, 1u);
    ASSERT_EQ(file->tokens[0].count, 1u);
    const CK_ATTRIBUTE *object = file->tokens[0].objects[0];
    CK_ULONG key_type = 0;
    EXPECT_TRUE(vantor_attrs_find_ulong(object, CKA_KEY_TYPE, &key_type));
    EXPECT_EQ(key_type, CKK_EC);
    EXPECT_NE(vantor_attrs_find(object, CKA_EC_POINT), nullptr);
    EXPECT_NE(vantor_attrs_find(object, CKA_LABEL), nullptr);
    token_file_free(file);
}

// A token block's key from a file, with no line on what it is for, takes the standard's defaults and
// signs; what a line says stays, and the object is private only where a line says so.
TEST_F(TokenFileFrom, ATokensFileObjectsTakeTheDefaultsTheirLinesLeaveOut) {
    constexpr CK_SLOT_ID OWN_SLOT = 7;
    ASSERT_CKR(CKR_OK, load("token\nslot = 7\nso-pin = \"12345678\"\n"
                            "object\nCKA_CLASS = CKO_PRIVATE_KEY\nfrom = file:keys/encoded-rsa-2048.pem\n"
                            "object\nCKA_CLASS = CKO_SECRET_KEY\nCKA_KEY_TYPE = CKK_GENERIC_SECRET\n"
                            "CKA_SIGN = false\nCKA_VALUE = 0x4a656665\n"));
    // Set by hand to a session on the token's own slot, so that get and has read from this token
    // and do not open their default session.
    session = ::open_session(module, CKF_SERIAL_SESSION, OWN_SLOT);
    const CK_OBJECT_HANDLE key = FIRST, secret = FIRST + 1;
    const Bytes yes{CK_TRUE}, no{CK_FALSE};
    EXPECT_EQ(get(key, CKA_SIGN), yes);
    EXPECT_EQ(get(key, CKA_DECRYPT), yes);
    EXPECT_EQ(get(key, CKA_SENSITIVE), yes);
    EXPECT_EQ(get(key, CKA_TOKEN), yes);
    EXPECT_EQ(get(key, CKA_PRIVATE), no);
    EXPECT_EQ(get(key, CKA_LOCAL), no);
    EXPECT_EQ(get(key, CKA_ALWAYS_AUTHENTICATE), no);
    // Here CK_UNAVAILABLE_INFORMATION is the attribute's value, not its length: the key was not
    // generated on the token, so there is no mechanism to name. get returns the bytes of one
    // CK_ULONG, not an empty vector.
    EXPECT_EQ(get(key, CKA_KEY_GEN_MECHANISM), ulong_bytes(CK_UNAVAILABLE_INFORMATION));
    // The line CKA_SIGN = false is kept, while CKA_VERIFY, which has no line, takes its default of
    // true. The two HMAC calls below show the same split in use.
    EXPECT_EQ(get(secret, CKA_SIGN), no);
    EXPECT_EQ(get(secret, CKA_VERIFY), yes);
    EXPECT_CKR(CKR_ATTRIBUTE_SENSITIVE, has(key, CKA_PRIVATE_EXPONENT));

    CK_MECHANISM sha256_rsa = {CKM_SHA256_RSA_PKCS, nullptr, 0};
    EXPECT_CKR(CKR_OK, module->C_SignInit(session, &sha256_rsa, key));
    // A second session, because the first one now has a signing operation under way.
    const CK_SESSION_HANDLE other = ::open_session(module, CKF_SERIAL_SESSION, OWN_SLOT);
    CK_MECHANISM hmac = {CKM_SHA256_HMAC, nullptr, 0};
    EXPECT_CKR(CKR_KEY_FUNCTION_NOT_PERMITTED, module->C_SignInit(other, &hmac, secret));
    EXPECT_CKR(CKR_OK, module->C_VerifyInit(other, &hmac, secret));
}

TEST_F(TokenFileFrom, ExhaustedMemoryAnswersHostMemory) {
    path = folder.write(
        "objects.txt",
        "object\nCKA_CLASS = CKO_CERTIFICATE\nfrom = file:keys/encoded-certificate.pem\n"
        "object\nCKA_CLASS = CKO_PRIVATE_KEY\nfrom = file:keys/encoded-rsa-2048.pem\nCKA_ID = 0x01\n"
        "object\nCKA_CLASS = CKO_PUBLIC_KEY\nfrom = file:keys/encoded-rsa-2048.pem\n"
        "object\nCKA_CLASS = CKO_PRIVATE_KEY\nfrom = file:keys/encoded-p256-public.pem\n");
    // libcrypto loaded first: a load that memory fails stays failed for the process.
    ASSERT_TRUE(crypto::start());
    // Every allocation of the reading in turn fails once: the answer is memory, never a refusal of the
    // file, until the reading gets as far as the last object's public key, refused for its class.
    for (long k = 1;; k++) {
        TokenFile *file = nullptr;
        TokenFileError error{};
        CK_RV rv;
        long failures;
        {
            // The inner scope ends the failing allocations before the assertions run, since those
            // allocate too. The count of failures is read while the scope is still open.
            auto failing = FailingAllocations::number(k);
            rv = token_file_read(path.c_str(), &file, &error);
            failures = vantor_test_allocation_failures();
        }
        EXPECT_EQ(file, nullptr);
        token_file_free(file);
        // No failure means that k went past the last allocation of the reading, so this round ran
        // undisturbed and must end in the refusal for the class.
        if (failures == 0) {
            ASSERT_CKR(CKR_ARGUMENTS_BAD, rv);
            EXPECT_EQ(error.line, 13u);
            // Guards against a loop that proves nothing: had the hook missed the reader's
            // allocations, the first round would already have ended it.
            EXPECT_GT(k, 10);
            break;
        }
        // The loop has no upper bound of its own. It ends at the break above or here, where ASSERT
        // leaves the test at the first wrong answer.
        ASSERT_CKR(CKR_HOST_MEMORY, rv) << k << " " << error.line << ": " << error.reason;
    }
}

// From the environment, read at the first call as every token file is (each test runs in a process
// of its own, so this one's first call is its first).
TEST(TokenFileFromEnvironment, FillsTheObjectsAtTheFirstInitialisation) {
    TokenFolder folder;
    folder.write("keys/cert.der", data_file("encoded-certificate.der"));
    const std::string path =
        folder.write("objects.txt", "object\nCKA_CLASS = CKO_CERTIFICATE\nfrom = file:keys/cert.der\n");
    // Set before the first C_Initialize, which reads the variable. For the same reason this is a
    // plain TEST and not one on the fixture.
    setenv("VANTOR_MOCK_OBJECTS", path.c_str(), 1);
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_SESSION_HANDLE session = open_session(module);
    // The buffer has the size of the expected file, so one call is enough; a longer value would
    // answer CKR_BUFFER_TOO_SMALL.
    Bytes value(data_file("encoded-certificate.der").size());
    CK_ATTRIBUTE attr = {CKA_VALUE, value.data(), value.size()};
    EXPECT_CKR(CKR_OK, module->C_GetAttributeValue(session, FIRST, &attr, 1));
    EXPECT_EQ(value, bytes(data_file("encoded-certificate.der")));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

TEST(TokenFileFromEnvironment, ABadFromLineFailsInitialisationWithItsLine) {
    TokenFolder folder;
    folder.write("junk.txt", "neither\n");
    const std::string path =
        folder.write("objects.txt", "object\nCKA_CLASS = CKO_PUBLIC_KEY\nfrom = file:junk.txt\n");
    setenv("VANTOR_MOCK_OBJECTS", path.c_str(), 1);
    StderrCapture capture;
    CK_FUNCTION_LIST *module = module_functions();
    // A bad file answers CKR_GENERAL_ERROR here but CKR_ARGUMENTS_BAD through
    // mock_module_load_objects. The message differs in the same way, beginning with the variable's
    // name instead of the function's.
    EXPECT_CKR(CKR_GENERAL_ERROR, module->C_Initialize(nullptr));
    EXPECT_EQ(capture.text(), "vantor: VANTOR_MOCK_OBJECTS: " + path +
                                  ":3: expected a public key in PEM or DER in \"junk.txt\", found no key or "
                                  "certificate\n");
}

struct BadFrom {
    // Becomes part of the test's name, so it must be unique among the rows and made of letters and
    // digits.
    const char *name;
    std::string text;
    // Counted from 1 within text, and the line to blame, which need not be the last one read.
    size_t line;
    std::string reason;
};

const std::string CERT_OBJECT = "object\nCKA_CLASS = CKO_CERTIFICATE\n";

const std::vector<BadFrom> BAD_FROM = {
    {"UnknownScheme", CERT_OBJECT + "from = https://example.org/cert.pem\n", 3,
     "expected \"file:PATH\" after \"from =\", found \"https://example.org/cert.pem\""},
    {"NoValue", CERT_OBJECT + "from =\n", 3, "expected \"file:PATH\" after \"from =\", found \"\""},
    {"MissingFile", CERT_OBJECT + "from = file:keys/missing.pem\n", 3,
     "cannot open \"keys/missing.pem\": No such file or directory"},
    {"AbsolutePath", CERT_OBJECT + "from = file:/etc/ssl/cert.pem\n", 3,
     "expected a path relative to the token file's folder, found \"/etc/ssl/cert.pem\""},
    {"Folder", CERT_OBJECT + "from = file:keys\n", 3, "\"keys\" is not a regular file"},
    {"NoKeyOrCertificate", CERT_OBJECT + "from = file:junk.txt\n", 3,
     "expected a certificate in PEM or DER in \"junk.txt\", found no key or certificate"},
    {"KeyForACertificate", CERT_OBJECT + "from = file:keys/encoded-p256-traditional.pem\n", 3,
     "expected a certificate in \"keys/encoded-p256-traditional.pem\" for CKA_CLASS CKO_CERTIFICATE, found a "
     "private key"},
    {"PublicKeyForAPrivateKey",
     "object\nfrom = file:keys/encoded-p256-public.pem\nCKA_CLASS = CKO_PRIVATE_KEY\n", 2,
     "expected a private key in \"keys/encoded-p256-public.pem\" for CKA_CLASS CKO_PRIVATE_KEY, found a "
     "public key"},
    {"CertificateForAPrivateKey",
     "object\nCKA_CLASS = CKO_PRIVATE_KEY\nfrom = file:keys/encoded-certificate.der\n", 3,
     "expected a private key in \"keys/encoded-certificate.der\" for CKA_CLASS CKO_PRIVATE_KEY, found a "
     "certificate"},
    {"ClassThatNoFileFills", "object\nCKA_CLASS = CKO_DATA\nfrom = file:keys/encoded-certificate.der\n", 3,
     "expected CKA_CLASS CKO_CERTIFICATE, CKO_PRIVATE_KEY or CKO_PUBLIC_KEY for an object from a file, found "
     "CKO_DATA"},
    {"NoClass", "object\nfrom = file:keys/encoded-certificate.der\nCKA_LABEL = \"x\"\n", 1,
     "object without CKA_CLASS"},
    {"Twice",
     CERT_OBJECT + "from = file:keys/encoded-certificate.der\nfrom = file:keys/encoded-certificate.pem\n", 4,
     "\"from\" appears twice in the object (first at line 3)"},
    {"BeforeAnyObject", "from = file:keys/encoded-certificate.der\n", 1,
     "\"from\" outside an object: expected it after an \"object\" line"},
    {"AmongATokensProperties", "token\nslot = 7\nfrom = file:keys/encoded-certificate.der\n", 3,
     "\"from\" outside an object: expected it after an \"object\" line"},
    // A good object first: the file is still refused whole, and the lines after a filled object
    // keep their numbers.
    {"AfterAGoodObject",
     "object\nCKA_CLASS = CKO_CERTIFICATE\nfrom = file:keys/encoded-certificate.pem\n"
     "object\nCKA_CLASS = CKO_DATA\nCKA_LABLE = \"x\"\n",
     6, "unknown attribute \"CKA_LABLE\""},
};

// Adds only the parameter interface, because TokenFileFrom is already a gtest fixture;
// TestWithParam would bring in testing::Test a second time.
class TokenFileFromRefused : public TokenFileFrom, public testing::WithParamInterface<BadFrom> {};

TEST_P(TokenFileFromRefused, WithOneLineAndNothingChanged) {
    CK_ULONG before = 0;
    // The callback is a plain function pointer, so the lambda cannot capture anything and reaches
    // the counter through the last argument.
    mock_module_enumerate_objects(
        0,
        [](CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, void *count) -> CK_BBOOL {
            ++*static_cast<CK_ULONG *>(count);
            return CK_TRUE;
        },
        &before);
    StderrCapture capture;
    const CK_RV rv = load(GetParam().text);
    const std::string line = capture.text();
    EXPECT_CKR(CKR_ARGUMENTS_BAD, rv);
    // Compares the whole captured text, so a second line or a missing newline fails as well. path
    // is valid here because load has just set it.
    EXPECT_EQ(line, "vantor: mock_module_load_objects: " + path + ":" + std::to_string(GetParam().line) +
                        ": " + GetParam().reason + "\n");
    CK_ULONG after = 0;
    mock_module_enumerate_objects(
        0,
        [](CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, void *count) -> CK_BBOOL {
            ++*static_cast<CK_ULONG *>(count);
            return CK_TRUE;
        },
        &after);
    EXPECT_EQ(after, before) << "nothing of the file joined the token";
}

INSTANTIATE_TEST_SUITE_P(Rows, TokenFileFromRefused, testing::ValuesIn(BAD_FROM),
                         [](const testing::TestParamInfo<BadFrom> &info) { return info.param.name; });

} // namespace
