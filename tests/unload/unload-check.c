// SPDX-License-Identifier: MIT
/* Loads the module with the chosen extensions switched on, uses it and unloads it, then checks that
 * nothing of it is left in the process: no descriptor, no thread, no socket file, no fork handler that
 * would run its unmapped code. Run under valgrind, whose leak check covers the memory.
 *
 *   unload-check once [keep] VARIABLE...          one load; "keep" unloads without C_Finalize
 *   unload-check cycles WARMUP COUNT KIB VARIABLE...
 *       WARMUP loads, then COUNT more: the resident size may grow by at most KIB KiB over the COUNT
 *   unload-check finalize-at-exit VARIABLE...
 *       exits with the module initialised; a library's destructor that runs after the module's
 *       teardown then calls C_Finalize, which must answer CKR_OK without a word on standard error
 *
 * VARIABLE is faults, objects, journal, control, conformance or all; exit 0 when everything held,
 * 1 after a line for each thing that did not. "--module PATH" first loads PATH instead of the build's
 * module. */
#include "vantor-mock/mock.h"
#include "vantor-mock/pkcs11.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static int failures = 0;
/* The module under test: the build's, or the one --module names. */
static const char *module_path = VANTOR_MODULE_PATH;

static void fail(const char *format, ...) {
    va_list va;
    va_start(va, format);
    fputs("unload-check: ", stderr);
    vfprintf(stderr, format, va);
    fputc('\n', stderr);
    va_end(va);
    failures++;
}

/* The scratch directory that holds the journal and the control socket. */
static char scratch[] = "/tmp/vantor-unload.XXXXXX";
static char journal_path[sizeof scratch + 16];
static char socket_path[sizeof scratch + 16];
static int journal_set = 0;
static int control_set = 0;
static int objects_set = 0;
/* The slot and user PIN of the token of one's own that VANTOR_TOKEN_FILE describes. */
#define OWN_TOKEN_SLOT 7UL
#define OWN_TOKEN_PIN  "1234"

static void set_variable(const char *name) {
    int all = strcmp(name, "all") == 0;
    int known = all;
    if (all || strcmp(name, "faults") == 0) {
        /* A rule that never fires and one that does, so the plan is consulted on every call. */
        setenv("VANTOR_MOCK_FAULTS", "C_GetInfo@1000000=CKR_DEVICE_ERROR; C_Logout=CKR_USER_NOT_LOGGED_IN",
               1);
        known = 1;
    }
    if (all || strcmp(name, "objects") == 0) {
        setenv("VANTOR_MOCK_OBJECTS", VANTOR_TOKEN_FILE, 1);
        objects_set = 1;
        known = 1;
    }
    if (all || strcmp(name, "journal") == 0) {
        setenv("VANTOR_MOCK_JOURNAL", journal_path, 1);
        journal_set = 1;
        known = 1;
    }
    if (all || strcmp(name, "control") == 0) {
        setenv("VANTOR_MOCK_CONTROL", socket_path, 1);
        control_set = 1;
        known = 1;
    }
    if (all || strcmp(name, "conformance") == 0) {
        setenv("VANTOR_MOCK_CONFORMANCE", "1", 1);
        known = 1;
    }
    if (!known) {
        fprintf(stderr, "unload-check: unknown variable %s\n", name);
        exit(2);
    }
}

/* The names of the open descriptors, one string "3 4 7 ...". */
static void open_descriptors(char *out, size_t size) {
    out[0] = '\0';
    DIR *dir = opendir("/proc/self/fd");
    if (dir == NULL) {
        snprintf(out, size, "(cannot list: %s)", strerror(errno));
        return;
    }
    int own = dirfd(dir);
    size_t used = 0;
    /* Sorted by number: readdir's order is the kernel's, which a new descriptor may change. */
    int fds[1024];
    size_t count = 0;
    for (struct dirent *entry; (entry = readdir(dir)) != NULL;) {
        if (entry->d_name[0] == '.')
            continue;
        int fd = atoi(entry->d_name);
        if (fd != own && count < sizeof fds / sizeof fds[0])
            fds[count++] = fd;
    }
    closedir(dir);
    for (size_t i = 0; i < count; i++)
        for (size_t j = i + 1; j < count; j++)
            if (fds[j] < fds[i]) {
                int t = fds[i];
                fds[i] = fds[j];
                fds[j] = t;
            }
    for (size_t i = 0; i < count && used + 16 < size; i++)
        used += (size_t)snprintf(out + used, size - used, "%d ", fds[i]);
}

static int thread_count(void) {
    DIR *dir = opendir("/proc/self/task");
    if (dir == NULL)
        return -1;
    int count = 0;
    for (struct dirent *entry; (entry = readdir(dir)) != NULL;)
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

static long resident_kib(void) {
    FILE *file = fopen("/proc/self/statm", "r");
    long pages = -1, resident = -1;
    if (file == NULL)
        return -1;
    if (fscanf(file, "%ld %ld", &pages, &resident) != 2)
        resident = -1;
    fclose(file);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

static void expect_ok(const char *what, CK_RV rv) {
    if (rv != CKR_OK)
        fail("%s answered 0x%lx", what, (unsigned long)rv);
}

/* One life of the module: load, initialise, a few calls that every extension sees, finalise (unless
 * keep), unload. */
static void one_load(int keep) {
    void *module = dlopen(module_path, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fail("cannot load %s: %s", module_path, dlerror());
        return;
    }
    CK_C_GetFunctionList get_function_list = (CK_C_GetFunctionList)dlsym(module, "C_GetFunctionList");
    CK_FUNCTION_LIST_PTR list = NULL;
    if (get_function_list == NULL || get_function_list(&list) != CKR_OK || list == NULL) {
        fail("no function table");
        dlclose(module);
        return;
    }
    CK_C_INITIALIZE_ARGS args = {NULL, NULL, NULL, NULL, CKF_OS_LOCKING_OK, NULL};
    expect_ok("C_Initialize", list->C_Initialize(&args));
    CK_INFO info;
    expect_ok("C_GetInfo", list->C_GetInfo(&info));
    CK_SESSION_HANDLE session = 0;
    expect_ok("C_OpenSession",
              list->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, NULL, NULL, &session));
    CK_OBJECT_CLASS class = CKO_CERTIFICATE;
    CK_ATTRIBUTE template[] = {{CKA_CLASS, &class, sizeof class}};
    CK_OBJECT_HANDLE found[8];
    CK_ULONG count = 0;
    expect_ok("C_FindObjectsInit", list->C_FindObjectsInit(session, template, 1));
    expect_ok("C_FindObjects", list->C_FindObjects(session, found, 8, &count));
    expect_ok("C_FindObjectsFinal", list->C_FindObjectsFinal(session));
    /* The token of one's own: logged in, with a token object and a session object made on it. */
    CK_SESSION_HANDLE own = 0;
    if (objects_set) {
        expect_ok("C_OpenSession on the token of one's own",
                  list->C_OpenSession(OWN_TOKEN_SLOT, CKF_SERIAL_SESSION | CKF_RW_SESSION, NULL, NULL, &own));
        expect_ok("C_Login on the token of one's own",
                  list->C_Login(own, CKU_USER, (CK_UTF8CHAR_PTR)OWN_TOKEN_PIN, sizeof OWN_TOKEN_PIN - 1));
        CK_OBJECT_CLASS data = CKO_DATA;
        CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
        CK_ATTRIBUTE on_token[] = {{CKA_CLASS, &data, sizeof data}, {CKA_TOKEN, &yes, sizeof yes}};
        CK_ATTRIBUTE in_session[] = {{CKA_CLASS, &data, sizeof data}, {CKA_TOKEN, &no, sizeof no}};
        CK_OBJECT_HANDLE made = 0;
        expect_ok("C_CreateObject on the token of one's own", list->C_CreateObject(own, on_token, 2, &made));
        expect_ok("C_CreateObject in its session", list->C_CreateObject(own, in_session, 2, &made));
    }
    if (!keep) {
        if (own != 0)
            expect_ok("C_CloseSession on the token of one's own", list->C_CloseSession(own));
        expect_ok("C_CloseSession", list->C_CloseSession(session));
        expect_ok("C_Finalize", list->C_Finalize(NULL));
    }
    if (dlclose(module) != 0)
        fail("dlclose: %s", dlerror());
    /* Nothing else holds the module, so it must be gone: otherwise the checks below prove nothing. */
    void *still = dlopen(module_path, RTLD_NOW | RTLD_NOLOAD);
    if (still != NULL) {
        fail("the module stays loaded after dlclose");
        dlclose(still);
    }
}

static int once(int keep) {
    char before[4096], after[4096];
    open_descriptors(before, sizeof before);
    int threads_before = thread_count();
    one_load(keep);
    open_descriptors(after, sizeof after);
    if (strcmp(before, after) != 0)
        fail("descriptors before the load: %s; after the unload: %s", before, after);
    int threads_after = thread_count();
    if (threads_after != threads_before)
        fail("%d threads before the load, %d after the unload", threads_before, threads_after);
    struct stat status;
    if (control_set && lstat(socket_path, &status) == 0)
        fail("the control socket %s stays after the unload", socket_path);
    if (journal_set && (stat(journal_path, &status) != 0 || status.st_size == 0))
        fail("the journal %s holds nothing: the calls did not reach it", journal_path);
    /* A fork handler of the unloaded module would run unmapped code here, in this process before the
     * fork or in the child after it. (Under valgrind the child's own exit code may report the parent's
     * leaks again: only its end by a signal counts.) */
    fflush(NULL);
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    int wstatus = 0;
    if (child < 0 || waitpid(child, &wstatus, 0) != child)
        fail("cannot fork after the unload: %s", strerror(errno));
    else if (WIFSIGNALED(wstatus))
        fail("a child forked after the unload ended by signal %d", WTERMSIG(wstatus));
    return 0;
}

static int cycles(long warmup, long count, long limit_kib) {
    for (long i = 0; i < warmup && failures == 0; i++)
        one_load(0);
    long start = resident_kib();
    for (long i = 0; i < count && failures == 0; i++)
        one_load(0);
    long end = resident_kib();
    if (start < 0 || end < 0)
        fail("cannot read the resident size");
    else if (end - start > limit_kib)
        fail("the resident size grew from %ld KiB to %ld KiB over %ld loads (at most %ld KiB allowed)", start,
             end, count, limit_kib);
    else
        printf("resident size %ld KiB after %ld loads, %ld KiB after %ld more\n", start, warmup, end, count);
    /* Every load must give back the thread-specific key it made, or the process runs out of them. */
    pthread_key_t key;
    if (pthread_key_create(&key, NULL) != 0)
        fail("no thread-specific key is left after %ld loads", warmup + count);
    else
        pthread_key_delete(key);
    return 0;
}

/* Exits with the module initialised, after loading a library whose destructor calls C_Finalize: loaded
 * after the module, that library is finalised after it, so its call comes after the module's teardown. */
static int finalize_at_exit(void) {
    CK_FUNCTION_LIST_PTR list = NULL;
    void *module = dlopen(module_path, RTLD_NOW | RTLD_LOCAL);
    CK_C_GetFunctionList get_function_list =
        module != NULL ? (CK_C_GetFunctionList)dlsym(module, "C_GetFunctionList") : NULL;
    if (get_function_list == NULL || get_function_list(&list) != CKR_OK) {
        fail("cannot load %s", module_path);
        return 1;
    }
    expect_ok("C_Initialize", list->C_Initialize(NULL));
    CK_SESSION_HANDLE session = 0;
    expect_ok("C_OpenSession",
              list->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, NULL, NULL, &session));
    void *late = dlopen(VANTOR_LATE_FINALIZE_PATH, RTLD_NOW | RTLD_LOCAL);
    void (*finalize_later)(CK_FUNCTION_LIST_PTR, const char *, const char *) =
        late != NULL
            ? (void (*)(CK_FUNCTION_LIST_PTR, const char *, const char *))dlsym(late, "finalize_later")
            : NULL;
    if (finalize_later == NULL) {
        fail("cannot load %s: %s", VANTOR_LATE_FINALIZE_PATH, dlerror());
        return 1;
    }
    if (failures != 0)
        return 1;
    finalize_later(list, scratch, control_set ? socket_path : NULL);
    /* The library's destructor decides the exit code. */
    exit(3);
}

int main(int argc, char **argv) {
    if (argc > 2 && strcmp(argv[1], "--module") == 0) {
        module_path = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: unload-check once [keep] VARIABLE... | cycles WARMUP COUNT KIB VARIABLE... | "
                        "finalize-at-exit VARIABLE...\n");
        return 2;
    }
    if (mkdtemp(scratch) == NULL) {
        perror("unload-check: mkdtemp");
        return 2;
    }
    snprintf(journal_path, sizeof journal_path, "%s/calls.jsonl", scratch);
    snprintf(socket_path, sizeof socket_path, "%s/mock.sock", scratch);
    int first = 2;
    int keep = 0;
    long warmup = 0, count = 0, limit = 0;
    int cycling = strcmp(argv[1], "cycles") == 0;
    if (cycling) {
        if (argc < 5) {
            fprintf(stderr, "unload-check: cycles WARMUP COUNT KIB VARIABLE...\n");
            return 2;
        }
        warmup = atol(argv[2]);
        count = atol(argv[3]);
        limit = atol(argv[4]);
        first = 5;
    } else if (strcmp(argv[1], "finalize-at-exit") == 0) {
    } else if (strcmp(argv[1], "once") == 0) {
        if (argc > 2 && strcmp(argv[2], "keep") == 0) {
            keep = 1;
            first = 3;
        }
    } else {
        fprintf(stderr, "unload-check: unknown mode %s\n", argv[1]);
        return 2;
    }
    for (int i = first; i < argc; i++)
        set_variable(argv[i]);
    if (cycling)
        cycles(warmup, count, limit);
    else if (strcmp(argv[1], "finalize-at-exit") == 0)
        finalize_at_exit();
    else
        once(keep);
    unlink(journal_path);
    unlink(socket_path);
    rmdir(scratch);
    return failures == 0 ? 0 : 1;
}
