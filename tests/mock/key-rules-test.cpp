// SPDX-License-Identifier: MIT
// The standard's attribute rules on a token of one's own: templates refused with their codes, the
// defaults read back after C_CreateObject and after generation, sensitive values, the changes an object
// refuses, generated keys that libcrypto (called by the test) rebuilds, key wrapping against RFC 3394
// and round trips, and ECDH against libcrypto's own derivation.
#include "fixture.h"
#include "token-files.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using vantor_test::PrintTo;
using Bytes = std::vector<CK_BYTE>;

// The token of these tests and its user PIN.
constexpr CK_SLOT_ID OWN_SLOT = 7;
// SetUp writes this text to a file in the test's folder. The slot has to agree with OWN_SLOT and
// the pin with USER_PIN, since SetUp opens its session and logs in with those two.
const std::string OWN_TOKEN = "token\n"
                              "  slot = 7\n"
                              "  label = \"Keys\"\n"
                              "  pin = \"1234\"\n"
                              "  so-pin = \"87654321\"\n";
// The array has no terminating zero, so sizeof gives 4, the PIN length that C_Login is told.
CK_UTF8CHAR USER_PIN[] = {'1', '2', '3', '4'};

// These values are plain variables, not constants, because CK_ATTRIBUTE holds a non-const pointer
// and attr() stores their addresses. The row tables further down point here for the whole run, so
// assigning to one of them would change the templates of unrelated cases.
CK_OBJECT_CLASS data_class = CKO_DATA;
CK_OBJECT_CLASS certificate_class = CKO_CERTIFICATE;
CK_OBJECT_CLASS public_class = CKO_PUBLIC_KEY;
CK_OBJECT_CLASS private_class = CKO_PRIVATE_KEY;
CK_OBJECT_CLASS secret_class = CKO_SECRET_KEY;
CK_OBJECT_CLASS hardware_class = CKO_HW_FEATURE;
CK_OBJECT_CLASS vendor_class = CKO_VENDOR_DEFINED | 3; // as NSS's trust objects are
CK_KEY_TYPE aes_type = CKK_AES;
CK_KEY_TYPE des_type = CKK_DES;
CK_KEY_TYPE rsa_type = CKK_RSA;
CK_KEY_TYPE ec_type = CKK_EC;
CK_KEY_TYPE generic_type = CKK_GENERIC_SECRET;
CK_CERTIFICATE_TYPE x509_type = CKC_X_509;
CK_BBOOL yes = CK_TRUE;
CK_BBOOL no = CK_FALSE;
// Two bytes is the wrong length both for a CK_BBOOL, which takes one, and for a CK_ULONG such as
// CKA_CLASS. The rows that use it are about the length, not the content.
CK_BYTE two_bytes[2] = {1, 0};
// CKA_VALUE_LEN is a CK_ULONG counted in bytes, so 16 asks for a 128-bit AES key and 32 for a
// 256-bit one. The type matters because attr() takes the entry's length from it.
CK_ULONG length_16 = 16;
CK_ULONG length_32 = 32;
CK_ULONG modulus_bits = 2048;
CK_MECHANISM_TYPE aes_gen = CKM_AES_KEY_GEN;

// RFC 3394 section 4.1: the KEK, the key data, and the wrapped key.
CK_BYTE rfc_kek[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                       0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
CK_BYTE rfc_key[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                       0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
// The 16-byte key comes out as 24 bytes, because AES key wrap adds one 8-byte block for its
// integrity check.
const Bytes rfc_wrapped = {0x1F, 0xA6, 0x8B, 0x0A, 0x81, 0x12, 0xB4, 0x47, 0xAE, 0xF3, 0x4B, 0xD8,
                           0xFB, 0x5A, 0x7B, 0x82, 0x9D, 0x3E, 0x86, 0x23, 0x71, 0xD2, 0xCF, 0xE5};

// Sixteen bytes are a full AES-128 key and too many for a DES key, which has eight. The same array
// therefore serves the good AES template and the refused DES one.
CK_BYTE aes_value[16] = {'a', 'e', 's', '-', 'k', 'e', 'y', '-', 'v', 'a', 'l', 'u', 'e', '-', '1', '6'};
// The length is what counts here: an AES key has 16, 24 or 32 bytes, so 20 is refused whatever the
// content.
CK_BYTE twenty_bytes[20] = {};
// Twenty is not a multiple of 8, so plain AES key wrap cannot take this value while the padded
// variant can. Both outcomes are tested.
CK_BYTE hmac_value[20] = {'h', 'm', 'a', 'c', '-', 'k', 'e', 'y', '-', 't',
                          'w', 'e', 'n', 't', 'y', '-', 'b', 'y', 't', 'e'};
// Filler where the content does not matter. As a CKA_START_DATE it is also too short, since a
// CK_DATE is eight characters.
CK_BYTE some_bytes[3] = {'x', 'y', 'z'};
// The DER OCTET STRING of an uncompressed point: P-256's generator (FIPS 186-4 D.1.2.3), and a point
// off the curve.
CK_BYTE p256_generator[67] = {
    0x04, 0x41, 0x04, 0x6B, 0x17, 0xD1, 0xF2, 0xE1, 0x2C, 0x42, 0x47, 0xF8, 0xBC, 0xE6, 0xE5, 0x63, 0xA4,
    0x40, 0xF2, 0x77, 0x03, 0x7D, 0x81, 0x2D, 0xEB, 0x33, 0xA0, 0xF4, 0xA1, 0x39, 0x45, 0xD8, 0x98, 0xC2,
    0x96, 0x4F, 0xE3, 0x42, 0xE2, 0xFE, 0x1A, 0x7F, 0x9B, 0x8E, 0xE7, 0xEB, 0x4A, 0x7C, 0x0F, 0x9E, 0x16,
    0x2B, 0xCE, 0x33, 0x57, 0x6B, 0x31, 0x5E, 0xCE, 0xCB, 0xB6, 0x40, 0x68, 0x37, 0xBF, 0x51, 0xF5};
// The header is well formed: tag 0x04, length 0x41 (65), then 0x04 for an uncompressed point. What
// follows is an x starting with 0x01 and a y of zero, and P-256 has no point whose y is zero. A
// check of tag and length alone would let it through, so the refusal has to come from the curve
// equation.
CK_BYTE off_curve_point[67] = {0x04, 0x41, 0x04, 0x01};
CK_BYTE exponent_3[1] = {0x03};
// Big-endian, as PKCS #11 writes big integers: 0x010001 is 65537.
CK_BYTE exponent_65537[3] = {0x01, 0x00, 0x01};
// DER of the OID of P-256 (1.2.840.10045.3.1.7).
CK_BYTE p256_params[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

// Makes a template entry that points at the caller's variable without copying it, so the variable
// must outlive every use of the entry. The length is the size of the static type: 1 for yes, 16
// for aes_value because the array is taken by reference and does not decay. A pointer or a vector
// would give the size of the object itself, so entries of that kind are written out by hand.
template <typename T> CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, T &value) {
    return {type, &value, sizeof value};
}

// The smallest template that makes an AES key, on which many cases build through with(). It has to
// be defined above the row tables, since they copy it during static initialisation, which runs in
// order of definition within a file.
const std::vector<CK_ATTRIBUTE> AES_KEY = {attr(CKA_CLASS, secret_class), attr(CKA_KEY_TYPE, aes_type),
                                           attr(CKA_VALUE, aes_value)};
// Appends to a copy, so AES_KEY and the other shared templates stay as they are. Entries are
// neither merged nor replaced: a type present in both parts would appear twice in the result.
// AES_KEY with one more entry gives four.
std::vector<CK_ATTRIBUTE> with(std::vector<CK_ATTRIBUTE> base, std::vector<CK_ATTRIBUTE> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// A read-write session on the token with the user logged in.
class OwnKeys : public testing::Test {
  protected:
    // Runs for every case, so each starts with a fresh token and a logged-in session. A failed
    // ASSERT ends SetUp early, GoogleTest then skips the test body but still calls TearDown.
    void SetUp() override {
        // The variable is set before the module is fetched and initialised, so that it is in place
        // whichever step reads it. The last argument lets it replace the path left by the previous
        // test, whose folder was another one.
        setenv("VANTOR_MOCK_OBJECTS", folder.write("tokens.txt", OWN_TOKEN).c_str(), 1);
        m = module_functions();
        ASSERT_NE(m, nullptr);
        ASSERT_CKR(CKR_OK, m->C_Initialize(nullptr));
        // CKF_SERIAL_SESSION is mandatory in PKCS #11. The read-write flag is needed by cases that
        // make token objects, such as the copy that sets CKA_TOKEN.
        ASSERT_CKR(CKR_OK, m->C_OpenSession(OWN_SLOT, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                            &session));
        // Without the login even AES_KEY could not be created, because secret keys are private by
        // default; PrivateObjectsNeedTheLogin shows the code that comes back then.
        ASSERT_CKR(CKR_OK, m->C_Login(session, CKU_USER, USER_PIN, sizeof USER_PIN));
    }
    // Finalizing lets the next test's C_Initialize start anew. The pointer is null when SetUp
    // stopped at its first assertion, and the result is not looked at because SetUp may also have
    // stopped before initialising.
    void TearDown() override {
        if (m != nullptr)
            m->C_Finalize(nullptr);
    }

    // The template is taken by value because C_CreateObject wants a non-const pointer. The code is
    // handed back unchecked, so callers can expect a refusal as well as success.
    CK_RV create(std::vector<CK_ATTRIBUTE> templ, CK_OBJECT_HANDLE *handle) {
        return m->C_CreateObject(session, templ.data(), templ.size(), handle);
    }
    // For objects a test needs as a starting point. A failure is recorded without ending the test,
    // and the handle then keeps its starting value of 0, the invalid handle of PKCS #11, unless
    // the call wrote to it.
    CK_OBJECT_HANDLE made(std::vector<CK_ATTRIBUTE> templ) {
        CK_OBJECT_HANDLE handle = 0;
        EXPECT_CKR(CKR_OK, create(templ, &handle));
        return handle;
    }
    // The attribute's bytes, or an empty vector with the failure recorded.
    Bytes value(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
        // A null pValue asks for the length alone, for example 16 for aes_value. The second call
        // passes a buffer of exactly that size.
        CK_ATTRIBUTE entry = {type, nullptr, 0};
        EXPECT_CKR(CKR_OK, m->C_GetAttributeValue(session, object, &entry, 1))
            << "attribute 0x" << std::hex << type;
        // CK_UNAVAILABLE_INFORMATION is the largest CK_ULONG, so going on would try to size a
        // vector with it.
        if (entry.ulValueLen == CK_UNAVAILABLE_INFORMATION)
            return {};
        Bytes bytes(entry.ulValueLen);
        entry.pValue = bytes.data();
        EXPECT_CKR(CKR_OK, m->C_GetAttributeValue(session, object, &entry, 1));
        return bytes;
    }
    // The bytes are copied only when there are exactly as many as a CK_ULONG has. Otherwise the
    // failure is recorded and 0 is returned, so the caller's own comparison may fail as well.
    CK_ULONG ulong_value(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
        Bytes bytes = value(object, type);
        CK_ULONG result = 0;
        EXPECT_EQ(sizeof result, bytes.size());
        if (bytes.size() == sizeof result)
            memcpy(&result, bytes.data(), sizeof result);
        return result;
    }
    // A flag as "true", "false" or what went wrong.
    std::string flag(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
        // A wrong length becomes text such as "length 0", which matches neither "true" nor
        // "false". A comparison with either one then fails and shows the reason in its message.
        Bytes bytes = value(object, type);
        if (bytes.size() != 1)
            return "length " + std::to_string(bytes.size());
        return bytes[0] ? "true" : "false";
    }
    // Makes a 256-bit key, with the extra entries placed after the length. Without extras the key
    // keeps the token's defaults, which DefaultsOfAGeneratedSecretKey relies on.
    CK_OBJECT_HANDLE generate_aes(std::vector<CK_ATTRIBUTE> more = {}) {
        CK_MECHANISM mechanism = {CKM_AES_KEY_GEN, nullptr, 0};
        std::vector<CK_ATTRIBUTE> templ = with({attr(CKA_VALUE_LEN, length_32)}, more);
        CK_OBJECT_HANDLE key = 0;
        EXPECT_CKR(CKR_OK, m->C_GenerateKey(session, &mechanism, templ.data(), templ.size(), &key));
        return key;
    }
    // Both templates are copies, so the entry added to the private one does not reach the caller's
    // vector. A failed generation is recorded but does not stop the test, and the callers start
    // their handles at 0.
    void generate_pair(CK_MECHANISM_TYPE type, std::vector<CK_ATTRIBUTE> pub, std::vector<CK_ATTRIBUTE> priv,
                       CK_OBJECT_HANDLE *public_key, CK_OBJECT_HANDLE *private_key) {
        // The entry point takes no empty template; a session key is the default anyway.
        priv.push_back(attr(CKA_TOKEN, no));
        CK_MECHANISM mechanism = {type, nullptr, 0};
        EXPECT_CKR(CKR_OK, m->C_GenerateKeyPair(session, &mechanism, pub.data(), pub.size(), priv.data(),
                                                priv.size(), public_key, private_key));
    }
    // The curve is named in the public template only; the private key takes it over, as
    // DefaultsOfAGeneratedPair checks.
    void generate_ec(std::vector<CK_ATTRIBUTE> priv, CK_OBJECT_HANDLE *public_key,
                     CK_OBJECT_HANDLE *private_key) {
        generate_pair(CKM_EC_KEY_PAIR_GEN, {attr(CKA_EC_PARAMS, p256_params)}, priv, public_key, private_key);
    }
    // Size and public exponent belong in the public template. The caller's entries go to the
    // private key, which is the half whose flags the tests vary.
    void generate_rsa(std::vector<CK_ATTRIBUTE> priv, CK_OBJECT_HANDLE *public_key,
                      CK_OBJECT_HANDLE *private_key) {
        generate_pair(CKM_RSA_PKCS_KEY_PAIR_GEN,
                      {attr(CKA_MODULUS_BITS, modulus_bits), attr(CKA_PUBLIC_EXPONENT, exponent_65537)}, priv,
                      public_key, private_key);
    }
    // Asks for the length with a null buffer, then wraps into a buffer of that size. The final
    // resize trims the result in case the second call reports fewer bytes than the first
    // announced.
    Bytes wrap(CK_MECHANISM_TYPE type, CK_OBJECT_HANDLE wrapping_key, CK_OBJECT_HANDLE key) {
        CK_MECHANISM mechanism = {type, nullptr, 0};
        CK_ULONG len = 0;
        EXPECT_CKR(CKR_OK, m->C_WrapKey(session, &mechanism, wrapping_key, key, nullptr, &len));
        Bytes wrapped(len);
        EXPECT_CKR(CKR_OK, m->C_WrapKey(session, &mechanism, wrapping_key, key, wrapped.data(), &len));
        wrapped.resize(len);
        return wrapped;
    }

    // As a member it lives until the fixture is destroyed, which is after TearDown, so the token
    // file outlasts C_Finalize.
    TokenFolder folder;
    CK_FUNCTION_LIST *m = nullptr;
    CK_SESSION_HANDLE session = 0;
};

// One template and the code it gets, for C_CreateObject, C_GenerateKey (CKM_AES_KEY_GEN) or
// C_GenerateKeyPair (CKM_RSA_PKCS_KEY_PAIR_GEN, the template for the public or the private key).
enum class Call { create, generate, public_of_pair, private_of_pair };
// The template's entries point at the variables above, so copying a row copies pointers, not
// values. The expected code also decides what the test demands of the handles.
struct TemplateRow {
    const char *name;
    Call call;
    std::vector<CK_ATTRIBUTE> templ;
    CK_RV expected;
};

// Joins the logged-in fixture with the row parameter. SetUp runs once for each row, so no row sees
// objects made by another.
class TemplateRules : public OwnKeys, public testing::WithParamInterface<TemplateRow> {};

// Sends the row's template to the call it names. The template is copied first because GetParam()
// is const and the PKCS #11 functions take non-const pointers.
TEST_P(TemplateRules, AnswerTheirCode) {
    const TemplateRow &row = GetParam();
    // The marker shows whether the module wrote to a handle: a refused call has to leave both as
    // they were.
    CK_OBJECT_HANDLE first = UNTOUCHED, second = UNTOUCHED;
    std::vector<CK_ATTRIBUTE> templ = row.templ;
    // The good halves for the key pair calls. The row replaces one of them, so a refusal can only
    // be due to the row's template.
    std::vector<CK_ATTRIBUTE> pub = {attr(CKA_MODULUS_BITS, modulus_bits)};
    std::vector<CK_ATTRIBUTE> priv = {attr(CKA_SIGN, yes)};
    CK_MECHANISM aes = {CKM_AES_KEY_GEN, nullptr, 0};
    CK_MECHANISM rsa = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    switch (row.call) {
    case Call::create:
        EXPECT_CKR(row.expected, m->C_CreateObject(session, templ.data(), templ.size(), &first));
        break;
    case Call::generate:
        EXPECT_CKR(row.expected, m->C_GenerateKey(session, &aes, templ.data(), templ.size(), &first));
        break;
    case Call::public_of_pair:
        EXPECT_CKR(row.expected, m->C_GenerateKeyPair(session, &rsa, templ.data(), templ.size(), priv.data(),
                                                      priv.size(), &first, &second));
        break;
    case Call::private_of_pair:
        EXPECT_CKR(row.expected, m->C_GenerateKeyPair(session, &rsa, pub.data(), pub.size(), templ.data(),
                                                      templ.size(), &first, &second));
        break;
    }
    // For the create and generate calls the second handle is not passed at all and keeps the
    // marker anyway. On success only the first is checked, since that is the one all four calls
    // fill.
    if (row.expected != CKR_OK) {
        EXPECT_EQ(UNTOUCHED, first);
        EXPECT_EQ(UNTOUCHED, second);
    } else {
        EXPECT_NE(UNTOUCHED, first);
    }
}

// The codes follow a pattern: a missing attribute is incomplete, one that contradicts the call or
// the class is inconsistent, a bad length or value is value-invalid, one foreign to the object is
// type-invalid, and one the token sets itself is read-only. Some rows also fix which complaint
// wins. SignOnAPublicKey carries a malformed three-byte point as well, yet the foreign CKA_SIGN is
// reported; SecretKeyTypeForAPrivateKey has no value either, yet the contradiction is.
const TemplateRow template_rows[] = {
    {"DataObjectIsMade", Call::create, {attr(CKA_CLASS, data_class), attr(CKA_VALUE, some_bytes)}, CKR_OK},
    {"AesKeyIsMade", Call::create, AES_KEY, CKR_OK},
    {"NoClass", Call::create, {attr(CKA_VALUE, some_bytes)}, CKR_TEMPLATE_INCOMPLETE},
    {"ClassOfTwoBytes",
     Call::create,
     {{CKA_CLASS, two_bytes, sizeof two_bytes}},
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"VendorClassKeepsWhatItIsGiven",
     Call::create,
     {attr(CKA_CLASS, vendor_class), attr(CKA_ISSUER, some_bytes), attr(CKA_SERIAL_NUMBER, some_bytes)},
     CKR_OK},
    {"ClassOfNoObjectTheTokenMakes",
     Call::create,
     {attr(CKA_CLASS, hardware_class)},
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"KeyWithoutKeyType",
     Call::create,
     {attr(CKA_CLASS, secret_class), attr(CKA_VALUE, aes_value)},
     CKR_TEMPLATE_INCOMPLETE},
    {"SecretKeyWithoutValue",
     Call::create,
     {attr(CKA_CLASS, secret_class), attr(CKA_KEY_TYPE, aes_type)},
     CKR_TEMPLATE_INCOMPLETE},
    {"AesValueOf20Bytes",
     Call::create,
     {attr(CKA_CLASS, secret_class), attr(CKA_KEY_TYPE, aes_type), attr(CKA_VALUE, twenty_bytes)},
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"DesValueOf16Bytes",
     Call::create,
     {attr(CKA_CLASS, secret_class), attr(CKA_KEY_TYPE, des_type), attr(CKA_VALUE, aes_value)},
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"ValueLenOnCreate", Call::create, with(AES_KEY, {attr(CKA_VALUE_LEN, length_16)}),
     CKR_TEMPLATE_INCONSISTENT},
    {"LocalGiven", Call::create, with(AES_KEY, {attr(CKA_LOCAL, no)}), CKR_ATTRIBUTE_READ_ONLY},
    {"KeyGenMechanismGiven", Call::create, with(AES_KEY, {attr(CKA_KEY_GEN_MECHANISM, aes_gen)}),
     CKR_ATTRIBUTE_READ_ONLY},
    {"AlwaysSensitiveGiven", Call::create, with(AES_KEY, {attr(CKA_ALWAYS_SENSITIVE, yes)}),
     CKR_ATTRIBUTE_READ_ONLY},
    {"NeverExtractableGiven", Call::create, with(AES_KEY, {attr(CKA_NEVER_EXTRACTABLE, yes)}),
     CKR_ATTRIBUTE_READ_ONLY},
    {"BooleanOfTwoBytes", Call::create, with(AES_KEY, {{CKA_SENSITIVE, two_bytes, sizeof two_bytes}}),
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"DateOfThreeBytes", Call::create, with(AES_KEY, {attr(CKA_START_DATE, some_bytes)}),
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"ModulusOnADataObject",
     Call::create,
     {attr(CKA_CLASS, data_class), attr(CKA_MODULUS, some_bytes)},
     CKR_ATTRIBUTE_TYPE_INVALID},
    {"SignOnAPublicKey",
     Call::create,
     {attr(CKA_CLASS, public_class), attr(CKA_KEY_TYPE, ec_type), attr(CKA_EC_PARAMS, p256_params),
      attr(CKA_EC_POINT, some_bytes), attr(CKA_SIGN, yes)},
     CKR_ATTRIBUTE_TYPE_INVALID},
    {"SecretKeyTypeForAPrivateKey",
     Call::create,
     {attr(CKA_CLASS, private_class), attr(CKA_KEY_TYPE, aes_type)},
     CKR_TEMPLATE_INCONSISTENT},
    {"RsaPublicKeyWithoutExponent",
     Call::create,
     {attr(CKA_CLASS, public_class), attr(CKA_KEY_TYPE, rsa_type), attr(CKA_MODULUS, some_bytes)},
     CKR_TEMPLATE_INCOMPLETE},
    {"RsaModulusBitsOnCreate",
     Call::create,
     {attr(CKA_CLASS, public_class), attr(CKA_KEY_TYPE, rsa_type), attr(CKA_MODULUS, some_bytes),
      attr(CKA_PUBLIC_EXPONENT, exponent_3), attr(CKA_MODULUS_BITS, modulus_bits)},
     CKR_TEMPLATE_INCONSISTENT},
    {"EcPointOffTheCurve",
     Call::create,
     {attr(CKA_CLASS, public_class), attr(CKA_KEY_TYPE, ec_type), attr(CKA_EC_PARAMS, p256_params),
      attr(CKA_EC_POINT, off_curve_point)},
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"EcPublicKeyIsMade",
     Call::create,
     {attr(CKA_CLASS, public_class), attr(CKA_KEY_TYPE, ec_type), attr(CKA_EC_PARAMS, p256_params),
      attr(CKA_EC_POINT, p256_generator)},
     CKR_OK},
    {"EcPublicKeyWithoutPoint",
     Call::create,
     {attr(CKA_CLASS, public_class), attr(CKA_KEY_TYPE, ec_type), attr(CKA_EC_PARAMS, p256_params)},
     CKR_TEMPLATE_INCOMPLETE},
    {"EcPrivateKeyWithoutValue",
     Call::create,
     {attr(CKA_CLASS, private_class), attr(CKA_KEY_TYPE, ec_type), attr(CKA_EC_PARAMS, p256_params)},
     CKR_TEMPLATE_INCOMPLETE},
    {"CertificateWithoutType",
     Call::create,
     {attr(CKA_CLASS, certificate_class), attr(CKA_VALUE, some_bytes)},
     CKR_TEMPLATE_INCOMPLETE},
    {"CertificateWithoutValue",
     Call::create,
     {attr(CKA_CLASS, certificate_class), attr(CKA_CERTIFICATE_TYPE, x509_type)},
     CKR_TEMPLATE_INCOMPLETE},
    {"TrustedCertificateFromTheUser",
     Call::create,
     {attr(CKA_CLASS, certificate_class), attr(CKA_CERTIFICATE_TYPE, x509_type), attr(CKA_VALUE, some_bytes),
      attr(CKA_TRUSTED, yes)},
     CKR_ATTRIBUTE_READ_ONLY},
    {"GeneratedKeyIsMade", Call::generate, {attr(CKA_VALUE_LEN, length_16)}, CKR_OK},
    {"GeneratedWithAValue",
     Call::generate,
     {attr(CKA_VALUE_LEN, length_16), attr(CKA_VALUE, aes_value)},
     CKR_TEMPLATE_INCONSISTENT},
    {"GeneratedWithAnotherKeyType",
     Call::generate,
     {attr(CKA_VALUE_LEN, length_16), attr(CKA_KEY_TYPE, des_type)},
     CKR_TEMPLATE_INCONSISTENT},
    {"GeneratedWithAnotherClass",
     Call::generate,
     {attr(CKA_VALUE_LEN, length_16), attr(CKA_CLASS, data_class)},
     CKR_TEMPLATE_INCONSISTENT},
    {"GeneratedAsLocal",
     Call::generate,
     {attr(CKA_VALUE_LEN, length_16), attr(CKA_LOCAL, yes)},
     CKR_ATTRIBUTE_READ_ONLY},
    {"PairIsMade", Call::public_of_pair, {attr(CKA_MODULUS_BITS, modulus_bits)}, CKR_OK},
    {"PairWithAModulus",
     Call::public_of_pair,
     {attr(CKA_MODULUS_BITS, modulus_bits), attr(CKA_MODULUS, some_bytes)},
     CKR_TEMPLATE_INCONSISTENT},
    {"PairWithAPrivateExponent",
     Call::private_of_pair,
     {attr(CKA_PRIVATE_EXPONENT, some_bytes)},
     CKR_TEMPLATE_INCONSISTENT},
    {"PairWithVerifyOnThePrivateKey",
     Call::private_of_pair,
     {attr(CKA_VERIFY, yes)},
     CKR_ATTRIBUTE_TYPE_INVALID},
};

// CaseName() supplies the test names. GoogleTest needs them to be unique within the suite and made
// of letters, digits and underscores, which limits what a new row may be called.
INSTANTIATE_TEST_SUITE_P(Rows, TemplateRules, testing::ValuesIn(template_rows), CaseName());

TEST_F(OwnKeys, MechanismsOutsideTheTokensListAreInvalid) {
    CK_OBJECT_HANDLE key = UNTOUCHED;
    CK_ULONG len = 16;
    std::vector<CK_ATTRIBUTE> templ = {attr(CKA_VALUE_LEN, len)};
    CK_BYTE generate[] = "generate";
    CK_MECHANISM mock = {CKM_MOCK_GENERATE, generate, sizeof generate};
    EXPECT_CKR(CKR_MECHANISM_INVALID, m->C_GenerateKey(session, &mock, templ.data(), templ.size(), &key));
    // SHA-256 is a known mechanism, but one for digests, so it must be refused here just like one
    // the token does not list.
    CK_MECHANISM digest = {CKM_SHA256, nullptr, 0};
    EXPECT_CKR(CKR_MECHANISM_INVALID, m->C_GenerateKey(session, &digest, templ.data(), templ.size(), &key));
    // The mechanism is right for C_GenerateKey and wrong for a pair: validity depends on the
    // function called, not on the mechanism alone.
    CK_MECHANISM pair = {CKM_AES_KEY_GEN, nullptr, 0};
    EXPECT_CKR(CKR_MECHANISM_INVALID, m->C_GenerateKeyPair(session, &pair, templ.data(), templ.size(),
                                                           templ.data(), templ.size(), &key, &key));
    // One variable went into all three calls, so a single check covers them.
    EXPECT_EQ(UNTOUCHED, key);
}

TEST_F(OwnKeys, PrivateObjectsNeedTheLogin) {
    // Undoes the login that SetUp made. The session itself stays open and can still make public
    // objects.
    ASSERT_CKR(CKR_OK, m->C_Logout(session));
    CK_OBJECT_HANDLE key = UNTOUCHED;
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, create(AES_KEY, &key))
        << "secret keys are private unless said otherwise";
    CK_MECHANISM mechanism = {CKM_AES_KEY_GEN, nullptr, 0};
    CK_ATTRIBUTE templ[] = {attr(CKA_VALUE_LEN, length_16)};
    EXPECT_CKR(CKR_USER_NOT_LOGGED_IN, m->C_GenerateKey(session, &mechanism, templ, 1, &key));
    // This has to come before the two successful calls below, which write real handles into the
    // same variable.
    EXPECT_EQ(UNTOUCHED, key);
    // The same key as above with CKA_PRIVATE turned off, which shows that privacy was the reason
    // for the refusal.
    EXPECT_CKR(CKR_OK, create(with(AES_KEY, {attr(CKA_PRIVATE, no)}), &key));
    EXPECT_CKR(CKR_OK, create({attr(CKA_CLASS, data_class)}, &key)) << "data objects are public";
}

TEST_F(OwnKeys, TokenKeysNeedAReadWriteSession) {
    CK_SESSION_HANDLE reader = 0;
    // Opened without CKF_RW_SESSION. The login belongs to the application on this token and not to
    // one session, so the user counts as logged in here too and a refusal is about writing.
    ASSERT_CKR(CKR_OK, m->C_OpenSession(OWN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &reader));
    CK_MECHANISM mechanism = {CKM_AES_KEY_GEN, nullptr, 0};
    CK_ATTRIBUTE templ[] = {attr(CKA_VALUE_LEN, length_16), attr(CKA_TOKEN, yes)};
    CK_OBJECT_HANDLE key = UNTOUCHED;
    // The count chooses the template: with 2 the CKA_TOKEN entry is included, with 1 in the next
    // call it is left out and the key becomes a session key.
    EXPECT_CKR(CKR_SESSION_READ_ONLY, m->C_GenerateKey(reader, &mechanism, templ, 2, &key));
    EXPECT_CKR(CKR_OK, m->C_GenerateKey(reader, &mechanism, templ, 1, &key)) << "a session key is fine";
}

// Defaults: a secret key created and one generated, a data object and a certificate.
TEST_F(OwnKeys, DefaultsOfACreatedSecretKey) {
    CK_OBJECT_HANDLE key = made(AES_KEY);
    EXPECT_EQ("false", flag(key, CKA_TOKEN));
    EXPECT_EQ("true", flag(key, CKA_PRIVATE));
    EXPECT_EQ("true", flag(key, CKA_MODIFIABLE));
    EXPECT_EQ("true", flag(key, CKA_COPYABLE));
    EXPECT_EQ("true", flag(key, CKA_DESTROYABLE));
    EXPECT_EQ("true", flag(key, CKA_SENSITIVE));
    EXPECT_EQ("false", flag(key, CKA_EXTRACTABLE));
    // These usages are on unless the template says otherwise, while CKA_DERIVE below is off. That
    // is why tests that derive set it themselves.
    for (CK_ATTRIBUTE_TYPE usage : {CKA_ENCRYPT, CKA_DECRYPT, CKA_SIGN, CKA_VERIFY, CKA_WRAP, CKA_UNWRAP})
        EXPECT_EQ("true", flag(key, usage)) << "usage 0x" << std::hex << usage;
    EXPECT_EQ("false", flag(key, CKA_DERIVE));
    EXPECT_EQ("false", flag(key, CKA_LOCAL));
    // The read succeeds and the value itself is CK_UNAVAILABLE_INFORMATION: no mechanism generated
    // this key. It is not the length marker of a refused attribute, which value() would have
    // turned into an empty vector.
    EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, ulong_value(key, CKA_KEY_GEN_MECHANISM));
    EXPECT_EQ("false", flag(key, CKA_ALWAYS_SENSITIVE)) << "its value was seen outside the token";
    EXPECT_EQ("false", flag(key, CKA_NEVER_EXTRACTABLE));
    // Worked out from the 16 bytes of CKA_VALUE. AES_KEY does not state it, and a template that
    // did would be refused, as the row ValueLenOnCreate shows.
    EXPECT_EQ(16u, ulong_value(key, CKA_VALUE_LEN));
    for (CK_ATTRIBUTE_TYPE empty : {CKA_ID, CKA_LABEL, CKA_START_DATE, CKA_END_DATE})
        EXPECT_EQ(Bytes{}, value(key, empty)) << "attribute 0x" << std::hex << empty;
    CK_ATTRIBUTE recover = {CKA_SIGN_RECOVER, nullptr, 0};
    EXPECT_CKR(CKR_ATTRIBUTE_TYPE_INVALID, m->C_GetAttributeValue(session, key, &recover, 1))
        << "secret keys do not sign with recovery";
}

TEST_F(OwnKeys, DefaultsOfAGeneratedSecretKey) {
    CK_OBJECT_HANDLE key = generate_aes();
    EXPECT_EQ("true", flag(key, CKA_LOCAL));
    EXPECT_EQ(CKM_AES_KEY_GEN, ulong_value(key, CKA_KEY_GEN_MECHANISM));
    EXPECT_EQ(CKK_AES, ulong_value(key, CKA_KEY_TYPE));
    EXPECT_EQ(CKO_SECRET_KEY, ulong_value(key, CKA_CLASS));
    EXPECT_EQ(32u, ulong_value(key, CKA_VALUE_LEN));
    EXPECT_EQ("true", flag(key, CKA_SENSITIVE));
    // Here the value arose inside the token with the closed defaults, so both history flags are
    // true. For the created key above they were false although its present flags were the same.
    EXPECT_EQ("true", flag(key, CKA_ALWAYS_SENSITIVE));
    EXPECT_EQ("true", flag(key, CKA_NEVER_EXTRACTABLE));
    EXPECT_EQ("true", flag(key, CKA_PRIVATE));
    EXPECT_EQ("false", flag(key, CKA_TOKEN));

    // Generated readable, it was never sensitive; made unextractable later, it was extractable once.
    CK_OBJECT_HANDLE open = generate_aes({attr(CKA_SENSITIVE, no), attr(CKA_EXTRACTABLE, yes)});
    EXPECT_EQ("false", flag(open, CKA_ALWAYS_SENSITIVE));
    EXPECT_EQ("false", flag(open, CKA_NEVER_EXTRACTABLE));
    // The value can be read because both flags were opened in the template; either one alone would
    // keep it hidden, as the SensitiveReads rows show.
    EXPECT_EQ(32u, value(open, CKA_VALUE).size());
    // Both changes go in the direction that is allowed, towards a more closed key. They alter the
    // present flags but not the two history flags.
    CK_ATTRIBUTE closing[] = {attr(CKA_SENSITIVE, yes), attr(CKA_EXTRACTABLE, no)};
    ASSERT_CKR(CKR_OK, m->C_SetAttributeValue(session, open, closing, 2));
    EXPECT_EQ("false", flag(open, CKA_ALWAYS_SENSITIVE));
    EXPECT_EQ("false", flag(open, CKA_NEVER_EXTRACTABLE));
}

TEST_F(OwnKeys, DefaultsOfADataObjectAndACertificate) {
    CK_OBJECT_HANDLE data = made({attr(CKA_CLASS, data_class)});
    EXPECT_EQ("false", flag(data, CKA_PRIVATE));
    EXPECT_EQ("false", flag(data, CKA_TOKEN));
    EXPECT_EQ("true", flag(data, CKA_MODIFIABLE));
    for (CK_ATTRIBUTE_TYPE empty : {CKA_LABEL, CKA_APPLICATION, CKA_OBJECT_ID, CKA_VALUE})
        EXPECT_EQ(Bytes{}, value(data, empty)) << "attribute 0x" << std::hex << empty;
    CK_OBJECT_HANDLE certificate = made({attr(CKA_CLASS, certificate_class),
                                         attr(CKA_CERTIFICATE_TYPE, x509_type), attr(CKA_VALUE, some_bytes)});
    EXPECT_EQ("false", flag(certificate, CKA_PRIVATE));
    EXPECT_EQ("false", flag(certificate, CKA_TRUSTED));
    // Zero is the standard's value for an unspecified category.
    EXPECT_EQ(0u, ulong_value(certificate, CKA_CERTIFICATE_CATEGORY));
    for (CK_ATTRIBUTE_TYPE empty : {CKA_SUBJECT, CKA_ID, CKA_ISSUER, CKA_SERIAL_NUMBER})
        EXPECT_EQ(Bytes{}, value(certificate, empty)) << "attribute 0x" << std::hex << empty;
    // A certificate does not have this attribute at all, which is a different answer from having
    // it with the value false.
    CK_ATTRIBUTE sensitive = {CKA_SENSITIVE, nullptr, 0};
    EXPECT_CKR(CKR_ATTRIBUTE_TYPE_INVALID, m->C_GetAttributeValue(session, certificate, &sensitive, 1));
}

TEST_F(OwnKeys, DefaultsOfAGeneratedPair) {
    CK_OBJECT_HANDLE pub = 0, priv = 0;
    // The private template is empty here; generate_pair adds the CKA_TOKEN entry that the call
    // needs, so these are still the defaults.
    generate_ec({}, &pub, &priv);
    EXPECT_EQ("false", flag(pub, CKA_PRIVATE));
    EXPECT_EQ("true", flag(priv, CKA_PRIVATE));
    EXPECT_EQ("true", flag(priv, CKA_SENSITIVE));
    EXPECT_EQ("false", flag(priv, CKA_EXTRACTABLE));
    EXPECT_EQ("true", flag(priv, CKA_ALWAYS_SENSITIVE));
    EXPECT_EQ("true", flag(priv, CKA_NEVER_EXTRACTABLE));
    for (CK_OBJECT_HANDLE key : {pub, priv}) {
        EXPECT_EQ("true", flag(key, CKA_LOCAL));
        EXPECT_EQ(CKM_EC_KEY_PAIR_GEN, ulong_value(key, CKA_KEY_GEN_MECHANISM));
        EXPECT_EQ(CKK_EC, ulong_value(key, CKA_KEY_TYPE));
        EXPECT_EQ("false", flag(key, CKA_DERIVE));
    }
    for (CK_ATTRIBUTE_TYPE usage : {CKA_VERIFY, CKA_ENCRYPT, CKA_VERIFY_RECOVER, CKA_WRAP})
        EXPECT_EQ("true", flag(pub, usage)) << "usage 0x" << std::hex << usage;
    for (CK_ATTRIBUTE_TYPE usage : {CKA_SIGN, CKA_DECRYPT, CKA_SIGN_RECOVER, CKA_UNWRAP})
        EXPECT_EQ("true", flag(priv, usage)) << "usage 0x" << std::hex << usage;
    // The curve was given in the public template alone, yet the private key reports the same DER
    // bytes.
    EXPECT_EQ(Bytes(p256_params, p256_params + sizeof p256_params), value(priv, CKA_EC_PARAMS));
}

// Reading secrets: refused for sensitive or unextractable keys, while the template's other entries are
// filled in.
struct ReadRow {
    const char *name;
    // Appended to AES_KEY before the key is made. None of the rows sets a label, and the test
    // counts on that.
    std::vector<CK_ATTRIBUTE> extra;
    bool readable;
};

class SensitiveReads : public OwnKeys, public testing::WithParamInterface<ReadRow> {};

// Reads the value and the label in one call. The value comes first in the template, so the label
// shows that the token goes on after an entry it refuses.
TEST_P(SensitiveReads, HideTheValueOnly) {
    CK_OBJECT_HANDLE key = made(with(AES_KEY, GetParam().extra));
    CK_BYTE label[8] = {};
    // Zeroed beforehand, so that the refused case can tell whether any byte of the key was written
    // into it.
    CK_BYTE secret[16] = {};
    CK_ATTRIBUTE templ[] = {{CKA_VALUE, secret, sizeof secret}, {CKA_LABEL, label, sizeof label}};
    if (GetParam().readable) {
        EXPECT_CKR(CKR_OK, m->C_GetAttributeValue(session, key, templ, 2));
        EXPECT_EQ(Bytes(aes_value, aes_value + 16), Bytes(secret, secret + 16));
    } else {
        EXPECT_CKR(CKR_ATTRIBUTE_SENSITIVE, m->C_GetAttributeValue(session, key, templ, 2));
        EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, templ[0].ulValueLen);
        EXPECT_EQ(Bytes(16, 0), Bytes(secret, secret + 16)) << "nothing of the value is written";
    }
    // The length went in as 8, the room offered, and has to come back as 0 because the key has no
    // label. Had the entry been skipped, it would still be 8.
    EXPECT_EQ(0u, templ[1].ulValueLen) << "the label is read all the same";
}

// The rows are the four combinations of the two flags. A value is readable in just one of them:
// not sensitive and extractable.
const ReadRow read_rows[] = {
    {"SensitiveByDefault", {}, false},
    {"SensitiveAndExtractable", {attr(CKA_EXTRACTABLE, yes)}, false},
    {"NotSensitiveButUnextractable", {attr(CKA_SENSITIVE, no)}, false},
    {"NeitherSensitiveNorUnextractable", {attr(CKA_SENSITIVE, no), attr(CKA_EXTRACTABLE, yes)}, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, SensitiveReads, testing::ValuesIn(read_rows), CaseName());

TEST_F(OwnKeys, PrivateKeysHideTheirSecretParts) {
    CK_OBJECT_HANDLE pub = 0, priv = 0;
    generate_rsa({}, &pub, &priv);
    for (CK_ATTRIBUTE_TYPE part :
         {CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT}) {
        // With a null pValue this asks for no more than the length, and even that is refused for
        // the secret parts.
        CK_ATTRIBUTE entry = {part, nullptr, 0};
        EXPECT_CKR(CKR_ATTRIBUTE_SENSITIVE, m->C_GetAttributeValue(session, priv, &entry, 1))
            << "part 0x" << std::hex << part;
        EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, entry.ulValueLen);
    }
    EXPECT_EQ(value(pub, CKA_MODULUS), value(priv, CKA_MODULUS)) << "the public parts stay readable";
}

// Changes an object refuses: C_SetAttributeValue, C_CopyObject and C_DestroyObject.
enum class Change { set, copy, destroy };
// The test makes a new key from AES_KEY and extra, then applies templ to it. The destroy rows
// leave templ empty, since C_DestroyObject takes no template.
struct ChangeRow {
    const char *name;
    std::vector<CK_ATTRIBUTE> extra; // added to the AES key's template
    Change change;
    std::vector<CK_ATTRIBUTE> templ;
    CK_RV expected;
};

class Changes : public OwnKeys, public testing::WithParamInterface<ChangeRow> {};

// Three bytes without a terminating zero, as PKCS #11 strings carry their length separately.
CK_BYTE new_label[] = {'n', 'e', 'w'};

TEST_P(Changes, AnswerTheirCode) {
    const ChangeRow &row = GetParam();
    CK_OBJECT_HANDLE key = made(with(AES_KEY, row.extra));
    std::vector<CK_ATTRIBUTE> templ = row.templ;
    CK_OBJECT_HANDLE copy = UNTOUCHED;
    switch (row.change) {
    case Change::set:
        EXPECT_CKR(row.expected, m->C_SetAttributeValue(session, key, templ.data(), templ.size()));
        break;
    case Change::copy:
        EXPECT_CKR(row.expected, m->C_CopyObject(session, key, templ.data(), templ.size(), &copy));
        // Compares two booleans, so it holds in both directions: a handle is written when the copy
        // is made and left alone when it is refused.
        EXPECT_EQ(row.expected == CKR_OK, copy != UNTOUCHED);
        break;
    case Change::destroy:
        EXPECT_CKR(row.expected, m->C_DestroyObject(session, key));
        break;
    }
    // Reading the label serves two ends: value() expects the read to succeed, so the key still
    // exists, and the empty result shows that a refused label change left no trace. AES_KEY sets
    // no label, so empty is the starting state.
    if (row.expected != CKR_OK && row.change != Change::copy) {
        EXPECT_EQ(Bytes{}, value(key, CKA_LABEL)) << "the key is there, unchanged";
    }
}

// Two flags move one way only: CKA_SENSITIVE from false to true and CKA_EXTRACTABLE from true to
// false. By default a key is already at the closed end of both, so the rows that show the
// permitted step first open the flag in extra. CKA_TOKEN is refused by C_SetAttributeValue but
// accepted in a copy.
const ChangeRow change_rows[] = {
    {"LabelChanges", {}, Change::set, {{CKA_LABEL, new_label, sizeof new_label}}, CKR_OK},
    {"UnmodifiableRefusesChanges",
     {attr(CKA_MODIFIABLE, no)},
     Change::set,
     {{CKA_LABEL, new_label, sizeof new_label}},
     CKR_ACTION_PROHIBITED},
    {"ClassIsReadOnly", {}, Change::set, {attr(CKA_CLASS, data_class)}, CKR_ATTRIBUTE_READ_ONLY},
    {"KeyTypeIsReadOnly", {}, Change::set, {attr(CKA_KEY_TYPE, generic_type)}, CKR_ATTRIBUTE_READ_ONLY},
    {"ValueIsReadOnly", {}, Change::set, {attr(CKA_VALUE, rfc_key)}, CKR_ATTRIBUTE_READ_ONLY},
    {"LocalIsReadOnly", {}, Change::set, {attr(CKA_LOCAL, yes)}, CKR_ATTRIBUTE_READ_ONLY},
    {"SensitiveMayNotGoBack", {}, Change::set, {attr(CKA_SENSITIVE, no)}, CKR_ATTRIBUTE_READ_ONLY},
    {"SensitiveMayBeSet", {attr(CKA_SENSITIVE, no)}, Change::set, {attr(CKA_SENSITIVE, yes)}, CKR_OK},
    {"ExtractableMayNotComeBack", {}, Change::set, {attr(CKA_EXTRACTABLE, yes)}, CKR_ATTRIBUTE_READ_ONLY},
    {"ExtractableMayBeCleared",
     {attr(CKA_EXTRACTABLE, yes)},
     Change::set,
     {attr(CKA_EXTRACTABLE, no)},
     CKR_OK},
    {"TokenOnlyInACopy", {}, Change::set, {attr(CKA_TOKEN, yes)}, CKR_ATTRIBUTE_READ_ONLY},
    {"ForeignAttribute", {}, Change::set, {attr(CKA_MODULUS, some_bytes)}, CKR_ATTRIBUTE_TYPE_INVALID},
    {"BooleanOfTwoBytes",
     {},
     Change::set,
     {{CKA_ENCRYPT, two_bytes, sizeof two_bytes}},
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"CopyTakesAChange", {}, Change::copy, {attr(CKA_TOKEN, yes), attr(CKA_EXTRACTABLE, no)}, CKR_OK},
    {"UncopyableRefusesCopies", {attr(CKA_COPYABLE, no)}, Change::copy, {}, CKR_ACTION_PROHIBITED},
    {"CopyMayNotMakeItReadable", {}, Change::copy, {attr(CKA_SENSITIVE, no)}, CKR_ATTRIBUTE_READ_ONLY},
    {"Destroyed", {}, Change::destroy, {}, CKR_OK},
    {"IndestructibleRefusesDestruction",
     {attr(CKA_DESTROYABLE, no)},
     Change::destroy,
     {},
     CKR_ACTION_PROHIBITED},
};

INSTANTIATE_TEST_SUITE_P(Rows, Changes, testing::ValuesIn(change_rows), CaseName());

// Generated keys that libcrypto, called here, rebuilds from their public attributes.
EVP_PKEY *rebuilt(const char *type, OSSL_PARAM_BLD *build) {
    // Takes over the builder and frees it, while the key returned belongs to the caller. Values
    // pushed into the builder are referenced until this conversion, so callers must keep them
    // alive up to here; afterwards the parameters have their own copies.
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *pkey = nullptr;
    // If any step fails pkey stays null, which the callers test for. EVP_PKEY_PUBLIC_KEY restricts
    // the import to the public components.
    if (ctx != nullptr && EVP_PKEY_fromdata_init(ctx) == 1)
        EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params);
    // The OpenSSL free functions accept null, so this clean-up also serves the path where no
    // context was made.
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    return pkey;
}

// Runs libcrypto's own validation on the key and leaves the key to the caller. For an EC key this
// includes that the point lies on the curve.
bool public_key_valid(EVP_PKEY *pkey) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
    // Compared with 1 because OpenSSL can report failure with 0 or with a negative number, and a
    // negative one would count as true.
    const bool valid = ctx != nullptr && EVP_PKEY_public_check(ctx) == 1;
    EVP_PKEY_CTX_free(ctx);
    return valid;
}

TEST_F(OwnKeys, GeneratedRsaPairRebuildsInLibcrypto) {
    CK_OBJECT_HANDLE pub = 0, priv = 0;
    generate_rsa({}, &pub, &priv);
    Bytes modulus = value(pub, CKA_MODULUS);
    Bytes exponent = value(pub, CKA_PUBLIC_EXPONENT);
    // 2048 bits are 256 bytes. It is an ASSERT because the rest builds a key from these bytes.
    ASSERT_EQ(256u, modulus.size());
    EXPECT_EQ(Bytes(exponent_65537, exponent_65537 + 3), exponent);
    EXPECT_EQ(2048u, ulong_value(pub, CKA_MODULUS_BITS));
    EXPECT_EQ(modulus, value(priv, CKA_MODULUS));

    OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
    // BN_bin2bn reads big-endian bytes, the order in which PKCS #11 gives modulus and exponent, so
    // nothing is reversed.
    BIGNUM *n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM *e = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e);
    EVP_PKEY *pkey = rebuilt("RSA", build);
    // Freed only after rebuilt() has returned, since the builder refers to both numbers until it
    // is converted.
    BN_free(n);
    BN_free(e);
    ASSERT_NE(nullptr, pkey);
    EXPECT_EQ(2048, EVP_PKEY_get_bits(pkey));
    EXPECT_TRUE(public_key_valid(pkey));
    EVP_PKEY_free(pkey);
}

// The uncompressed point inside a CKA_EC_POINT's DER OCTET STRING.
Bytes point_of(const Bytes &ec_point) {
    // The first 0x04 is the DER tag and the second byte the length, which must match what follows:
    // for P-256 the value has 67 bytes and the length byte is 0x41, or 65. A single length byte is
    // enough for this curve. Anything else gives an empty vector, which the callers' size
    // assertions catch.
    if (ec_point.size() < 2 || ec_point[0] != 0x04 || ec_point[1] != ec_point.size() - 2)
        return {};
    return Bytes(ec_point.begin() + 2, ec_point.end());
}

EVP_PKEY *p256_public_key(const Bytes &point) {
    // The point is pushed by reference and stays valid because the caller's vector outlives
    // rebuilt(). "prime256v1" is OpenSSL's name for P-256, and the length 0 tells the builder to
    // measure the string itself. The caller frees the key.
    OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    return rebuilt("EC", build);
}

TEST_F(OwnKeys, GeneratedP256PairRebuildsInLibcrypto) {
    CK_OBJECT_HANDLE pub = 0, priv = 0;
    generate_ec({}, &pub, &priv);
    Bytes point = point_of(value(pub, CKA_EC_POINT));
    // One byte for the format and 32 each for x and y. point_of has already removed the DER
    // header.
    ASSERT_EQ(65u, point.size());
    EXPECT_EQ(0x04, point[0]) << "uncompressed";
    EVP_PKEY *pkey = p256_public_key(point);
    ASSERT_NE(nullptr, pkey);
    EXPECT_EQ(256, EVP_PKEY_get_bits(pkey));
    EXPECT_TRUE(public_key_valid(pkey)) << "the point is on the curve";
    EVP_PKEY_free(pkey);
}

// Wrapping: RFC 3394's answer, the length rule, and keys that come back as they went.
TEST_F(OwnKeys, AesKeyWrapGivesRfc3394sAnswer) {
    CK_OBJECT_HANDLE kek = made({attr(CKA_CLASS, secret_class), attr(CKA_KEY_TYPE, aes_type),
                                 attr(CKA_VALUE, rfc_kek), attr(CKA_WRAP, yes)});
    // CKA_EXTRACTABLE has to be set here: by default a created key is unextractable and C_WrapKey
    // would refuse it.
    CK_OBJECT_HANDLE key = made({attr(CKA_CLASS, secret_class), attr(CKA_KEY_TYPE, aes_type),
                                 attr(CKA_VALUE, rfc_key), attr(CKA_EXTRACTABLE, yes)});
    // RFC 3394 wrapping uses a fixed initial value and no randomness, so the output can be
    // compared byte for byte.
    EXPECT_EQ(rfc_wrapped, wrap(CKM_AES_KEY_WRAP, kek, key));

    CK_MECHANISM mechanism = {CKM_AES_KEY_WRAP, nullptr, 0};
    // One byte less than the 24 needed. The call must fail and still report the full length.
    CK_BYTE room[23] = {};
    CK_ULONG len = sizeof room;
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, m->C_WrapKey(session, &mechanism, kek, key, room, &len));
    EXPECT_EQ(24u, len);
}

// All four keys hold the same bytes and differ in their flags alone, so a different code can only
// come from a flag. The calls pass a null buffer, which shows that the flags are checked even when
// just the length is asked for.
TEST_F(OwnKeys, WrappingFollowsTheKeysFlags) {
    CK_OBJECT_HANDLE kek = made(with(AES_KEY, {attr(CKA_WRAP, no)}));
    CK_OBJECT_HANDLE kept = made(AES_KEY);
    CK_OBJECT_HANDLE open = made(with(AES_KEY, {attr(CKA_EXTRACTABLE, yes)}));
    CK_OBJECT_HANDLE wrapper = made(AES_KEY);
    CK_MECHANISM mechanism = {CKM_AES_KEY_WRAP, nullptr, 0};
    CK_ULONG len = 0;
    // The key to be wrapped is extractable here, so the refusal is about the missing CKA_WRAP. The
    // next call turns this round: a wrapping key that may wrap and a key that may not leave.
    EXPECT_CKR(CKR_KEY_FUNCTION_NOT_PERMITTED, m->C_WrapKey(session, &mechanism, kek, open, nullptr, &len));
    EXPECT_CKR(CKR_KEY_UNEXTRACTABLE, m->C_WrapKey(session, &mechanism, wrapper, kept, nullptr, &len));
    CK_MECHANISM mock = {CKM_MOCK_WRAP, nullptr, 0};
    EXPECT_CKR(CKR_MECHANISM_INVALID, m->C_WrapKey(session, &mock, wrapper, open, nullptr, &len));
    EXPECT_CKR(CKR_OK, m->C_WrapKey(session, &mechanism, wrapper, open, nullptr, &len));
    EXPECT_EQ(24u, len);
}

TEST_F(OwnKeys, SecretKeyWrapsAndUnwraps) {
    CK_OBJECT_HANDLE kek = generate_aes();
    CK_OBJECT_HANDLE key = made({attr(CKA_CLASS, secret_class), attr(CKA_KEY_TYPE, generic_type),
                                 attr(CKA_VALUE, hmac_value), attr(CKA_EXTRACTABLE, yes)});
    Bytes wrapped = wrap(CKM_AES_KEY_WRAP_PAD, kek, key);
    ASSERT_EQ(32u, wrapped.size()) << "twenty bytes padded to 24, and the block of the check value";

    CK_MECHANISM mechanism = {CKM_AES_KEY_WRAP_PAD, nullptr, 0};
    std::vector<CK_ATTRIBUTE> templ = {attr(CKA_CLASS, secret_class), attr(CKA_KEY_TYPE, generic_type),
                                       attr(CKA_SENSITIVE, no), attr(CKA_EXTRACTABLE, yes)};
    CK_OBJECT_HANDLE back = 0;
    ASSERT_CKR(CKR_OK, m->C_UnwrapKey(session, &mechanism, kek, wrapped.data(), wrapped.size(), templ.data(),
                                      templ.size(), &back));
    // All twenty bytes and no more: the four bytes of padding are gone again.
    EXPECT_EQ(Bytes(hmac_value, hmac_value + sizeof hmac_value), value(back, CKA_VALUE));
    EXPECT_EQ(20u, ulong_value(back, CKA_VALUE_LEN));
    EXPECT_EQ("false", flag(back, CKA_LOCAL));
    EXPECT_EQ("false", flag(back, CKA_ALWAYS_SENSITIVE));

    // Flips one bit, which the integrity check must notice. The buffer stays altered for the
    // remaining calls of this test.
    wrapped[3] ^= 1;
    EXPECT_CKR(CKR_WRAPPED_KEY_INVALID, m->C_UnwrapKey(session, &mechanism, kek, wrapped.data(),
                                                       wrapped.size(), templ.data(), templ.size(), &back));
    CK_MECHANISM plain = {CKM_AES_KEY_WRAP, nullptr, 0};
    // Passes the first 20 bytes only. Wrapped data comes in blocks of 8, so the length is refused
    // as such, before the damaged content matters.
    EXPECT_CKR(CKR_WRAPPED_KEY_LEN_RANGE,
               m->C_UnwrapKey(session, &plain, kek, wrapped.data(), 20, templ.data(), templ.size(), &back));
    // The wrapped bytes are still damaged, yet the expected code is about the template: a
    // CKA_VALUE beside the unwrapped key is rejected before the data is judged.
    std::vector<CK_ATTRIBUTE> valued = with(templ, {attr(CKA_VALUE, hmac_value)});
    EXPECT_CKR(CKR_TEMPLATE_INCONSISTENT,
               m->C_UnwrapKey(session, &mechanism, kek, wrapped.data(), wrapped.size(), valued.data(),
                              valued.size(), &back));
}

TEST_F(OwnKeys, RsaPrivateKeyWrapsAndUnwraps) {
    CK_OBJECT_HANDLE kek = generate_aes();
    CK_OBJECT_HANDLE pub = 0, priv = 0;
    // Extractable so that it can be wrapped, and not sensitive so that the private parts of the
    // original can be read and compared with those that come back.
    generate_rsa({attr(CKA_EXTRACTABLE, yes), attr(CKA_SENSITIVE, no)}, &pub, &priv);
    Bytes wrapped = wrap(CKM_AES_KEY_WRAP_PAD, kek, priv);
    ASSERT_GT(wrapped.size(), 1000u) << "a PKCS #8 of an RSA-2048 key";

    CK_MECHANISM mechanism = {CKM_AES_KEY_WRAP_PAD, nullptr, 0};
    std::vector<CK_ATTRIBUTE> templ = {attr(CKA_CLASS, private_class), attr(CKA_KEY_TYPE, rsa_type),
                                       attr(CKA_SENSITIVE, no), attr(CKA_EXTRACTABLE, yes)};
    CK_OBJECT_HANDLE back = 0;
    ASSERT_CKR(CKR_OK, m->C_UnwrapKey(session, &mechanism, kek, wrapped.data(), wrapped.size(), templ.data(),
                                      templ.size(), &back));
    EXPECT_EQ(value(pub, CKA_MODULUS), value(back, CKA_MODULUS));
    EXPECT_EQ(value(pub, CKA_PUBLIC_EXPONENT), value(back, CKA_PUBLIC_EXPONENT));
    Bytes exponent = value(back, CKA_PRIVATE_EXPONENT);
    // value() returns an empty vector on failure, and two empty vectors would be equal. The bound
    // makes sure that the comparison below is between real exponents; it lies under the full 256
    // bytes because leading zeros may be absent.
    EXPECT_GT(exponent.size(), 200u);
    EXPECT_EQ(value(priv, CKA_PRIVATE_EXPONENT), exponent);
    EXPECT_EQ(value(priv, CKA_PRIME_1), value(back, CKA_PRIME_1));
    EXPECT_EQ("true", flag(back, CKA_SIGN));

    // The same key as a private key of another type contradicts what the bytes hold.
    std::vector<CK_ATTRIBUTE> as_ec = {attr(CKA_CLASS, private_class), attr(CKA_KEY_TYPE, ec_type)};
    EXPECT_CKR(CKR_TEMPLATE_INCONSISTENT, m->C_UnwrapKey(session, &mechanism, kek, wrapped.data(),
                                                         wrapped.size(), as_ec.data(), as_ec.size(), &back));
}

// ECDH: both sides derive one secret, the one libcrypto derives from the same keys.
TEST_F(OwnKeys, EcdhGivesBothSidesLibcryptosSecret) {
    CK_OBJECT_HANDLE a_pub = 0, a_priv = 0, b_pub = 0, b_priv = 0;
    // A's private key is made readable because its scalar is handed to libcrypto further down. B's
    // keeps the closed defaults, so libcrypto's derivation runs from A's side.
    generate_ec({attr(CKA_DERIVE, yes), attr(CKA_SENSITIVE, no), attr(CKA_EXTRACTABLE, yes)}, &a_pub,
                &a_priv);
    generate_ec({attr(CKA_DERIVE, yes)}, &b_pub, &b_priv);
    Bytes a_point = point_of(value(a_pub, CKA_EC_POINT));
    Bytes b_point = point_of(value(b_pub, CKA_EC_POINT));
    ASSERT_EQ(65u, a_point.size());
    ASSERT_EQ(65u, b_point.size());

    // Derives a readable 32-byte secret from a private key and the other side's raw point.
    // CKD_NULL means no key derivation function, so the result is the plain shared x coordinate,
    // 32 bytes on P-256. The peer is a non-const reference because the parameter structure holds a
    // non-const pointer.
    auto derive = [&](CK_OBJECT_HANDLE base, Bytes &peer) {
        CK_ECDH1_DERIVE_PARAMS params = {CKD_NULL, 0, nullptr, static_cast<CK_ULONG>(peer.size()),
                                         peer.data()};
        CK_MECHANISM mechanism = {CKM_ECDH1_DERIVE, &params, sizeof params};
        std::vector<CK_ATTRIBUTE> templ = {attr(CKA_CLASS, secret_class), attr(CKA_KEY_TYPE, generic_type),
                                           attr(CKA_VALUE_LEN, length_32), attr(CKA_SENSITIVE, no),
                                           attr(CKA_EXTRACTABLE, yes)};
        CK_OBJECT_HANDLE secret = 0;
        EXPECT_CKR(CKR_OK, m->C_DeriveKey(session, &mechanism, base, templ.data(), templ.size(), &secret));
        return secret;
    };
    // The halves are crossed: A's private key with B's point, then B's private key with A's point.
    // Both must give the same secret.
    CK_OBJECT_HANDLE from_a = derive(a_priv, b_point);
    CK_OBJECT_HANDLE from_b = derive(b_priv, a_point);
    Bytes secret = value(from_a, CKA_VALUE);
    ASSERT_EQ(32u, secret.size());
    EXPECT_EQ(secret, value(from_b, CKA_VALUE));
    EXPECT_EQ("false", flag(from_a, CKA_LOCAL));
    EXPECT_EQ("false", flag(from_a, CKA_ALWAYS_SENSITIVE)) << "made readable";

    // libcrypto's own derivation from A's private scalar and B's point.
    Bytes scalar = value(a_priv, CKA_VALUE);
    // Built here and not through rebuilt(), which imports public components only. The scalar's
    // BIGNUM and the point have to stay alive until OSSL_PARAM_BLD_to_param.
    OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
    BIGNUM *d = BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr);
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_PRIV_KEY, d);
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, a_point.data(), a_point.size());
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX *from = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY *mine = nullptr;
    ASSERT_EQ(1, EVP_PKEY_fromdata_init(from));
    // EVP_PKEY_KEYPAIR makes the import take the private scalar along with the point; the
    // derivation needs it.
    ASSERT_EQ(1, EVP_PKEY_fromdata(from, &mine, EVP_PKEY_KEYPAIR, params));
    EVP_PKEY *peer = p256_public_key(b_point);
    ASSERT_NE(nullptr, peer);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(mine, nullptr);
    ASSERT_EQ(1, EVP_PKEY_derive_init(ctx));
    ASSERT_EQ(1, EVP_PKEY_derive_set_peer(ctx, peer));
    Bytes expected(32);
    // Goes in as the room available, 32, and comes out as the number of bytes written.
    size_t expected_len = expected.size();
    ASSERT_EQ(1, EVP_PKEY_derive(ctx, expected.data(), &expected_len));
    EXPECT_EQ(expected, secret);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peer);
    EVP_PKEY_free(mine);
    EVP_PKEY_CTX_free(from);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(d);

    // The leading bytes only, and the base key's derive flag.
    CK_ULONG sixteen = 16;
    CK_ECDH1_DERIVE_PARAMS params16 = {CKD_NULL, 0, nullptr, static_cast<CK_ULONG>(b_point.size()),
                                       b_point.data()};
    CK_MECHANISM mechanism = {CKM_ECDH1_DERIVE, &params16, sizeof params16};
    std::vector<CK_ATTRIBUTE> aes_templ = {attr(CKA_CLASS, secret_class), attr(CKA_KEY_TYPE, aes_type),
                                           attr(CKA_VALUE_LEN, sixteen), attr(CKA_SENSITIVE, no),
                                           attr(CKA_EXTRACTABLE, yes)};
    CK_OBJECT_HANDLE aes = 0;
    ASSERT_CKR(CKR_OK, m->C_DeriveKey(session, &mechanism, a_priv, aes_templ.data(), aes_templ.size(), &aes));
    // A shorter key is cut from the front of the secret: 16 of the 32 bytes, with the tail
    // dropped.
    EXPECT_EQ(Bytes(secret.begin(), secret.begin() + 16), value(aes, CKA_VALUE));
    CK_ATTRIBUTE no_derive = attr(CKA_DERIVE, no);
    // The next call repeats the one that has just succeeded, with the same mechanism and template.
    // Only the key's flag has changed, so the refusal is due to it.
    ASSERT_CKR(CKR_OK, m->C_SetAttributeValue(session, a_priv, &no_derive, 1));
    EXPECT_CKR(CKR_KEY_FUNCTION_NOT_PERMITTED,
               m->C_DeriveKey(session, &mechanism, a_priv, aes_templ.data(), aes_templ.size(), &aes));
}

// The codes of the key calls: a row's call runs with a KEK (AES, wrapping and unwrapping), an
// extractable AES key, an extractable 20-byte generic secret, a data object and an EC pair whose private
// key derives.
struct Keys {
    CK_OBJECT_HANDLE kek, aes, generic, data, ec_public, ec_private;
    // wrapped is the AES key under the KEK, made with plain AES key wrap; point is the EC public
    // key's raw point without its DER header.
    Bytes wrapped, point;
};
struct KeyCallRow {
    const char *name;
    // Keys comes as a non-const reference because derive_with takes the point that way. The
    // function returns the code to be checked and may record failures of its own on the way.
    std::function<CK_RV(CK_FUNCTION_LIST *, CK_SESSION_HANDLE, Keys &)> call;
    CK_RV expected;
};

class KeyCalls : public OwnKeys, public testing::WithParamInterface<KeyCallRow> {};

CK_MECHANISM aes_wrap = {CKM_AES_KEY_WRAP, nullptr, 0};
// States no length, so the size of the unwrapped key follows from the wrapped bytes.
std::vector<CK_ATTRIBUTE> unwrapped_aes = {attr(CKA_CLASS, secret_class), attr(CKA_KEY_TYPE, aes_type)};
std::vector<CK_ATTRIBUTE> derived_secret = {attr(CKA_CLASS, secret_class), attr(CKA_KEY_TYPE, generic_type),
                                            attr(CKA_VALUE_LEN, length_16)};

// Derives with ECDH and gives back the code, checking that a handle is written exactly when the
// call succeeds. parameter_len lets a row announce a wrong size for the parameter structure, which
// itself stays whole.
CK_RV derive_with(CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE base, Bytes &point,
                  std::vector<CK_ATTRIBUTE> templ, CK_ULONG parameter_len = sizeof(CK_ECDH1_DERIVE_PARAMS)) {
    CK_ECDH1_DERIVE_PARAMS params = {CKD_NULL, 0, nullptr, static_cast<CK_ULONG>(point.size()), point.data()};
    CK_MECHANISM mechanism = {CKM_ECDH1_DERIVE, &params, parameter_len};
    CK_OBJECT_HANDLE key = UNTOUCHED;
    CK_RV rv = m->C_DeriveKey(s, &mechanism, base, templ.data(), templ.size(), &key);
    EXPECT_EQ(rv == CKR_OK, key != UNTOUCHED);
    return rv;
}

// Takes the wrapped bytes and the template by value, since C_UnwrapKey wants non-const pointers.
// As in derive_with, success and a written handle must go together.
CK_RV unwrap_with(CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE key, Bytes wrapped,
                  std::vector<CK_ATTRIBUTE> templ) {
    CK_OBJECT_HANDLE made = UNTOUCHED;
    CK_RV rv =
        m->C_UnwrapKey(s, &aes_wrap, key, wrapped.data(), wrapped.size(), templ.data(), templ.size(), &made);
    EXPECT_EQ(rv == CKR_OK, made != UNTOUCHED);
    return rv;
}

// Asks for the length only and wraps nothing. The rows rely on bad handles, types and sizes being
// reported at this stage already.
CK_RV wrap_with(CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE wrapping, CK_OBJECT_HANDLE key) {
    CK_ULONG len = 0;
    return m->C_WrapKey(s, &aes_wrap, wrapping, key, nullptr, &len);
}

TEST_P(KeyCalls, AnswerTheirCode) {
    Keys keys{};
    // The KEK and the AES key to be wrapped are one object, which is why it is made extractable.
    // CKA_WRAP and CKA_UNWRAP are on by default for a secret key.
    keys.kek = made(with(AES_KEY, {attr(CKA_EXTRACTABLE, yes)}));
    keys.aes = keys.kek;
    // Unwrapping and deriving are permitted by its flags, so rows that try either with this key
    // are refused for its type. Its 20 bytes also make it the key that cannot be wrapped without
    // padding.
    keys.generic =
        made({attr(CKA_CLASS, secret_class), attr(CKA_KEY_TYPE, generic_type), attr(CKA_VALUE, hmac_value),
              attr(CKA_EXTRACTABLE, yes), attr(CKA_DERIVE, yes), attr(CKA_UNWRAP, yes)});
    keys.data = made({attr(CKA_CLASS, data_class)});
    generate_ec({attr(CKA_DERIVE, yes)}, &keys.ec_public, &keys.ec_private);
    keys.point = point_of(value(keys.ec_public, CKA_EC_POINT));
    // Made before the row's call, so a row may switch off flags of the KEK without spoiling its
    // own input.
    keys.wrapped = wrap(CKM_AES_KEY_WRAP, keys.kek, keys.aes);
    EXPECT_CKR(GetParam().expected, GetParam().call(m, session, keys));
}

// The handle codes depend on the key's role: 9999 as wrapping key, as unwrapping key and as the
// key to wrap or derive from gives three different answers. In rows about a key's type the flags
// permit the operation, and in the row about a flag the type is right.
const KeyCallRow key_call_rows[] = {
    {"WrapIsMade",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) { return wrap_with(m, s, k.kek, k.aes); }, CKR_OK},
    {"WrappingKeyUnknown",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) { return wrap_with(m, s, 9999, k.aes); },
     CKR_WRAPPING_KEY_HANDLE_INVALID},
    {"KeyToWrapUnknown",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) { return wrap_with(m, s, k.kek, 9999); },
     CKR_KEY_HANDLE_INVALID},
    {"WrappingWithADataObject",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) { return wrap_with(m, s, k.data, k.aes); },
     CKR_WRAPPING_KEY_TYPE_INCONSISTENT},
    {"WrappingWithAPublicEcKey",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) { return wrap_with(m, s, k.ec_public, k.aes); },
     CKR_WRAPPING_KEY_TYPE_INCONSISTENT},
    {"WrappingAPublicKey",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) { return wrap_with(m, s, k.kek, k.ec_public); },
     CKR_KEY_NOT_WRAPPABLE},
    {"WrappingTwentyBytesWithoutPadding",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) { return wrap_with(m, s, k.kek, k.generic); },
     CKR_KEY_SIZE_RANGE},
    {"UnwrapIsMade",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) {
         return unwrap_with(m, s, k.kek, k.wrapped, unwrapped_aes);
     },
     CKR_OK},
    {"UnwrappingKeyUnknown",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) {
         return unwrap_with(m, s, 9999, k.wrapped, unwrapped_aes);
     },
     CKR_UNWRAPPING_KEY_HANDLE_INVALID},
    {"UnwrappingWithAGenericSecret",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) {
         return unwrap_with(m, s, k.generic, k.wrapped, unwrapped_aes);
     },
     CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT},
    {"UnwrappingWithoutUnwrap",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) {
         // The key could unwrap until now, as the row UnwrapIsMade shows with the same arguments.
         // Clearing the flag is the sole difference.
         CK_ATTRIBUTE no_unwrap = attr(CKA_UNWRAP, no);
         EXPECT_CKR(CKR_OK, m->C_SetAttributeValue(s, k.kek, &no_unwrap, 1));
         return unwrap_with(m, s, k.kek, k.wrapped, unwrapped_aes);
     },
     CKR_KEY_FUNCTION_NOT_PERMITTED},
    {"UnwrappingWithoutAClass",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) {
         // Unwrapping needs the class in the template, whereas deriving does without it and makes
         // a secret key, as a row below shows.
         return unwrap_with(m, s, k.kek, k.wrapped, {attr(CKA_KEY_TYPE, aes_type)});
     },
     CKR_TEMPLATE_INCOMPLETE},
    {"UnwrappingAsAnotherLength",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) {
         // The wrapped key has 16 bytes and the template claims 32, so the two contradict each
         // other.
         return unwrap_with(m, s, k.kek, k.wrapped, with(unwrapped_aes, {attr(CKA_VALUE_LEN, length_32)}));
     },
     CKR_TEMPLATE_INCONSISTENT},
    {"DeriveIsMade",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) {
         return derive_with(m, s, k.ec_private, k.point, derived_secret);
     },
     CKR_OK},
    {"DeriveWithoutAClassMakesASecret",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) {
         return derive_with(m, s, k.ec_private, k.point, {attr(CKA_VALUE_LEN, length_16)});
     },
     CKR_OK},
    {"DeriveFromASecretKey",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) {
         return derive_with(m, s, k.generic, k.point, derived_secret);
     },
     CKR_KEY_TYPE_INCONSISTENT},
    {"DeriveFromTheWrongBase",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) {
         return derive_with(m, s, 9999, k.point, derived_secret);
     },
     CKR_KEY_HANDLE_INVALID},
    {"DeriveWithShortParameters",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) {
         // Four bytes are fewer than the structure has, so the parameter must be refused by its
         // length.
         return derive_with(m, s, k.ec_private, k.point, derived_secret, 4);
     },
     CKR_MECHANISM_PARAM_INVALID},
    {"DeriveMoreThanTheSecret",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) {
         // The shared secret on P-256 has 32 bytes, so 33 is the first length that it cannot fill.
         CK_ULONG too_long = 33;
         return derive_with(m, s, k.ec_private, k.point,
                            {attr(CKA_CLASS, secret_class), attr(CKA_KEY_TYPE, generic_type),
                             attr(CKA_VALUE_LEN, too_long)});
     },
     CKR_TEMPLATE_INCONSISTENT},
    {"DeriveAPrivateKey",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) {
         return derive_with(m, s, k.ec_private, k.point,
                            {attr(CKA_CLASS, private_class), attr(CKA_KEY_TYPE, ec_type)});
     },
     CKR_TEMPLATE_INCONSISTENT},
    {"DeriveWithAValue",
     [](CK_FUNCTION_LIST *m, CK_SESSION_HANDLE s, Keys &k) {
         return derive_with(m, s, k.ec_private, k.point, with(derived_secret, {attr(CKA_VALUE, aes_value)}));
     },
     CKR_TEMPLATE_INCONSISTENT},
};

INSTANTIATE_TEST_SUITE_P(Rows, KeyCalls, testing::ValuesIn(key_call_rows), CaseName());

} // namespace
