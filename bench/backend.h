// SPDX-License-Identifier: MIT
// A PKCS#11 module under measurement, loaded with dlopen as any consumer loads it, and the calls the
// benchmarks time, each of which can check its own result.
#ifndef VANTOR_BENCH_BACKEND_H
#define VANTOR_BENCH_BACKEND_H

#include "vantor-mock/pkcs11.h"

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// Size of the bulk operations.
constexpr size_t BULK_SIZE = 1 << 20;

// One loaded module with an initialised library, a logged-in session and the keys its bulk calls use.
struct Backend {
    std::string name;
    void *library = nullptr;
    CK_FUNCTION_LIST *f = nullptr;
    CK_SLOT_ID slot = 0;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    std::string pin;

    CK_MECHANISM_TYPE encrypt_mechanism = 0;
    std::vector<CK_BYTE> encrypt_parameter;
    CK_OBJECT_HANDLE encrypt_key = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE decrypt_key = CK_INVALID_HANDLE;
    CK_MECHANISM_TYPE digest_mechanism = 0;
    CK_MECHANISM_TYPE sign_mechanism = 0;
    CK_OBJECT_HANDLE sign_key = CK_INVALID_HANDLE;
    // Signing with the mock's prefix key needs a context-specific login after every init.
    bool sign_needs_context_login = false;
    // A session data object whose label the attribute read fetches.
    CK_OBJECT_HANDLE label_object = CK_INVALID_HANDLE;

    Backend() = default;
    Backend(const Backend &) = delete;
    Backend &operator=(const Backend &) = delete;
    ~Backend();
};

// Loads the mock module at path and prepares a session on its token; false with a message on failure.
bool open_vantor(Backend &backend, const std::string &path, const std::string &pin, std::string &error);

// Loads SoftHSM2 at path (SOFTHSM2_CONF must already name an initialised token labelled "bench") and
// prepares a session with generated AES and HMAC keys.
bool open_softhsm(Backend &backend, const std::string &path, const std::string &pin, std::string &error);

// Opens an extra session on the backend's token (for the search populations).
CK_RV open_session(Backend &backend, CK_SESSION_HANDLE *session);

// The timed calls. Each answers CKR_OK on success; with check set it also compares the output with
// what the module must give and answers CKR_GENERAL_ERROR on a mismatch.
CK_RV get_info(Backend &backend);
CK_RV get_slot_list(Backend &backend);
CK_RV get_token_info(Backend &backend);
CK_RV open_close_session(Backend &backend);
CK_RV create_destroy_object(Backend &backend, CK_SESSION_HANDLE session);
CK_RV get_attribute(Backend &backend, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, bool check);

// A session data object labelled as the attribute read expects, or CK_INVALID_HANDLE on failure.
CK_OBJECT_HANDLE create_label_object(Backend &backend, CK_SESSION_HANDLE session);

struct BulkBuffers {
    std::vector<CK_BYTE> input = std::vector<CK_BYTE>(BULK_SIZE);
    std::vector<CK_BYTE> output = std::vector<CK_BYTE>(BULK_SIZE + 64);
    BulkBuffers();
};

CK_RV encrypt(Backend &backend, BulkBuffers &buffers, bool check);
CK_RV decrypt(Backend &backend, BulkBuffers &buffers, bool check);
CK_RV digest(Backend &backend, BulkBuffers &buffers, bool check);
CK_RV sign(Backend &backend, BulkBuffers &buffers, bool check);
CK_RV generate_random(Backend &backend, BulkBuffers &buffers, bool check);

// Creates count session data objects {CKA_CLASS = CKO_DATA, CKA_LABEL = object_label(i)} in session.
CK_RV populate(Backend &backend, CK_SESSION_HANDLE session, size_t count);
std::string object_label(size_t index);

// One whole search in session: init with the template (none, or one label), hand out every match in
// chunks, final. The number of handles found goes to found.
CK_RV find_objects(Backend &backend, CK_SESSION_HANDLE session, const std::string *label, size_t *found);

} // namespace bench

#endif
