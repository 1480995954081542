// The main function table and the module's life: C_Initialize, C_Finalize, C_GetInfo, the function
// status calls, the module mutex and the handle counter.
#include "internal.h"
#include "padded.h"
#include "vantor-mock/compat.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace vantor_mock {

pthread_mutex_t init_mutex;
bool pkcs11_initialized = false;
pid_t pkcs11_initialized_pid = 0;
uint32_t unique_identifier = 100;

namespace {

// Set when the counter first comes round past its top; from then on it may meet live handles.
bool handles_wrapped = false;

bool handle_in_use(CK_ULONG handle) {
    void *key = reinterpret_cast<void *>(static_cast<uintptr_t>(handle));
    if (the_objects != nullptr && vantor_dict_get(the_objects, key) != nullptr)
        return true;
    if (the_sessions == nullptr)
        return false;
    if (vantor_dict_get(the_sessions, key) != nullptr)
        return true;
    vantor_dict_iter iter;
    vantor_dict_iterate(the_sessions, &iter);
    void *value = nullptr;
    while (vantor_dict_next(&iter, nullptr, &value)) {
        auto *sess = static_cast<Session *>(value);
        if (sess->objects != nullptr && vantor_dict_get(sess->objects, key) != nullptr)
            return true;
    }
    return false;
}

bool handle_reserved(uint32_t handle) {
    return handle == 0 || (handle >= MOCK_DATA_OBJECT && handle <= MOCK_PUBLIC_KEY_PREFIX);
}

} // namespace

CK_ULONG issue_handle(void) {
    // The counter wraps as an unsigned 32-bit number; the handle is its value without sign extension.
    ++unique_identifier;
    if (unique_identifier == 0)
        handles_wrapped = true;
    // Only after 2^32 handles can the counter meet a handle that is reserved or still in use.
    if (handles_wrapped) {
        while (handle_reserved(unique_identifier) || handle_in_use(unique_identifier))
            ++unique_identifier;
    }
    return static_cast<CK_ULONG>(unique_identifier);
}

namespace {

pthread_once_t init_mutex_once = PTHREAD_ONCE_INIT;

void init_mutex_create() {
    pthread_mutex_init(&init_mutex, nullptr);
}

// Holds init_mutex for one scope.
class InitLock {
  public:
    InitLock() {
        mock_module_init();
        pthread_mutex_lock(&init_mutex);
    }
    InitLock(const InitLock &) = delete;
    InitLock &operator=(const InitLock &) = delete;
    ~InitLock() { pthread_mutex_unlock(&init_mutex); }
};

constexpr CK_INFO make_info() {
    CK_INFO info{};
    info.cryptokiVersion = {2, 40};
    pad_field(info.manufacturerID, "MOCK MANUFACTURER");
    info.flags = 0;
    pad_field(info.libraryDescription, "MOCK LIBRARY");
    info.libraryVersion = {45, 145};
    return info;
}

constexpr CK_INFO MOCK_INFO = make_info();

// The checks of a non-null argument to C_Initialize; its callbacks are only looked at, never called.
CK_RV check_init_args(const CK_C_INITIALIZE_ARGS *args) {
    bool all_set = args->CreateMutex != nullptr && args->DestroyMutex != nullptr &&
                   args->LockMutex != nullptr && args->UnlockMutex != nullptr;
    bool none_set = args->CreateMutex == nullptr && args->DestroyMutex == nullptr &&
                    args->LockMutex == nullptr && args->UnlockMutex == nullptr;
    if (!all_set && !none_set) {
        vantor_debug_precond("invalid set of mutex calls supplied\n");
        return CKR_ARGUMENTS_BAD;
    }
    if ((args->flags & CKF_OS_LOCKING_OK) == 0) {
        vantor_debug_precond("can't do without os locking\n");
        return CKR_CANT_LOCK;
    }
    return CKR_OK;
}

// A failed initialisation leaves the module uninitialised but keeps whatever PIN and tables exist.
CK_RV fail_initialize(CK_RV rv) {
    pkcs11_initialized = false;
    pkcs11_initialized_pid = 0;
    return rv;
}

vantor_dict *new_session_table() {
    return vantor_dict_new(vantor_dict_direct_hash, vantor_dict_direct_equal, nullptr, free_session);
}

} // namespace

void module_finalize(void) {
    InitLock lock;
    pkcs11_initialized = false;
    pkcs11_initialized_pid = 0;
    vantor_dict_free(the_objects);
    the_objects = nullptr;
    vantor_dict_free(the_sessions);
    the_sessions = nullptr;
    release_spare_session();
    logged_in = false;
    free(the_pin);
    the_pin = nullptr;
    n_the_pin = 0;
}

} // namespace vantor_mock

using namespace vantor_mock;

CK_FUNCTION_LIST mock_module = {
    .version = {2, 40},
    .C_Initialize = mock_C_Initialize,
    .C_Finalize = mock_C_Finalize,
    .C_GetInfo = mock_C_GetInfo,
    .C_GetFunctionList = mock_C_GetFunctionList_not_supported,
    .C_GetSlotList = mock_C_GetSlotList,
    .C_GetSlotInfo = mock_C_GetSlotInfo,
    .C_GetTokenInfo = mock_C_GetTokenInfo,
    .C_GetMechanismList = mock_C_GetMechanismList,
    .C_GetMechanismInfo = mock_C_GetMechanismInfo,
    .C_InitToken = mock_C_InitToken__specific_args,
    .C_InitPIN = mock_C_InitPIN__specific_args,
    .C_SetPIN = mock_C_SetPIN__specific_args,
    .C_OpenSession = mock_C_OpenSession,
    .C_CloseSession = mock_C_CloseSession,
    .C_CloseAllSessions = mock_C_CloseAllSessions,
    .C_GetSessionInfo = mock_C_GetSessionInfo,
    .C_GetOperationState = mock_C_GetOperationState,
    .C_SetOperationState = mock_C_SetOperationState,
    .C_Login = mock_C_Login,
    .C_Logout = mock_C_Logout,
    .C_CreateObject = mock_C_CreateObject,
    .C_CopyObject = mock_C_CopyObject,
    .C_DestroyObject = mock_C_DestroyObject,
    .C_GetObjectSize = mock_C_GetObjectSize,
    .C_GetAttributeValue = mock_C_GetAttributeValue,
    .C_SetAttributeValue = mock_C_SetAttributeValue,
    .C_FindObjectsInit = mock_C_FindObjectsInit,
    .C_FindObjects = mock_C_FindObjects,
    .C_FindObjectsFinal = mock_C_FindObjectsFinal,
    .C_EncryptInit = mock_C_EncryptInit,
    .C_Encrypt = mock_C_Encrypt,
    .C_EncryptUpdate = mock_C_EncryptUpdate,
    .C_EncryptFinal = mock_C_EncryptFinal,
    .C_DecryptInit = mock_C_DecryptInit,
    .C_Decrypt = mock_C_Decrypt,
    .C_DecryptUpdate = mock_C_DecryptUpdate,
    .C_DecryptFinal = mock_C_DecryptFinal,
    .C_DigestInit = mock_C_DigestInit,
    .C_Digest = mock_C_Digest,
    .C_DigestUpdate = mock_C_DigestUpdate,
    .C_DigestKey = mock_C_DigestKey,
    .C_DigestFinal = mock_C_DigestFinal,
    .C_SignInit = mock_C_SignInit,
    .C_Sign = mock_C_Sign,
    .C_SignUpdate = mock_C_SignUpdate,
    .C_SignFinal = mock_C_SignFinal,
    .C_SignRecoverInit = mock_C_SignRecoverInit,
    .C_SignRecover = mock_C_SignRecover,
    .C_VerifyInit = mock_C_VerifyInit,
    .C_Verify = mock_C_Verify,
    .C_VerifyUpdate = mock_C_VerifyUpdate,
    .C_VerifyFinal = mock_C_VerifyFinal,
    .C_VerifyRecoverInit = mock_C_VerifyRecoverInit,
    .C_VerifyRecover = mock_C_VerifyRecover,
    .C_DigestEncryptUpdate = mock_C_DigestEncryptUpdate,
    .C_DecryptDigestUpdate = mock_C_DecryptDigestUpdate,
    .C_SignEncryptUpdate = mock_C_SignEncryptUpdate,
    .C_DecryptVerifyUpdate = mock_C_DecryptVerifyUpdate,
    .C_GenerateKey = mock_C_GenerateKey,
    .C_GenerateKeyPair = mock_C_GenerateKeyPair,
    .C_WrapKey = mock_C_WrapKey,
    .C_UnwrapKey = mock_C_UnwrapKey,
    .C_DeriveKey = mock_C_DeriveKey,
    .C_SeedRandom = mock_C_SeedRandom,
    .C_GenerateRandom = mock_C_GenerateRandom,
    .C_GetFunctionStatus = mock_C_GetFunctionStatus,
    .C_CancelFunction = mock_C_CancelFunction,
    .C_WaitForSlotEvent = mock_C_WaitForSlotEvent,
};

void mock_module_init(void) {
    ModuleLock lock;
    pthread_once(&init_mutex_once, init_mutex_create);
}

CK_RV mock_C_Initialize(CK_VOID_PTR init_args) {
    ModuleLock lock;
    InitLock init_lock;

    if (init_args != nullptr) {
        CK_RV rv = check_init_args(static_cast<const CK_C_INITIALIZE_ARGS *>(init_args));
        if (rv != CKR_OK)
            return fail_initialize(rv);
    }

    pid_t pid = getpid();
    if (pkcs11_initialized && pkcs11_initialized_pid == pid) {
        vantor_debug_precond("vantor: C_Initialize called twice for same process\n");
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    }

    // Copy first, so that a failed copy leaves the previous PIN whole.
    const CK_ULONG n_initial_pin = sizeof MOCK_INITIAL_PIN - 1;
    auto *initial_pin = static_cast<CK_UTF8CHAR *>(memdup(MOCK_INITIAL_PIN, n_initial_pin));
    if (initial_pin == nullptr)
        return fail_initialize(CKR_HOST_MEMORY);
    free(the_pin);
    the_pin = initial_pin;
    n_the_pin = n_initial_pin;

    vantor_dict_free(the_sessions);
    the_sessions = new_session_table();
    if (the_sessions == nullptr)
        return fail_initialize(CKR_HOST_MEMORY);

    // A token without its object store (or with a partial catalogue) is no token: refuse to start.
    module_reset_objects();
    if (the_objects == nullptr)
        return fail_initialize(CKR_HOST_MEMORY);

    pkcs11_initialized_pid = pid;
    pkcs11_initialized = true;
    return CKR_OK;
}

CK_RV mock_C_Finalize(CK_VOID_PTR reserved) {
    ModuleLock lock;
    vantor_precond_check(pkcs11_initialized, CKR_CRYPTOKI_NOT_INITIALIZED);
    vantor_precond_check(reserved == NULL, CKR_ARGUMENTS_BAD);
    module_finalize();
    return CKR_OK;
}

CK_RV mock_C_GetInfo(CK_INFO_PTR info) {
    ModuleLock lock;
    vantor_precond_check(info, CKR_ARGUMENTS_BAD);
    *info = MOCK_INFO;
    return CKR_OK;
}

CK_RV mock_C_GetFunctionList_not_supported(CK_FUNCTION_LIST_PTR_PTR) {
    ModuleLock lock;
    vantor_precond_unreachable(CKR_FUNCTION_NOT_SUPPORTED);
}

CK_RV mock_C_GetFunctionStatus(CK_SESSION_HANDLE session) {
    ModuleLock lock;
    Session *sess = nullptr;
    CK_RV rv = lookup_session(session, &sess);
    if (rv != CKR_OK)
        return rv;
    return CKR_FUNCTION_NOT_PARALLEL;
}

CK_RV mock_C_CancelFunction(CK_SESSION_HANDLE session) {
    ModuleLock lock;
    return mock_C_GetFunctionStatus(session);
}
