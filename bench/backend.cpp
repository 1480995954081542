// SPDX-License-Identifier: MIT
// Loading the measured modules, preparing their sessions and keys, and the calls the benchmarks time.
#include "backend.h"

#include "vantor-mock/mock.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace bench {

namespace {

// Drives a PKCS#11 module through the function table it hands out, so that the same benchmark code
// runs against either module. One of the two open functions has to succeed first: it loads the
// library, logs a session in and stores mechanisms, parameters and keys in the Backend, which the
// bulk calls read back. The calls then issue the plain PKCS#11 sequences and, when asked to check,
// compare results, branching on is_mock where the modules answer differently. The bulk calls share
// the backend's one session and its active operation, so they must not overlap on the same
// Backend.
constexpr size_t FIND_CHUNK = 256;
constexpr char LABEL_VALUE[] = "bench label";
constexpr char OBJECT_LABEL[] = "bench object";
constexpr char SOFTHSM_TOKEN_LABEL[] = "bench";

// An attribute's value pointer is not const, so the templates cannot point at constants. These are
// shared by the templates below and must keep their values.
CK_BBOOL true_value = CK_TRUE;
CK_BBOOL false_value = CK_FALSE;
CK_OBJECT_CLASS data_class = CKO_DATA;

// snprintf cuts an overlong text at 95 characters. A code of 0xa0 from C_Login reads "C_Login
// failed with 0xa0".
std::string rv_text(const char *call, CK_RV rv) {
    char text[96];
    snprintf(text, sizeof text, "%s failed with 0x%lx", call, static_cast<unsigned long>(rv));
    return text;
}

// C_Login takes a non-const pointer and a separate length, so the PIN is passed without relying on
// a terminator.
CK_UTF8CHAR_PTR pin_bytes(Backend &backend) {
    return reinterpret_cast<CK_UTF8CHAR_PTR>(backend.pin.data());
}

// After a failure the library handle stays in the backend, and its destructor closes it.
bool load(Backend &backend, const std::string &path, std::string &error) {
    // RTLD_NOW resolves symbols here rather than in the first timed call. RTLD_LOCAL keeps the
    // equally named C_ functions of two loaded modules from being bound to one another.
    backend.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (backend.library == nullptr) {
        error = dlerror();
        return false;
    }
    auto get_list = reinterpret_cast<CK_C_GetFunctionList>(dlsym(backend.library, "C_GetFunctionList"));
    if (get_list == nullptr) {
        error = "no C_GetFunctionList in " + path;
        return false;
    }
    CK_RV rv = get_list(&backend.f);
    if (rv != CKR_OK) {
        error = rv_text("C_GetFunctionList", rv);
        return false;
    }
    // Both modules are asked for locking of their own, as a caller on several threads asks: SoftHSM2
    // leaves its locks out without it, and the mock always takes its own.
    CK_C_INITIALIZE_ARGS args = {};
    args.flags = CKF_OS_LOCKING_OK;
    rv = backend.f->C_Initialize(&args);
    if (rv != CKR_OK) {
        error = rv_text("C_Initialize", rv);
        // The destructor takes a non-null table as the sign of an initialised library, so it is
        // cleared here to keep C_Finalize from being called.
        backend.f = nullptr;
        return false;
    }
    return true;
}

// PKCS#11 shares the login state among an application's sessions on one token. While this session
// stays open, sessions opened later are logged in as well.
bool open_user_session(Backend &backend, std::string &error) {
    CK_RV rv = backend.f->C_OpenSession(backend.slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                        &backend.session);
    if (rv != CKR_OK) {
        error = rv_text("C_OpenSession", rv);
        return false;
    }
    rv = backend.f->C_Login(backend.session, CKU_USER, pin_bytes(backend), backend.pin.size());
    if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
        error = rv_text("C_Login", rv);
        return false;
    }
    return true;
}

// Finds the slot whose token carries the blank-padded label.
bool find_token_slot(Backend &backend, const char *label, std::string &error) {
    // count goes in as the room in the array and comes back as the number of slots. A module with
    // more than 64 answers with an error, which ends the search.
    CK_SLOT_ID slots[64];
    CK_ULONG count = 64;
    CK_RV rv = backend.f->C_GetSlotList(CK_TRUE, slots, &count);
    if (rv != CKR_OK) {
        error = rv_text("C_GetSlotList", rv);
        return false;
    }
    // The token's label field is 32 bytes, padded with blanks and without a terminator. "bench"
    // becomes five letters and 27 blanks, so "bench2" does not match. The label must not be longer
    // than 32 characters.
    char padded[32];
    memset(padded, ' ', sizeof padded);
    memcpy(padded, label, strlen(label));
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_TOKEN_INFO info;
        // A slot whose token information cannot be read is passed over, and the search goes on.
        if (backend.f->C_GetTokenInfo(slots[i], &info) == CKR_OK && memcmp(info.label, padded, 32) == 0) {
            backend.slot = slots[i];
            return true;
        }
    }
    error = std::string("no token labelled ") + label;
    return false;
}

// Generates a session key of length bytes with two permitted uses, such as encrypt and decrypt.
// With CKA_TOKEN false the key goes away with the session, so runs leave no keys behind in the
// token.
CK_RV generate_secret(Backend &backend, CK_MECHANISM_TYPE mechanism, CK_KEY_TYPE key_type, CK_ULONG length,
                      CK_ATTRIBUTE_TYPE use_one, CK_ATTRIBUTE_TYPE use_two, CK_OBJECT_HANDLE *key) {
    CK_OBJECT_CLASS key_class = CKO_SECRET_KEY;
    CK_ATTRIBUTE key_template[] = {
        {CKA_CLASS, &key_class, sizeof key_class}, {CKA_KEY_TYPE, &key_type, sizeof key_type},
        {CKA_VALUE_LEN, &length, sizeof length},   {CKA_TOKEN, &false_value, sizeof false_value},
        {use_one, &true_value, sizeof true_value}, {use_two, &true_value, sizeof true_value},
    };
    CK_MECHANISM mech = {mechanism, nullptr, 0};
    return backend.f->C_GenerateKey(backend.session, &mech, key_template, 6, key);
}

// Changes ASCII letters alone, whatever the locale: 97 ('a') becomes 65 ('A'), while 200 stays
// 200.
CK_BYTE upper(CK_BYTE b) {
    return b >= 'a' && b <= 'z' ? static_cast<CK_BYTE>(b - 32) : b;
}

CK_BYTE lower(CK_BYTE b) {
    return b >= 'A' && b <= 'Z' ? static_cast<CK_BYTE>(b + 32) : b;
}

// The message on stderr is what tells a wrong output from a CKR_GENERAL_ERROR that the module
// returned itself.
CK_RV mismatch(const char *what) {
    fprintf(stderr, "bench: %s does not match the expected output\n", what);
    return CKR_GENERAL_ERROR;
}

bool is_mock(const Backend &backend) {
    return backend.name == "vantor";
}

// input must hold BULK_SIZE bytes; length goes in as the room in output and comes back as the
// bytes written. A successful single-part call ends the operation, which lets the next init on the
// session succeed.
CK_RV run_cipher(Backend &backend, bool encrypting, const CK_BYTE *input, CK_BYTE *output, CK_ULONG *length) {
    CK_MECHANISM mech = {backend.encrypt_mechanism, backend.encrypt_parameter.data(),
                         backend.encrypt_parameter.size()};
    // data() of an empty vector may be non-null, while a mechanism without a parameter is passed
    // as a null pointer with length 0.
    if (backend.encrypt_parameter.empty())
        mech.pParameter = nullptr;
    CK_BYTE_PTR in = const_cast<CK_BYTE_PTR>(input);
    if (encrypting) {
        CK_RV rv = backend.f->C_EncryptInit(backend.session, &mech, backend.encrypt_key);
        if (rv != CKR_OK)
            return rv;
        // CKM_AES_CBC adds no padding and takes whole 16-byte blocks only. BULK_SIZE is 65536 of
        // them, so the output is as long as the input.
        return backend.f->C_Encrypt(backend.session, in, BULK_SIZE, output, length);
    }
    CK_RV rv = backend.f->C_DecryptInit(backend.session, &mech, backend.decrypt_key);
    if (rv != CKR_OK)
        return rv;
    return backend.f->C_Decrypt(backend.session, in, BULK_SIZE, output, length);
}

} // namespace

// C_Finalize has to run while the module's code is still mapped, hence before dlclose. It also
// ends the sessions that are still open, along with their session objects.
Backend::~Backend() {
    if (f != nullptr)
        f->C_Finalize(nullptr);
    if (library != nullptr)
        dlclose(library);
}

BulkBuffers::BulkBuffers() {
    // Every byte value, letters of both cases included, in no regular order.
    uint32_t state = 2463534242u;
    // A xorshift generator: its state must start non-zero, because zero maps to itself and would
    // fill the buffer with zeros. The fixed start gives every run the same input.
    for (CK_BYTE &b : input) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<CK_BYTE>(state >> 24);
    }
}

// A failure leaves no object, so the attribute read reports it instead of the whole setup failing.
CK_OBJECT_HANDLE create_label_object(Backend &backend, CK_SESSION_HANDLE session) {
    // Without CKA_TOKEN the object defaults to a session object and disappears with its session.
    // The length leaves out the terminating zero: "bench label" is 11 bytes.
    CK_ATTRIBUTE label_template[] = {
        {CKA_CLASS, &data_class, sizeof data_class},
        {CKA_LABEL, const_cast<char *>(LABEL_VALUE), sizeof LABEL_VALUE - 1},
    };
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    if (backend.f->C_CreateObject(session, label_template, 2, &object) != CKR_OK)
        return CK_INVALID_HANDLE;
    return object;
}

// The slot and the keys are fixed handles from the mock's header, so nothing is searched for or
// generated.
bool open_vantor(Backend &backend, const std::string &path, const std::string &pin, std::string &error) {
    backend.name = "vantor";
    backend.pin = pin;
    if (!load(backend, path, error))
        return false;
    backend.slot = MOCK_SLOT_ONE_ID;
    if (!open_user_session(backend, error))
        return false;
    backend.encrypt_mechanism = CKM_MOCK_CAPITALIZE;
    backend.encrypt_key = MOCK_PUBLIC_KEY_CAPITALIZE;
    backend.decrypt_key = MOCK_PRIVATE_KEY_CAPITALIZE;
    backend.digest_mechanism = CKM_MOCK_COUNT;
    backend.sign_mechanism = CKM_MOCK_PREFIX;
    backend.sign_key = MOCK_PRIVATE_KEY_PREFIX;
    backend.sign_needs_context_login = true;
    backend.label_object = create_label_object(backend, backend.session);
    return true;
}

// The slot must be known before the session opens, and the session must be open before the keys
// are generated in it.
bool open_softhsm(Backend &backend, const std::string &path, const std::string &pin, std::string &error) {
    backend.name = "softhsm2";
    backend.pin = pin;
    if (!load(backend, path, error))
        return false;
    if (!find_token_slot(backend, SOFTHSM_TOKEN_LABEL, error) || !open_user_session(backend, error))
        return false;
    backend.encrypt_mechanism = CKM_AES_CBC;
    // The CBC initialisation vector, one AES block long. Both directions use the same one; with a
    // different one, the first decrypted block would not match the input.
    backend.encrypt_parameter.assign(16, 0x5a);
    CK_RV rv = generate_secret(backend, CKM_AES_KEY_GEN, CKK_AES, 16, CKA_ENCRYPT, CKA_DECRYPT,
                               &backend.encrypt_key);
    if (rv != CKR_OK) {
        error = rv_text("C_GenerateKey (AES)", rv);
        return false;
    }
    // AES is symmetric, and the key was generated with both CKA_ENCRYPT and CKA_DECRYPT.
    backend.decrypt_key = backend.encrypt_key;
    backend.digest_mechanism = CKM_SHA256;
    backend.sign_mechanism = CKM_SHA256_HMAC;
    rv = generate_secret(backend, CKM_GENERIC_SECRET_KEY_GEN, CKK_GENERIC_SECRET, 32, CKA_SIGN, CKA_VERIFY,
                         &backend.sign_key);
    if (rv != CKR_OK) {
        error = rv_text("C_GenerateKey (HMAC)", rv);
        return false;
    }
    backend.label_object = create_label_object(backend, backend.session);
    return true;
}

// The caller owns the new session and has to close it.
CK_RV open_session(Backend &backend, CK_SESSION_HANDLE *session) {
    return backend.f->C_OpenSession(backend.slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                    session);
}

CK_RV get_info(Backend &backend) {
    CK_INFO info;
    return backend.f->C_GetInfo(&info);
}

CK_RV get_slot_list(Backend &backend) {
    CK_SLOT_ID slots[16];
    CK_ULONG count = 16;
    return backend.f->C_GetSlotList(CK_TRUE, slots, &count);
}

CK_RV get_token_info(Backend &backend) {
    CK_TOKEN_INFO info;
    return backend.f->C_GetTokenInfo(backend.slot, &info);
}

// The backend's own session stays open meanwhile, so closing this one is not closing the last
// session, which would log the token out.
CK_RV open_close_session(Backend &backend) {
    CK_SESSION_HANDLE session;
    CK_RV rv = backend.f->C_OpenSession(backend.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
    if (rv != CKR_OK)
        return rv;
    return backend.f->C_CloseSession(session);
}

// Destroying the object within the same call keeps the session's object count level however many
// iterations run.
CK_RV create_destroy_object(Backend &backend, CK_SESSION_HANDLE session) {
    CK_ATTRIBUTE object_template[] = {
        {CKA_CLASS, &data_class, sizeof data_class},
        {CKA_TOKEN, &false_value, sizeof false_value},
        {CKA_LABEL, const_cast<char *>(OBJECT_LABEL), sizeof OBJECT_LABEL - 1},
    };
    CK_OBJECT_HANDLE object;
    CK_RV rv = backend.f->C_CreateObject(session, object_template, 3, &object);
    if (rv != CKR_OK)
        return rv;
    return backend.f->C_DestroyObject(session, object);
}

CK_RV get_attribute(Backend &backend, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, bool check) {
    char label[64];
    // The length field goes in as 64 and comes back as the real length, so the template is built
    // anew for each read.
    CK_ATTRIBUTE read[] = {{CKA_LABEL, label, sizeof label}};
    CK_RV rv = backend.f->C_GetAttributeValue(session, object, read, 1);
    if (rv != CKR_OK || !check)
        return rv;
    // The label comes back without a terminator. Comparing lengths first means that memcmp reads
    // exactly the 11 bytes of LABEL_VALUE.
    if (read[0].ulValueLen != sizeof LABEL_VALUE - 1 || memcmp(label, LABEL_VALUE, read[0].ulValueLen) != 0)
        return mismatch("the label read");
    return CKR_OK;
}

CK_RV encrypt(Backend &backend, BulkBuffers &buffers, bool check) {
    CK_ULONG length = buffers.output.size();
    CK_RV rv = run_cipher(backend, true, buffers.input.data(), buffers.output.data(), &length);
    if (rv != CKR_OK || !check)
        return rv;
    // For a real cipher the length is all that is checked here; decrypt compares the content after
    // a round trip.
    if (length != BULK_SIZE)
        return mismatch("the ciphertext length");
    if (is_mock(backend)) {
        for (size_t i = 0; i < BULK_SIZE; ++i) {
            if (buffers.output[i] != upper(buffers.input[i]))
                return mismatch("the upper-cased text");
        }
    }
    return CKR_OK;
}

// The timed call decrypts the plain input as it stands. CBC without padding accepts any whole
// number of blocks, so this works without a ciphertext prepared beforehand.
CK_RV decrypt(Backend &backend, BulkBuffers &buffers, bool check) {
    CK_ULONG length = buffers.output.size();
    CK_RV rv = run_cipher(backend, false, buffers.input.data(), buffers.output.data(), &length);
    if (rv != CKR_OK || !check)
        return rv;
    if (length != BULK_SIZE)
        return mismatch("the plaintext length");
    if (is_mock(backend)) {
        for (size_t i = 0; i < BULK_SIZE; ++i) {
            if (buffers.output[i] != lower(buffers.input[i]))
                return mismatch("the lower-cased text");
        }
        return CKR_OK;
    }
    // A real cipher: decrypting the encryption gives the input back.
    std::vector<CK_BYTE> sealed(buffers.output.size());
    CK_ULONG sealed_length = sealed.size();
    rv = run_cipher(backend, true, buffers.input.data(), sealed.data(), &sealed_length);
    if (rv != CKR_OK)
        return rv;
    // The previous call replaced length with the bytes it wrote, so the room in the buffer is set
    // again.
    length = buffers.output.size();
    rv = run_cipher(backend, false, sealed.data(), buffers.output.data(), &length);
    if (rv != CKR_OK)
        return rv;
    if (length != BULK_SIZE || memcmp(buffers.output.data(), buffers.input.data(), BULK_SIZE) != 0)
        return mismatch("the decrypted ciphertext");
    return CKR_OK;
}

CK_RV digest(Backend &backend, BulkBuffers &buffers, bool check) {
    CK_MECHANISM mech = {backend.digest_mechanism, nullptr, 0};
    CK_RV rv = backend.f->C_DigestInit(backend.session, &mech);
    if (rv != CKR_OK)
        return rv;
    CK_BYTE out[64];
    CK_ULONG length = sizeof out;
    rv = backend.f->C_Digest(backend.session, buffers.input.data(), BULK_SIZE, out, &length);
    if (rv != CKR_OK || !check)
        return rv;
    if (is_mock(backend)) {
        // The mock's digest is the byte count in decimal: 1 << 20 is 1048576, seven digits. A
        // change of BULK_SIZE has to change this text and the one in sign.
        if (length != 7 || memcmp(out, "1048576", 7) != 0)
            return mismatch("the count digest");
    } else if (length != 32) {
        return mismatch("the SHA-256 length");
    }
    return CKR_OK;
}

CK_RV sign(Backend &backend, BulkBuffers &buffers, bool check) {
    CK_MECHANISM mech = {backend.sign_mechanism, nullptr, 0};
    CK_RV rv = backend.f->C_SignInit(backend.session, &mech, backend.sign_key);
    if (rv != CKR_OK)
        return rv;
    // A context-specific login applies to the operation just initialised, so it has to stand
    // between C_SignInit and C_Sign.
    if (backend.sign_needs_context_login) {
        rv =
            backend.f->C_Login(backend.session, CKU_CONTEXT_SPECIFIC, pin_bytes(backend), backend.pin.size());
        if (rv != CKR_OK)
            return rv;
    }
    CK_BYTE out[128];
    CK_ULONG length = sizeof out;
    rv = backend.f->C_Sign(backend.session, buffers.input.data(), BULK_SIZE, out, &length);
    if (rv != CKR_OK || !check)
        return rv;
    if (is_mock(backend)) {
        // The prefix with its zero byte, the key's value, then the count.
        static const char expected[] = "inrwia-tbswxq:\0plank1048576";
        // sizeof is needed because strlen would stop at the embedded zero after 14 characters. The
        // full length is 14 + 1 + 5 + 7 = 27 bytes.
        if (length != sizeof expected - 1 || memcmp(out, expected, length) != 0)
            return mismatch("the prefix signature");
    } else if (length != 32) {
        return mismatch("the HMAC length");
    }
    return CKR_OK;
}

CK_RV generate_random(Backend &backend, BulkBuffers &buffers, bool check) {
    CK_RV rv = backend.f->C_GenerateRandom(backend.session, buffers.output.data(), BULK_SIZE);
    // Real random bytes have no expected value, so the content is compared for the mock alone.
    if (rv != CKR_OK || !check || !is_mock(backend))
        return rv;
    static const char seed[] = "random";
    for (size_t i = 0; i < BULK_SIZE; ++i) {
        // The remainder by 6 skips the terminator: byte 5 is 'm' and byte 6 is 'r' again.
        if (buffers.output[i] != static_cast<CK_BYTE>(seed[i % 6]))
            return mismatch("the repeated seed");
    }
    return CKR_OK;
}

// Zero padding gives equal lengths up to index 9999999, so the objects of a population are the
// same size. Index 50 gives "object-0000050".
std::string object_label(size_t index) {
    char label[32];
    snprintf(label, sizeof label, "object-%07zu", index);
    return label;
}

// Stops at the first failure; the objects created until then remain in the session until it is
// closed.
CK_RV populate(Backend &backend, CK_SESSION_HANDLE session, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        std::string label = object_label(i);
        CK_ATTRIBUTE object_template[] = {
            {CKA_CLASS, &data_class, sizeof data_class},
            {CKA_LABEL, label.data(), label.size()},
        };
        CK_OBJECT_HANDLE object;
        CK_RV rv = backend.f->C_CreateObject(session, object_template, 2, &object);
        if (rv != CKR_OK)
            return rv;
    }
    return CKR_OK;
}

CK_RV find_objects(Backend &backend, CK_SESSION_HANDLE session, const std::string *label, size_t *found) {
    CK_ATTRIBUTE match[1];
    CK_ULONG count = 0;
    // Without a label the template count stays 0, which in PKCS#11 matches every object the
    // session can see, and match is left unset.
    if (label != nullptr) {
        match[0] = {CKA_LABEL, const_cast<char *>(label->data()), label->size()};
        count = 1;
    }
    CK_RV rv = backend.f->C_FindObjectsInit(session, match, count);
    if (rv != CKR_OK)
        return rv;
    CK_OBJECT_HANDLE handles[FIND_CHUNK];
    *found = 0;
    for (;;) {
        CK_ULONG got = 0;
        rv = backend.f->C_FindObjects(session, handles, FIND_CHUNK, &got);
        if (rv != CKR_OK)
            return rv;
        *found += got;
        // A batch that is not full means the search is exhausted. 100 matches take one call; 512
        // take three, the last of them empty.
        if (got < FIND_CHUNK)
            break;
    }
    // A session holds one active search at a time, so it must be ended before the next
    // C_FindObjectsInit can succeed.
    return backend.f->C_FindObjectsFinal(session);
}

} // namespace bench
