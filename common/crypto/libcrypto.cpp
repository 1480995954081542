// SPDX-License-Identifier: MIT
// Loads libcrypto 3 on first need and makes the module's own library context in it.
#include "libcrypto.h"
#include "families.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>

namespace vantor_mock::crypto {

const Libcrypto *lib = nullptr;
OSSL_LIB_CTX *context = nullptr;

namespace {

// The library's soname: Debian's libssl3 (and every distribution's OpenSSL 3) installs it so.
constexpr const char LIBCRYPTO_NAME[] = "libcrypto.so.3";

void *library = nullptr;
Libcrypto *table = nullptr;
OSSL_PROVIDER *default_provider = nullptr;
pthread_once_t started = PTHREAD_ONCE_INIT;

pthread_mutex_t legacy_mutex = PTHREAD_MUTEX_INITIALIZER;
OSSL_PROVIDER *legacy_provider = nullptr;

// Fills the table from the library; false when a function is missing.
bool resolve(Libcrypto &functions) {
    bool complete = true;
#define VANTOR_CRYPTO_RESOLVE(name)                                                                          \
    functions.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                             \
    complete = complete && functions.name != nullptr;
    VANTOR_CRYPTO_FUNCTIONS(VANTOR_CRYPTO_RESOLVE)
#undef VANTOR_CRYPTO_RESOLVE
    return complete;
}

void load() {
    // RTLD_LOCAL: the module's use of libcrypto adds no symbols to the consumer's global scope.
    library = dlopen(LIBCRYPTO_NAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return;
    auto *functions = static_cast<Libcrypto *>(calloc(1, sizeof(Libcrypto)));
    // No atexit handler of libcrypto's own: the module frees what it made when it is unloaded, and a
    // consumer that uses libcrypto itself keeps its own cleanup.
    if (functions == nullptr || !resolve(*functions) ||
        functions->OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) {
        free(functions);
        dlclose(library);
        library = nullptr;
        return;
    }
    // What loading the provider may leave on the thread's error queue is not the consumer's.
    functions->ERR_set_mark();
    OSSL_LIB_CTX *own = functions->OSSL_LIB_CTX_new();
    OSSL_PROVIDER *provider = own != nullptr ? functions->OSSL_PROVIDER_load(own, "default") : nullptr;
    functions->ERR_pop_to_mark();
    if (provider == nullptr) {
        if (own != nullptr)
            functions->OSSL_LIB_CTX_free(own);
        free(functions);
        dlclose(library);
        library = nullptr;
        return;
    }
    default_provider = provider;
    context = own;
    table = functions;
    lib = functions;
}

} // namespace

bool start(void) {
    pthread_once(&started, load);
    return lib != nullptr;
}

bool legacy(void) {
    pthread_mutex_lock(&legacy_mutex);
    if (legacy_provider == nullptr && lib != nullptr) {
        ErrorMark mark; // a libcrypto without the legacy provider says so on the queue
        legacy_provider = lib->OSSL_PROVIDER_load(context, "legacy");
    }
    const bool loaded = legacy_provider != nullptr;
    pthread_mutex_unlock(&legacy_mutex);
    return loaded;
}

void crypto_unload(void) {
    if (table == nullptr)
        return;
    cipher_unload();
    digest_unload();
    free_rsa_digests();
    ec_unload();
    if (legacy_provider != nullptr)
        table->OSSL_PROVIDER_unload(legacy_provider);
    table->OSSL_PROVIDER_unload(default_provider);
    table->OSSL_LIB_CTX_free(context);
    legacy_provider = nullptr;
    default_provider = nullptr;
    context = nullptr;
    lib = nullptr;
    free(table);
    table = nullptr;
    dlclose(library);
    library = nullptr;
}

} // namespace vantor_mock::crypto
