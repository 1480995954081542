/* SPDX-License-Identifier: MIT */
/* PKCS#11 (Cryptoki) v2.40 interface: types, records, constants and entry points,
 * plus the vendor constants (NSS, trust assertions, mock mechanisms) this module uses. */

#ifndef VANTOR_MOCK_PKCS11_H
#define VANTOR_MOCK_PKCS11_H

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------ */
/* Platform conventions (Linux: plain pointers and functions, native structure layout)        */
/* ------------------------------------------------------------------------------------------ */

#define CK_PTR                                        *
/* Expands to an ordinary definition: CK_DEFINE_FUNCTION(CK_RV, C_Finalize)(CK_VOID_PTR p) becomes
   CK_RV C_Finalize(CK_VOID_PTR p). The macro supplies just the return type and the name, so the
   parameter list has to follow it. */
#define CK_DEFINE_FUNCTION(returnType, name)          returnType name
#define CK_DECLARE_FUNCTION(returnType, name)         returnType name
/* Yields the pointer declarator without a parameter list: CK_DECLARE_FUNCTION_POINTER(CK_RV,
   fn)(CK_VOID_PTR) becomes CK_RV(*fn)(CK_VOID_PTR). The parentheses around *name matter; without
   them the result would declare a function that returns a pointer. */
#define CK_DECLARE_FUNCTION_POINTER(returnType, name) returnType(*name)
#define CK_CALLBACK_FUNCTION(returnType, name)        returnType(*name)

#ifndef NULL_PTR
#ifdef __cplusplus
/* C++ does not convert a void pointer implicitly to other object or function pointers, so the C
   form below would not compile when passed for a CK_BYTE_PTR or a CK_NOTIFY. The outer ifndef lets
   an including program keep a NULL_PTR it defined earlier. */
#define NULL_PTR nullptr
#else
#define NULL_PTR ((void *)0)
#endif
#endif

/* Version of the interface described here */
#define CRYPTOKI_VERSION_MAJOR     2
/* The minor number counts hundredths, so version 2.40 is major 2 and minor 40 (0x28), not minor 4.
   Code that fills or compares a CK_VERSION must use the same scale. */
#define CRYPTOKI_VERSION_MINOR     40
#define CRYPTOKI_VERSION_AMENDMENT 0

/* ------------------------------------------------------------------------------------------ */
/* Base types                                                                                 */
/* ------------------------------------------------------------------------------------------ */

typedef unsigned char CK_BYTE;
/* Text and raw bytes share one unsigned type. Ordinary string literals are arrays of plain char,
   so they need a cast before they can be passed as CK_CHAR_PTR or CK_UTF8CHAR_PTR. */
typedef CK_BYTE CK_CHAR;
typedef CK_BYTE CK_UTF8CHAR;
/* A boolean occupies one byte. An attribute that holds one has ulValueLen 1, so pointing pValue at
   an int and giving sizeof(int) produces a value of the wrong length. */
typedef CK_BYTE CK_BBOOL;
/* The width follows the platform's unsigned long: 8 bytes on 64-bit Linux and 4 on 32-bit Linux.
   Numeric attribute values are passed in this native form, so their length is sizeof(CK_ULONG) and
   the bytes cannot be moved between the two without conversion. */
typedef unsigned long int CK_ULONG;
typedef long int CK_LONG;
/* Flag words have the width of CK_ULONG, but the bits defined below stay within the low 32, so the
   same definitions work where unsigned long is 4 bytes. */
typedef CK_ULONG CK_FLAGS;

#define CK_FALSE 0
/* The macro is a plain int constant. Store it in a CK_BBOOL variable before taking an address for
   an attribute template, so that the pointer refers to a single byte. */
#define CK_TRUE  1

/* Special values of CK_ULONG fields */
#define CK_UNAVAILABLE_INFORMATION (~0UL)
/* A limit of zero in a field such as ulMaxSessionCount means no practical limit, not that nothing
   is allowed. Test for this value, and for CK_UNAVAILABLE_INFORMATION, before comparing a count
   with such a limit. */
#define CK_EFFECTIVELY_INFINITE    0UL
/* Zero is reserved for session and object handles. Slot identifiers have no such reserved value:
   slot 0 can be a real slot, so this constant must not be used to test a CK_SLOT_ID. */
#define CK_INVALID_HANDLE          0UL

/* The typedef hides the asterisk, which changes what const means: const CK_BYTE_PTR is a constant
   pointer to writable bytes. A pointer to read-only bytes has to be spelled const CK_BYTE *. */
typedef CK_BYTE CK_PTR CK_BYTE_PTR;
typedef CK_CHAR CK_PTR CK_CHAR_PTR;
typedef CK_UTF8CHAR CK_PTR CK_UTF8CHAR_PTR;
typedef CK_ULONG CK_PTR CK_ULONG_PTR;
typedef void CK_PTR CK_VOID_PTR;
/* Used where a call hands back an opaque pointer, as CK_CREATEMUTEX does through ppMutex. */
typedef CK_VOID_PTR CK_PTR CK_VOID_PTR_PTR;

/* This and the aliases after it are the same underlying integer type. The compiler therefore
   accepts a slot identifier where a session handle is expected, and C++ cannot overload on them;
   the parameter order of each call is the main protection against mixing them up. */
typedef CK_ULONG CK_RV;
typedef CK_ULONG CK_NOTIFICATION;
typedef CK_ULONG CK_SLOT_ID;
/* A session handle is an opaque number chosen by the module. Callers may compare it with
   CK_INVALID_HANDLE, but should draw no meaning from its value or from the order in which handles
   are given out. */
typedef CK_ULONG CK_SESSION_HANDLE;
typedef CK_ULONG CK_USER_TYPE;
typedef CK_ULONG CK_STATE;
typedef CK_ULONG CK_OBJECT_HANDLE;
typedef CK_ULONG CK_OBJECT_CLASS;
typedef CK_ULONG CK_HW_FEATURE_TYPE;
typedef CK_ULONG CK_KEY_TYPE;
typedef CK_ULONG CK_CERTIFICATE_TYPE;
typedef CK_ULONG CK_CERTIFICATE_CATEGORY;
typedef CK_ULONG CK_JAVA_MIDP_SECURITY_DOMAIN;
/* Attribute types carry structure in their bits: 0x80000000 marks the vendor range and 0x40000000
   (CKF_ARRAY_ATTRIBUTE) marks array values. Keep the whole number when storing or comparing a
   type. */
typedef CK_ULONG CK_ATTRIBUTE_TYPE;
typedef CK_ULONG CK_MECHANISM_TYPE;
typedef CK_ULONG CK_RSA_PKCS_MGF_TYPE;
typedef CK_ULONG CK_RSA_PKCS_OAEP_SOURCE_TYPE;
typedef CK_ULONG CK_EC_KDF_TYPE;
typedef CK_ULONG CK_X9_42_DH_KDF_TYPE;
/* Despite the plural name this is a single number, the effective key size in bits, and not a
   record. The mechanism's pParameter points straight at it and ulParameterLen is sizeof(CK_ULONG).
   Modes that need more use CK_RC2_CBC_PARAMS or CK_RC2_MAC_GENERAL_PARAMS. */
typedef CK_ULONG CK_RC2_PARAMS;
/* A bare number as well: the wanted MAC length in bytes for the *_GENERAL mechanisms. The
   exception is the SHA-512/t digest, where the same type carries t in bits. */
typedef CK_ULONG CK_MAC_GENERAL_PARAMS;
/* Holds the bit position in the base key at which CKM_EXTRACT_KEY_FROM_KEY starts to take the new
   key. The unit is bits, so starting at the third byte means 16. */
typedef CK_ULONG CK_EXTRACT_PARAMS;
typedef CK_ULONG CK_PKCS5_PBKDF2_SALT_SOURCE_TYPE;
typedef CK_ULONG CK_PKCS5_PBKD2_PSEUDO_RANDOM_FUNCTION_TYPE;
typedef CK_ULONG CK_OTP_PARAM_TYPE;
typedef CK_ULONG CK_PARAM_TYPE;

typedef CK_SLOT_ID CK_PTR CK_SLOT_ID_PTR;
typedef CK_SESSION_HANDLE CK_PTR CK_SESSION_HANDLE_PTR;
typedef CK_OBJECT_HANDLE CK_PTR CK_OBJECT_HANDLE_PTR;
typedef CK_OBJECT_CLASS CK_PTR CK_OBJECT_CLASS_PTR;
typedef CK_KEY_TYPE CK_PTR CK_KEY_TYPE_PTR;
typedef CK_ATTRIBUTE_TYPE CK_PTR CK_ATTRIBUTE_TYPE_PTR;
typedef CK_MECHANISM_TYPE CK_PTR CK_MECHANISM_TYPE_PTR;
typedef CK_RSA_PKCS_MGF_TYPE CK_PTR CK_RSA_PKCS_MGF_TYPE_PTR;
typedef CK_RSA_PKCS_OAEP_SOURCE_TYPE CK_PTR CK_RSA_PKCS_OAEP_SOURCE_TYPE_PTR;
typedef CK_X9_42_DH_KDF_TYPE CK_PTR CK_X9_42_DH_KDF_TYPE_PTR;
typedef CK_RC2_PARAMS CK_PTR CK_RC2_PARAMS_PTR;
typedef CK_MAC_GENERAL_PARAMS CK_PTR CK_MAC_GENERAL_PARAMS_PTR;
typedef CK_EXTRACT_PARAMS CK_PTR CK_EXTRACT_PARAMS_PTR;
typedef CK_PKCS5_PBKDF2_SALT_SOURCE_TYPE CK_PTR CK_PKCS5_PBKDF2_SALT_SOURCE_TYPE_PTR;
typedef CK_PKCS5_PBKD2_PSEUDO_RANDOM_FUNCTION_TYPE CK_PTR CK_PKCS5_PBKD2_PSEUDO_RANDOM_FUNCTION_TYPE_PTR;

/* ------------------------------------------------------------------------------------------ */
/* General records                                                                            */
/* ------------------------------------------------------------------------------------------ */

typedef struct CK_VERSION {
    /* Two single bytes without padding, which makes the record 2 bytes long. Compare major first
       and minor second; comparing the bytes as one native 16-bit integer would give the wrong
       order on little-endian machines. */
    CK_BYTE major;
    CK_BYTE minor;
} CK_VERSION;
typedef CK_VERSION CK_PTR CK_VERSION_PTR;

typedef struct CK_INFO {
    /* The version of the interface the module implements. It is separate from libraryVersion
       below, which numbers the module's own release. */
    CK_VERSION cryptokiVersion;
    /* The fixed text fields of the information records are padded with blanks and have no
       terminating zero. A name of 10 characters is followed by 22 spaces here. String functions
       that look for a terminator would run past the field, so readers must use the field's size. */
    CK_UTF8CHAR manufacturerID[32];
    /* Reserved for future use in this record; the standard has modules set it to zero. */
    CK_FLAGS flags;
    CK_UTF8CHAR libraryDescription[32];
    CK_VERSION libraryVersion;
} CK_INFO;
typedef CK_INFO CK_PTR CK_INFO_PTR;

typedef struct CK_SLOT_INFO {
    /* The widest of the fixed text fields, 64 bytes against 32 for the manufacturer. A shared
       padding routine must take the size from the destination and not assume one width. */
    CK_UTF8CHAR slotDescription[64];
    CK_UTF8CHAR manufacturerID[32];
    /* Combines the CKF_TOKEN_PRESENT, CKF_REMOVABLE_DEVICE and CKF_HW_SLOT bits. Token flags use
       the same numeric values with other meanings, so this word must not be tested with
       CK_TOKEN_INFO constants. */
    CK_FLAGS flags;
    CK_VERSION hardwareVersion;
    CK_VERSION firmwareVersion;
} CK_SLOT_INFO;
typedef CK_SLOT_INFO CK_PTR CK_SLOT_INFO_PTR;

typedef struct CK_TOKEN_INFO {
    /* Set through C_InitToken, whose pLabel argument has no length beside it: the caller passes
       exactly 32 blank-padded bytes that match this field. */
    CK_UTF8CHAR label[32];
    CK_UTF8CHAR manufacturerID[32];
    CK_UTF8CHAR model[16];
    /* Serial number and model are 16 bytes, half the width of the label and manufacturer fields.
       The first four fields add up to 32 + 32 + 16 + 16 = 96 bytes, which leaves the flags aligned
       without padding. */
    CK_CHAR serialNumber[16];
    CK_FLAGS flags;
    /* The session counters come in limit and current pairs. A limit may be CK_EFFECTIVELY_INFINITE
       and a count may be CK_UNAVAILABLE_INFORMATION, so neither can be used in arithmetic before
       those two values are ruled out. */
    CK_ULONG ulMaxSessionCount;
    CK_ULONG ulSessionCount;
    CK_ULONG ulMaxRwSessionCount;
    CK_ULONG ulRwSessionCount;
    /* The maximum comes before the minimum here, whereas CK_MECHANISM_INFO lists its minimum key
       size first. Positional initializers that swap them still compile. Both PIN lengths are in
       bytes. */
    CK_ULONG ulMaxPinLen;
    CK_ULONG ulMinPinLen;
    /* Memory sizes are in bytes. A token that cannot or will not tell reports
       CK_UNAVAILABLE_INFORMATION, which read as a size would look like an enormous amount of free
       space. */
    CK_ULONG ulTotalPublicMemory;
    CK_ULONG ulFreePublicMemory;
    CK_ULONG ulTotalPrivateMemory;
    CK_ULONG ulFreePrivateMemory;
    CK_VERSION hardwareVersion;
    CK_VERSION firmwareVersion;
    /* Sixteen digit characters in the order year (4), month, day, hours, minutes and seconds (2
       apiece), followed by two reserved characters set to 0. There is no terminator, and the field
       has meaning when CKF_CLOCK_ON_TOKEN is set in the flags. */
    CK_CHAR utcTime[16];
} CK_TOKEN_INFO;
typedef CK_TOKEN_INFO CK_PTR CK_TOKEN_INFO_PTR;

typedef struct CK_SESSION_INFO {
    CK_SLOT_ID slotID;
    /* One of the CKS_* values. It combines the read-only or read-write kind of the session with
       who is logged in, so a login or logout changes it for the application's other sessions on
       that token too. */
    CK_STATE state;
    CK_FLAGS flags;
    /* An error code defined by the device, outside the CKR_* numbering, so it should not be passed
       to code that names return values. */
    CK_ULONG ulDeviceError;
} CK_SESSION_INFO;
typedef CK_SESSION_INFO CK_PTR CK_SESSION_INFO_PTR;

typedef struct CK_ATTRIBUTE {
    /* This field selects how the bytes at pValue are read: a CK_BBOOL, a CK_ULONG, a big-endian
       integer, text, DER data or a nested array. Nothing in the record itself states the format. */
    CK_ATTRIBUTE_TYPE type;
    /* Points to memory owned by the caller in both directions. In C_GetAttributeValue a null
       pointer asks for the length alone; otherwise the value is written here if ulValueLen says
       there is room. */
    CK_VOID_PTR pValue;
    /* Length in bytes, both input and output for C_GetAttributeValue. An attribute that is
       sensitive, unknown or does not fit comes back as CK_UNAVAILABLE_INFORMATION, so check for
       that before using the number as a size or an allocation request. */
    CK_ULONG ulValueLen;
} CK_ATTRIBUTE;
typedef CK_ATTRIBUTE CK_PTR CK_ATTRIBUTE_PTR;

typedef struct CK_DATE {
    /* Digits are stored as characters, not numbers, and without a terminator: the month July is
       the two characters 0 and 7. The record is made of byte arrays, so it is 8 bytes long with no
       padding and its members cannot be printed as C strings. */
    CK_CHAR year[4];
    CK_CHAR month[2];
    CK_CHAR day[2];
} CK_DATE;

typedef struct CK_MECHANISM {
    /* The number decides which type pParameter points to, for example CK_RSA_PKCS_OAEP_PARAMS for
       CKM_RSA_PKCS_OAEP. The compiler cannot check the match, because the pointer is untyped. */
    CK_MECHANISM_TYPE mechanism;
    CK_VOID_PTR pParameter;
    /* Size in bytes of what pParameter points to, and zero when the mechanism takes no parameter.
       It checks size, not type: several parameter records below have equal sizes, so a matching
       length does not prove that the right record was passed. */
    CK_ULONG ulParameterLen;
} CK_MECHANISM;
typedef CK_MECHANISM CK_PTR CK_MECHANISM_PTR;

typedef struct CK_MECHANISM_INFO {
    /* The unit depends on the mechanism: RSA sizes are given in bits, while AES sizes are given in
       bytes. An AES range of 16 to 32 therefore means 128 to 256 bits. The fields have no meaning
       for mechanisms without a key, such as plain digests. */
    CK_ULONG ulMinKeySize;
    CK_ULONG ulMaxKeySize;
    /* States which operations the mechanism may be used for, with CKF_HW and the elliptic curve
       bits added. A mechanism can exist on a token and still be refused by an Init call whose bit
       is missing here. */
    CK_FLAGS flags;
} CK_MECHANISM_INFO;
typedef CK_MECHANISM_INFO CK_PTR CK_MECHANISM_INFO_PTR;

/* ------------------------------------------------------------------------------------------ */
/* Callbacks and initialization arguments                                                     */
/* ------------------------------------------------------------------------------------------ */

typedef CK_RV (*CK_NOTIFY)(CK_SESSION_HANDLE hSession, CK_NOTIFICATION event, CK_VOID_PTR pApplication);
/* Creates a mutex and returns it through ppMutex. The pointer it stores is opaque to the module,
   which passes it back unchanged to the other three callbacks. */
typedef CK_RV (*CK_CREATEMUTEX)(CK_VOID_PTR_PTR ppMutex);
typedef CK_RV (*CK_DESTROYMUTEX)(CK_VOID_PTR pMutex);
/* A locking callback reports failure through its CK_RV result, with codes such as CKR_MUTEX_BAD.
   Code that enters a critical section after an unchecked failure would run without the lock. */
typedef CK_RV (*CK_LOCKMUTEX)(CK_VOID_PTR pMutex);
typedef CK_RV (*CK_UNLOCKMUTEX)(CK_VOID_PTR pMutex);

typedef struct CK_C_INITIALIZE_ARGS {
    /* The four callbacks form one set: the standard wants them all supplied or all null, and a
       partial set is answered with CKR_ARGUMENTS_BAD. Check this before calling one of them. */
    CK_CREATEMUTEX CreateMutex;
    CK_DESTROYMUTEX DestroyMutex;
    CK_LOCKMUTEX LockMutex;
    CK_UNLOCKMUTEX UnlockMutex;
    /* Read together with the callbacks. Without callbacks and without CKF_OS_LOCKING_OK the
       application promises not to call from several threads at once; with the flag alone native
       locks are to be used; with callbacks alone those must be used; with both the module may
       choose. */
    CK_FLAGS flags;
    /* Reserved by the standard and expected to be null. A non-null pointer calls for
       CKR_ARGUMENTS_BAD. */
    CK_VOID_PTR pReserved;
} CK_C_INITIALIZE_ARGS;
typedef CK_C_INITIALIZE_ARGS CK_PTR CK_C_INITIALIZE_ARGS_PTR;

/* ------------------------------------------------------------------------------------------ */
/* Flags                                                                                      */
/* ------------------------------------------------------------------------------------------ */

/* CK_SLOT_INFO.flags */
#define CKF_TOKEN_PRESENT    0x00000001UL
/* With this bit the token may come and go, so CKF_TOKEN_PRESENT has to be read again on later
   calls. A slot without it is taken to have its token permanently present. */
#define CKF_REMOVABLE_DEVICE 0x00000002UL
#define CKF_HW_SLOT          0x00000004UL

/* CK_TOKEN_INFO.flags */
#define CKF_RNG                           0x00000001UL
/* The same number as CKF_RW_SESSION and CKF_REMOVABLE_DEVICE. Flag values are unique just within
   their own group, so the field a word came from decides which constants apply to it. */
#define CKF_WRITE_PROTECTED               0x00000002UL
/* Says that some operations need a login, not that the user is logged in now. The login state is
   found in CK_SESSION_INFO.state. */
#define CKF_LOGIN_REQUIRED                0x00000004UL
/* Clear until the normal user's PIN has been set, which the security officer does with C_InitPIN.
   Until then a CKU_USER login is answered with CKR_USER_PIN_NOT_INITIALIZED. */
#define CKF_USER_PIN_INITIALIZED          0x00000008UL
#define CKF_RESTORE_KEY_NOT_NEEDED        0x00000020UL
#define CKF_CLOCK_ON_TOKEN                0x00000040UL
/* The PIN is entered outside the application, for example on a reader's keypad. The caller then
   passes a null pPin to C_Login instead of asking the user for text. */
#define CKF_PROTECTED_AUTHENTICATION_PATH 0x00000100UL
#define CKF_DUAL_CRYPTO_OPERATIONS        0x00000200UL
/* Set once C_InitToken or an equivalent step has prepared the token. It is separate from
   CKF_USER_PIN_INITIALIZED: a token can be initialized and still have no user PIN. */
#define CKF_TOKEN_INITIALIZED             0x00000400UL
#define CKF_SECONDARY_AUTHENTICATION      0x00000800UL
/* The three PIN bits describe growing urgency: a wrong PIN has been entered since the last
   success, one more failure will lock, and the PIN is locked. The next group repeats them for the
   security officer, shifted left by four: 0x00010000 becomes 0x00100000. */
#define CKF_USER_PIN_COUNT_LOW            0x00010000UL
#define CKF_USER_PIN_FINAL_TRY            0x00020000UL
#define CKF_USER_PIN_LOCKED               0x00040000UL
/* A login may still succeed while this is set, but other work can be refused with CKR_PIN_EXPIRED
   until the PIN has been changed. */
#define CKF_USER_PIN_TO_BE_CHANGED        0x00080000UL
#define CKF_SO_PIN_COUNT_LOW              0x00100000UL
#define CKF_SO_PIN_FINAL_TRY              0x00200000UL
#define CKF_SO_PIN_LOCKED                 0x00400000UL
#define CKF_SO_PIN_TO_BE_CHANGED          0x00800000UL
#define CKF_ERROR_STATE                   0x01000000UL

/* CK_SESSION_INFO.flags */
#define CKF_RW_SESSION     0x00000002UL
/* Sessions must be opened with this bit set, since parallel sessions are no longer supported.
   C_OpenSession reports its absence as CKR_SESSION_PARALLEL_NOT_SUPPORTED, so a read-write session
   needs 0x2 | 0x4 = 0x6. */
#define CKF_SERIAL_SESSION 0x00000004UL

/* Attribute types whose value is an array of attributes */
#define CKF_ARRAY_ATTRIBUTE 0x40000000UL

/* CK_MECHANISM_INFO.flags */
#define CKF_HW                0x00000001UL
/* The operation bits run upward from here, one per family of calls: an encryption mechanism that
   also wraps keys has 0x100 | 0x20000 = 0x20100 in its flags. Such bits must be combined with |
   and tested with &. */
#define CKF_ENCRYPT           0x00000100UL
#define CKF_DECRYPT           0x00000200UL
#define CKF_DIGEST            0x00000400UL
#define CKF_SIGN              0x00000800UL
#define CKF_SIGN_RECOVER      0x00001000UL
#define CKF_VERIFY            0x00002000UL
#define CKF_VERIFY_RECOVER    0x00004000UL
#define CKF_GENERATE          0x00008000UL
#define CKF_GENERATE_KEY_PAIR 0x00010000UL
#define CKF_WRAP              0x00020000UL
#define CKF_UNWRAP            0x00040000UL
#define CKF_DERIVE            0x00080000UL
/* This bit and the five after it qualify elliptic curve mechanisms: the kind of field, the ways to
   give the domain parameters and the point formats. They say nothing about other mechanisms. */
#define CKF_EC_F_P            0x00100000UL
#define CKF_EC_F_2M           0x00200000UL
#define CKF_EC_ECPARAMETERS   0x00400000UL
#define CKF_EC_NAMEDCURVE     0x00800000UL
#define CKF_EC_UNCOMPRESS     0x01000000UL
#define CKF_EC_COMPRESS       0x02000000UL
/* Marks that the flags carry an extension. It is the top bit of a 32-bit word, and the UL suffix
   keeps it an unsigned constant of CK_FLAGS width. */
#define CKF_EXTENSION         0x80000000UL

/* CK_C_INITIALIZE_ARGS.flags */
#define CKF_LIBRARY_CANT_CREATE_OS_THREADS 0x00000001UL
/* Allows the module to use the platform's own locks. If callbacks are supplied without it and the
   module cannot work with them, the answer is CKR_CANT_LOCK. */
#define CKF_OS_LOCKING_OK                  0x00000002UL

/* C_WaitForSlotEvent flags */
#define CKF_DONT_BLOCK 1UL

/* One-time password flags (CK_OTP_FLAGS parameter) */
#define CKF_NEXT_OTP          0x00000001UL
#define CKF_EXCLUDE_TIME      0x00000002UL
#define CKF_EXCLUDE_COUNTER   0x00000004UL
#define CKF_EXCLUDE_CHALLENGE 0x00000008UL
#define CKF_EXCLUDE_PIN       0x00000010UL
#define CKF_USER_FRIENDLY_OTP 0x00000020UL

/* ------------------------------------------------------------------------------------------ */
/* Notifications, users, session states                                                       */
/* ------------------------------------------------------------------------------------------ */

#define CKN_SURRENDER   0UL
/* Delivered through the CK_NOTIFY callback given to C_OpenSession to say that a one-time password
   changed. The surrender notification is different: its callback may return CKR_CANCEL to abort
   the running operation. */
#define CKN_OTP_CHANGED 1UL

#define CKU_SO               0UL
/* The normal user and the security officer cannot be logged in together. A second login of the
   same kind gives CKR_USER_ALREADY_LOGGED_IN, and one of the other kind gives
   CKR_USER_ANOTHER_ALREADY_LOGGED_IN. */
#define CKU_USER             1UL
/* Used with C_Login after an operation has been started with a key whose CKA_ALWAYS_AUTHENTICATE
   is true. It authorizes that one operation and leaves the general login state as it was. */
#define CKU_CONTEXT_SPECIFIC 2UL

#define CKS_RO_PUBLIC_SESSION 0UL
/* The states are numbered by session kind first, so they are not a ranking of rights: value 1 is a
   logged-in user in a read-only session, while value 2 is a read-write session with nobody logged
   in. */
#define CKS_RO_USER_FUNCTIONS 1UL
#define CKS_RW_PUBLIC_SESSION 2UL
#define CKS_RW_USER_FUNCTIONS 3UL
/* There is no read-only counterpart for the security officer. That is why such a login fails with
   CKR_SESSION_READ_ONLY_EXISTS while a read-only session is open, and why opening one afterwards
   fails with CKR_SESSION_READ_WRITE_SO_EXISTS. */
#define CKS_RW_SO_FUNCTIONS   4UL

/* ------------------------------------------------------------------------------------------ */
/* Object classes, hardware features, key types, certificate types                            */
/* ------------------------------------------------------------------------------------------ */

#define CKO_DATA              0x00000000UL
/* The class decides which attributes an object has and which second-level type applies:
   certificates carry CKA_CERTIFICATE_TYPE, keys carry CKA_KEY_TYPE and hardware features carry
   CKA_HW_FEATURE_TYPE. */
#define CKO_CERTIFICATE       0x00000001UL
#define CKO_PUBLIC_KEY        0x00000002UL
#define CKO_PRIVATE_KEY       0x00000003UL
#define CKO_SECRET_KEY        0x00000004UL
#define CKO_HW_FEATURE        0x00000005UL
#define CKO_DOMAIN_PARAMETERS 0x00000006UL
/* Objects of this class describe mechanisms and hold their number in CKA_MECHANISM_TYPE. They are
   not keys, so a search for key objects has to filter by class. */
#define CKO_MECHANISM         0x00000007UL
#define CKO_OTP_KEY           0x00000008UL
/* Vendor numbers have the top bit set, as do the NSS and trust assertion classes further down. A
   generic handler can test value & 0x80000000UL to tell them from standard ones. */
#define CKO_VENDOR_DEFINED    0x80000000UL

#define CKH_MONOTONIC_COUNTER 0x00000001UL
#define CKH_CLOCK             0x00000002UL
#define CKH_USER_INTERFACE    0x00000003UL
#define CKH_VENDOR_DEFINED    0x80000000UL

#define CKK_RSA            0x00000000UL
#define CKK_DSA            0x00000001UL
#define CKK_DH             0x00000002UL
#define CKK_ECDSA          0x00000003UL /* deprecated name of CKK_EC */
/* Shares its value with the deprecated name above. A switch with a case for both names does not
   compile, and a table that maps numbers to names can give just one of them back. */
#define CKK_EC             0x00000003UL
#define CKK_X9_42_DH       0x00000004UL
#define CKK_KEA            0x00000005UL
/* For keys that are simply bytes, such as HMAC secrets or shared secrets from a derivation. The
   length is chosen by the caller through CKA_VALUE_LEN and not fixed by an algorithm. */
#define CKK_GENERIC_SECRET 0x00000010UL
#define CKK_RC2            0x00000011UL
#define CKK_RC4            0x00000012UL
#define CKK_DES            0x00000013UL
/* Double-length and triple-length DES keys are separate types of 16 and 24 bytes. The length
   follows from the type, so no CKA_VALUE_LEN is needed to generate one. */
#define CKK_DES2           0x00000014UL
#define CKK_DES3           0x00000015UL
#define CKK_CAST           0x00000016UL
#define CKK_CAST3          0x00000017UL
#define CKK_CAST5          0x00000018UL /* deprecated name of CKK_CAST128 */
#define CKK_CAST128        0x00000018UL
#define CKK_RC5            0x00000019UL
#define CKK_IDEA           0x0000001AUL
#define CKK_SKIPJACK       0x0000001BUL
#define CKK_BATON          0x0000001CUL
#define CKK_JUNIPER        0x0000001DUL
#define CKK_CDMF           0x0000001EUL
/* AES has one key type for its three key lengths. The size, 16, 24 or 32 bytes, has to be stated
   in CKA_VALUE_LEN when a key is generated. */
#define CKK_AES            0x0000001FUL
#define CKK_BLOWFISH       0x00000020UL
#define CKK_TWOFISH        0x00000021UL
#define CKK_SECURID        0x00000022UL
#define CKK_HOTP           0x00000023UL
#define CKK_ACTI           0x00000024UL
#define CKK_CAMELLIA       0x00000025UL
#define CKK_ARIA           0x00000026UL
/* Key types tied to one hash, in contrast to CKK_GENERIC_SECRET. The numbers are not sorted by
   digest size: SHA-224 (0x2E) comes after SHA-512 (0x2D), so ranges cannot stand for sizes. */
#define CKK_MD5_HMAC       0x00000027UL
#define CKK_SHA_1_HMAC     0x00000028UL
#define CKK_RIPEMD128_HMAC 0x00000029UL
#define CKK_RIPEMD160_HMAC 0x0000002AUL
#define CKK_SHA256_HMAC    0x0000002BUL
#define CKK_SHA384_HMAC    0x0000002CUL
#define CKK_SHA512_HMAC    0x0000002DUL
#define CKK_SHA224_HMAC    0x0000002EUL
#define CKK_SEED           0x0000002FUL
#define CKK_GOSTR3410      0x00000030UL
#define CKK_GOSTR3411      0x00000031UL
#define CKK_GOST28147      0x00000032UL
/* Edwards and Montgomery curves (version 3.0) */
#define CKK_EC_EDWARDS    0x00000040UL
/* Montgomery keys (X25519, X448) serve key agreement and Edwards keys serve signing. They have
   types of their own because the plain CKK_EC operations do not apply to them. */
#define CKK_EC_MONTGOMERY 0x00000041UL

#define CKK_VENDOR_DEFINED 0x80000000UL

#define CKC_X_509           0x00000000UL
/* Attribute certificates use CKA_AC_ISSUER and CKA_OWNER where an X.509 public key certificate has
   CKA_ISSUER and CKA_SUBJECT. */
#define CKC_X_509_ATTR_CERT 0x00000001UL
#define CKC_WTLS            0x00000002UL
#define CKC_VENDOR_DEFINED  0x80000000UL

/* Values of CKA_CERTIFICATE_CATEGORY */
#define CK_CERTIFICATE_CATEGORY_UNSPECIFIED  0UL
/* The category is stored as a CK_ULONG, so 0 is a real stored value that means nothing is known.
   It does not mean that the certificate belongs to an end entity. */
#define CK_CERTIFICATE_CATEGORY_TOKEN_USER   1UL
#define CK_CERTIFICATE_CATEGORY_AUTHORITY    2UL
#define CK_CERTIFICATE_CATEGORY_OTHER_ENTITY 3UL

/* Values of CKA_JAVA_MIDP_SECURITY_DOMAIN */
#define CK_SECURITY_DOMAIN_UNSPECIFIED  0UL
#define CK_SECURITY_DOMAIN_MANUFACTURER 1UL
#define CK_SECURITY_DOMAIN_OPERATOR     2UL
#define CK_SECURITY_DOMAIN_THIRD_PARTY  3UL

/* Values of CKA_OTP_FORMAT */
#define CK_OTP_FORMAT_DECIMAL      0UL
/* Tells how the characters of a generated one-time password are to be read. The length in
   CKA_OTP_LENGTH counts in the unit this format implies. */
#define CK_OTP_FORMAT_HEXADECIMAL  1UL
#define CK_OTP_FORMAT_ALPHANUMERIC 2UL
#define CK_OTP_FORMAT_BINARY       3UL

/* Values of the CKA_OTP_*_REQUIREMENT attributes */
#define CK_OTP_PARAM_IGNORED   0UL
/* The middle of three levels. With a mandatory requirement the caller has to supply the matching
   CK_OTP_PARAM; with this one it may; with 0 the item is ignored if given. */
#define CK_OTP_PARAM_OPTIONAL  1UL
#define CK_OTP_PARAM_MANDATORY 2UL

/* ------------------------------------------------------------------------------------------ */
/* Attribute types                                                                            */
/* ------------------------------------------------------------------------------------------ */

#define CKA_CLASS                      0x00000000UL
/* True makes the object persist on the token; false, the default, makes it a session object that
   disappears with the session that created it. Creating a token object needs a read-write session. */
#define CKA_TOKEN                      0x00000001UL
/* Private objects are visible after a user login. For others they are left out of search results
   without an error, so an empty search does not prove that an object is absent. */
#define CKA_PRIVATE                    0x00000002UL
#define CKA_LABEL                      0x00000003UL
#define CKA_APPLICATION                0x00000010UL
/* What this holds depends on the class: DER bytes for a certificate, raw bytes for a secret key,
   and the private number for a DH, DSA or EC private key. For sensitive or unextractable keys it
   cannot be read back. */
#define CKA_VALUE                      0x00000011UL
#define CKA_OBJECT_ID                  0x00000012UL
#define CKA_CERTIFICATE_TYPE           0x00000080UL
#define CKA_ISSUER                     0x00000081UL
/* Holds the DER encoding of the INTEGER, tag and length included, not the bare number. Serial 5 is
   the three bytes 02 01 05, and a search using just 05 finds nothing. */
#define CKA_SERIAL_NUMBER              0x00000082UL
#define CKA_AC_ISSUER                  0x00000083UL
#define CKA_OWNER                      0x00000084UL
#define CKA_ATTR_TYPES                 0x00000085UL
/* For certificates and wrapping keys this may be set to true by the security officer alone. It
   works together with CKA_WRAP_WITH_TRUSTED, which limits a key to being wrapped by keys marked in
   this way. */
#define CKA_TRUSTED                    0x00000086UL
#define CKA_CERTIFICATE_CATEGORY       0x00000087UL
#define CKA_JAVA_MIDP_SECURITY_DOMAIN  0x00000088UL
#define CKA_URL                        0x00000089UL
#define CKA_HASH_OF_SUBJECT_PUBLIC_KEY 0x0000008AUL
#define CKA_HASH_OF_ISSUER_PUBLIC_KEY  0x0000008BUL
/* Names the digest mechanism behind the two hash attributes above. When it is absent, SHA-1 is
   assumed. */
#define CKA_NAME_HASH_ALGORITHM        0x0000008CUL
/* A short checksum, the first three bytes of a value computed from the object. It helps to spot a
   mismatched key but is too short to identify one. */
#define CKA_CHECK_VALUE                0x00000090UL
#define CKA_KEY_TYPE                   0x00000100UL
#define CKA_SUBJECT                    0x00000101UL
/* An arbitrary byte string that ties together a private key, its public key and its certificate.
   It is not required to be unique, so lookups should add the class and expect several matches. */
#define CKA_ID                         0x00000102UL
/* Can be changed from false to true but not back. A true value keeps the secret attributes from
   being read in plain form; wrapping is governed separately by CKA_EXTRACTABLE. */
#define CKA_SENSITIVE                  0x00000103UL
/* The usage booleans from here to CKA_DERIVE belong to one key and are checked when an operation
   starts. A mechanism that supports the operation is not enough: a key lacking the matching
   attribute gives CKR_KEY_FUNCTION_NOT_PERMITTED. */
#define CKA_ENCRYPT                    0x00000104UL
#define CKA_DECRYPT                    0x00000105UL
#define CKA_WRAP                       0x00000106UL
#define CKA_UNWRAP                     0x00000107UL
#define CKA_SIGN                       0x00000108UL
#define CKA_SIGN_RECOVER               0x00000109UL
#define CKA_VERIFY                     0x0000010AUL
#define CKA_VERIFY_RECOVER             0x0000010BUL
#define CKA_DERIVE                     0x0000010CUL
/* The two dates are CK_DATE records of 8 characters and may be empty. They are informative: the
   standard leaves it to the application to act on them. */
#define CKA_START_DATE                 0x00000110UL
#define CKA_END_DATE                   0x00000111UL
/* RSA and other big-number components are unsigned integers, most significant byte first, of
   variable length. A 2048-bit modulus takes 256 bytes. */
#define CKA_MODULUS                    0x00000120UL
/* A CK_ULONG in bits. It goes into the public key template when a pair is generated, whereas
   CKA_MODULUS is a result and is not given by the caller. */
#define CKA_MODULUS_BITS               0x00000121UL
#define CKA_PUBLIC_EXPONENT            0x00000122UL
#define CKA_PRIVATE_EXPONENT           0x00000123UL
/* The primes, the two exponents and the coefficient let a private operation use the faster Chinese
   remainder method. CKA_EXPONENT_1 belongs to CKA_PRIME_1 and CKA_EXPONENT_2 to CKA_PRIME_2;
   exchanging one pair without the other gives wrong results. */
#define CKA_PRIME_1                    0x00000124UL
#define CKA_PRIME_2                    0x00000125UL
#define CKA_EXPONENT_1                 0x00000126UL
#define CKA_EXPONENT_2                 0x00000127UL
#define CKA_COEFFICIENT                0x00000128UL
/* The DER-encoded SubjectPublicKeyInfo. On a private key it makes the public half available
   without a separate public key object. */
#define CKA_PUBLIC_KEY_INFO            0x00000129UL
#define CKA_PRIME                      0x00000130UL
#define CKA_SUBPRIME                   0x00000131UL
#define CKA_BASE                       0x00000132UL
#define CKA_PRIME_BITS                 0x00000133UL
#define CKA_SUBPRIME_BITS              0x00000134UL
/* A second spelling defined through the first, so the two cannot drift apart. */
#define CKA_SUB_PRIME_BITS             CKA_SUBPRIME_BITS
#define CKA_VALUE_BITS                 0x00000160UL
/* Counts bytes, while CKA_VALUE_BITS just above counts bits. A 256-bit AES key is requested with
   32 here; giving 256 asks for a key eight times too long. */
#define CKA_VALUE_LEN                  0x00000161UL
/* The mirror image of CKA_SENSITIVE: it can go from true to false but not back. Wrapping a key for
   which it is false is answered with CKR_KEY_UNEXTRACTABLE. */
#define CKA_EXTRACTABLE                0x00000162UL
#define CKA_LOCAL                      0x00000163UL
/* A record of history, as is CKA_ALWAYS_SENSITIVE. It is true if CKA_EXTRACTABLE has at no time
   been true, so it can be false for a key that is unextractable today. The token sets both;
   templates cannot. */
#define CKA_NEVER_EXTRACTABLE          0x00000164UL
#define CKA_ALWAYS_SENSITIVE           0x00000165UL
/* Meaningful when CKA_LOCAL is true, that is, when the key was generated on the token. For
   imported or unwrapped keys it reads CK_UNAVAILABLE_INFORMATION, which must not be looked up as a
   mechanism. */
#define CKA_KEY_GEN_MECHANISM          0x00000166UL
/* Modifiable, copyable and destroyable are separate permissions that default to true. A refusal on
   account of the latter two is reported as CKR_ACTION_PROHIBITED. */
#define CKA_MODIFIABLE                 0x00000170UL
#define CKA_COPYABLE                   0x00000171UL
#define CKA_DESTROYABLE                0x00000172UL
#define CKA_ECDSA_PARAMS               0x00000180UL /* deprecated name of CKA_EC_PARAMS */
/* DER-encoded curve parameters, in practice usually the object identifier of a named curve and not
   the curve's name as plain text. */
#define CKA_EC_PARAMS                  0x00000180UL
/* For CKK_EC keys the curve point is wrapped in a DER OCTET STRING. An uncompressed P-256 point of
   65 bytes is therefore stored as 67 bytes, starting with 04 41 and then the 04 that opens the
   point itself. */
#define CKA_EC_POINT                   0x00000181UL
#define CKA_SECONDARY_AUTH             0x00000200UL /* deprecated */
#define CKA_AUTH_PIN_FLAGS             0x00000201UL /* deprecated */
/* Needs a fresh C_Login with CKU_CONTEXT_SPECIFIC for each use of the private key, made between
   the Init call and the operation that follows it. */
#define CKA_ALWAYS_AUTHENTICATE        0x00000202UL
#define CKA_WRAP_WITH_TRUSTED          0x00000210UL
/* The flag is combined into the number, which makes it 0x40000211. The value is an array of
   CK_ATTRIBUTE, so ulValueLen counts bytes: three entries of 24 bytes on 64-bit Linux give 72, not
   3. The inner entries have pointers and lengths of their own that need the same care. */
#define CKA_WRAP_TEMPLATE              (CKF_ARRAY_ATTRIBUTE | 0x00000211UL)
#define CKA_UNWRAP_TEMPLATE            (CKF_ARRAY_ATTRIBUTE | 0x00000212UL)
#define CKA_DERIVE_TEMPLATE            (CKF_ARRAY_ATTRIBUTE | 0x00000213UL)
#define CKA_OTP_FORMAT                 0x00000220UL
#define CKA_OTP_LENGTH                 0x00000221UL
#define CKA_OTP_TIME_INTERVAL          0x00000222UL
#define CKA_OTP_USER_FRIENDLY_MODE     0x00000223UL
#define CKA_OTP_CHALLENGE_REQUIREMENT  0x00000224UL
#define CKA_OTP_TIME_REQUIREMENT       0x00000225UL
#define CKA_OTP_COUNTER_REQUIREMENT    0x00000226UL
#define CKA_OTP_PIN_REQUIREMENT        0x00000227UL
/* The numbers do not follow the listing order here: counter and time are 0x22E and 0x22F, while
   the identifier and logo attributes after them take 0x22A to 0x22D. Do not renumber them to look
   sequential. */
#define CKA_OTP_COUNTER                0x0000022EUL
#define CKA_OTP_TIME                   0x0000022FUL
#define CKA_OTP_USER_IDENTIFIER        0x0000022AUL
#define CKA_OTP_SERVICE_IDENTIFIER     0x0000022BUL
#define CKA_OTP_SERVICE_LOGO           0x0000022CUL
#define CKA_OTP_SERVICE_LOGO_TYPE      0x0000022DUL
#define CKA_GOSTR3410_PARAMS           0x00000250UL
#define CKA_GOSTR3411_PARAMS           0x00000251UL
#define CKA_GOST28147_PARAMS           0x00000252UL
#define CKA_HW_FEATURE_TYPE            0x00000300UL
#define CKA_RESET_ON_INIT              0x00000301UL
#define CKA_HAS_RESET                  0x00000302UL
#define CKA_PIXEL_X                    0x00000400UL
#define CKA_PIXEL_Y                    0x00000401UL
#define CKA_RESOLUTION                 0x00000402UL
#define CKA_CHAR_ROWS                  0x00000403UL
#define CKA_CHAR_COLUMNS               0x00000404UL
#define CKA_COLOR                      0x00000405UL
#define CKA_BITS_PER_PIXEL             0x00000406UL
#define CKA_CHAR_SETS                  0x00000480UL
#define CKA_ENCODING_METHODS           0x00000481UL
#define CKA_MIME_TYPES                 0x00000482UL
#define CKA_MECHANISM_TYPE             0x00000500UL
#define CKA_REQUIRED_CMS_ATTRIBUTES    0x00000501UL
#define CKA_DEFAULT_CMS_ATTRIBUTES     0x00000502UL
#define CKA_SUPPORTED_CMS_ATTRIBUTES   0x00000503UL
/* Carries the array bit (0x40000600), but its value is an array of CK_MECHANISM_TYPE numbers, not
   of CK_ATTRIBUTE records. Code that walks nested templates by testing CKF_ARRAY_ATTRIBUTE must
   treat this type separately, or it would read mechanism numbers as records with pointers. */
#define CKA_ALLOWED_MECHANISMS         (CKF_ARRAY_ATTRIBUTE | 0x00000600UL)
#define CKA_VENDOR_DEFINED             0x80000000UL

/* ------------------------------------------------------------------------------------------ */
/* Mechanism types                                                                            */
/* ------------------------------------------------------------------------------------------ */

/* RSA */
#define CKM_RSA_PKCS_KEY_PAIR_GEN  0x00000000UL
/* Applies PKCS #1 v1.5 padding without hashing. For signatures the caller supplies the complete
   DigestInfo. The padding needs 11 bytes, so a 2048-bit key accepts at most 256 - 11 = 245 bytes
   of input. */
#define CKM_RSA_PKCS               0x00000001UL
#define CKM_RSA_9796               0x00000002UL
/* The bare RSA operation without padding. The input is treated as one big integer, so the caller
   is responsible for its format and for keeping it below the modulus. */
#define CKM_RSA_X_509              0x00000003UL
#define CKM_MD2_RSA_PKCS           0x00000004UL
#define CKM_MD5_RSA_PKCS           0x00000005UL
/* Hashes and then signs in one mechanism, so it accepts messages of any length and supports the
   Update calls. CKM_RSA_PKCS, in contrast, takes its input in a single part. */
#define CKM_SHA1_RSA_PKCS          0x00000006UL
#define CKM_RIPEMD128_RSA_PKCS     0x00000007UL
#define CKM_RIPEMD160_RSA_PKCS     0x00000008UL
/* Needs a CK_RSA_PKCS_OAEP_PARAMS. The overhead is two hash lengths plus 2 bytes: with SHA-256 and
   a 2048-bit key at most 256 - 64 - 2 = 190 bytes fit. */
#define CKM_RSA_PKCS_OAEP          0x00000009UL
#define CKM_RSA_X9_31_KEY_PAIR_GEN 0x0000000AUL
#define CKM_RSA_X9_31              0x0000000BUL
#define CKM_SHA1_RSA_X9_31         0x0000000CUL
/* Signs a digest that the caller has already computed. Its length must match the hash named in
   CK_RSA_PKCS_PSS_PARAMS.hashAlg. The CKM_SHA*_RSA_PKCS_PSS variants do the hashing themselves and
   take the same record. */
#define CKM_RSA_PKCS_PSS           0x0000000DUL
#define CKM_SHA1_RSA_PKCS_PSS      0x0000000EUL

/* DSA */
#define CKM_DSA_KEY_PAIR_GEN 0x00000010UL
/* Works on a finished hash, while the variants with a hash in their name take the message. The
   signature is the two numbers of equal length one after the other, not a DER sequence. */
#define CKM_DSA              0x00000011UL
#define CKM_DSA_SHA1         0x00000012UL
#define CKM_DSA_SHA224       0x00000013UL
#define CKM_DSA_SHA256       0x00000014UL
#define CKM_DSA_SHA384       0x00000015UL
#define CKM_DSA_SHA512       0x00000016UL

/* Diffie-Hellman */
#define CKM_DH_PKCS_KEY_PAIR_GEN   0x00000020UL
/* Its mechanism parameter is the other side's public value itself, as raw big-endian bytes with no
   record around it. The X9.42 and elliptic curve derivations below take parameter records instead. */
#define CKM_DH_PKCS_DERIVE         0x00000021UL
#define CKM_X9_42_DH_KEY_PAIR_GEN  0x00000030UL
#define CKM_X9_42_DH_DERIVE        0x00000031UL
#define CKM_X9_42_DH_HYBRID_DERIVE 0x00000032UL
#define CKM_X9_42_MQV_DERIVE       0x00000033UL

/* RSA with SHA-2 */
#define CKM_SHA256_RSA_PKCS     0x00000040UL
#define CKM_SHA384_RSA_PKCS     0x00000041UL
#define CKM_SHA512_RSA_PKCS     0x00000042UL
#define CKM_SHA256_RSA_PKCS_PSS 0x00000043UL
#define CKM_SHA384_RSA_PKCS_PSS 0x00000044UL
#define CKM_SHA512_RSA_PKCS_PSS 0x00000045UL
/* SHA-224 was given numbers after the larger hashes, and its PSS form follows at 0x47. The
   distance between a PKCS and a PSS number is 3 for SHA-256 but 1 for SHA-224, so one cannot be
   computed from the other by a fixed offset. */
#define CKM_SHA224_RSA_PKCS     0x00000046UL
#define CKM_SHA224_RSA_PKCS_PSS 0x00000047UL

/* SHA-512/t */
#define CKM_SHA512_224                0x00000048UL
#define CKM_SHA512_224_HMAC           0x00000049UL
#define CKM_SHA512_224_HMAC_GENERAL   0x0000004AUL
#define CKM_SHA512_224_KEY_DERIVATION 0x0000004BUL
#define CKM_SHA512_256                0x0000004CUL
#define CKM_SHA512_256_HMAC           0x0000004DUL
#define CKM_SHA512_256_HMAC_GENERAL   0x0000004EUL
#define CKM_SHA512_256_KEY_DERIVATION 0x0000004FUL
/* The truncated digest takes its output size t from a CK_MAC_GENERAL_PARAMS parameter, in bits.
   The 224 and 256 variants above have t fixed and need no parameter. */
#define CKM_SHA512_T                  0x00000050UL
#define CKM_SHA512_T_HMAC             0x00000051UL
#define CKM_SHA512_T_HMAC_GENERAL     0x00000052UL
#define CKM_SHA512_T_KEY_DERIVATION   0x00000053UL

/* RC2, RC4 */
#define CKM_RC2_KEY_GEN     0x00000100UL
#define CKM_RC2_ECB         0x00000101UL
/* Takes CK_RC2_CBC_PARAMS, because RC2 needs its effective key size besides the initialization
   vector. CBC mechanisms of ciphers without such a setting take the bare vector as their
   parameter. */
#define CKM_RC2_CBC         0x00000102UL
#define CKM_RC2_MAC         0x00000103UL
#define CKM_RC2_MAC_GENERAL 0x00000104UL
#define CKM_RC2_CBC_PAD     0x00000105UL
#define CKM_RC4_KEY_GEN     0x00000110UL
#define CKM_RC4             0x00000111UL

/* DES, DES3, CDMF */
#define CKM_DES_KEY_GEN       0x00000120UL
#define CKM_DES_ECB           0x00000121UL
#define CKM_DES_CBC           0x00000122UL
/* The plain block-cipher MAC returns half a block, 4 bytes for DES and 8 for AES. The *_GENERAL
   form next to it lets the caller choose the length through CK_MAC_GENERAL_PARAMS. */
#define CKM_DES_MAC           0x00000123UL
#define CKM_DES_MAC_GENERAL   0x00000124UL
/* The PAD form accepts input of any length and adds 1 to 8 bytes, so 16 bytes encrypt to 24. Plain
   CBC adds nothing and wants whole blocks. */
#define CKM_DES_CBC_PAD       0x00000125UL
#define CKM_DES2_KEY_GEN      0x00000130UL
#define CKM_DES3_KEY_GEN      0x00000131UL
#define CKM_DES3_ECB          0x00000132UL
#define CKM_DES3_CBC          0x00000133UL
#define CKM_DES3_MAC          0x00000134UL
#define CKM_DES3_MAC_GENERAL  0x00000135UL
#define CKM_DES3_CBC_PAD      0x00000136UL
/* For DES3 the general CMAC comes before the plain one, at 0x137 and 0x138. For AES it is the
   other way round, 0x108A plain and 0x108B general, so do not carry the order over from one to the
   other. */
#define CKM_DES3_CMAC_GENERAL 0x00000137UL
#define CKM_DES3_CMAC         0x00000138UL
#define CKM_CDMF_KEY_GEN      0x00000140UL
#define CKM_CDMF_ECB          0x00000141UL
#define CKM_CDMF_CBC          0x00000142UL
#define CKM_CDMF_MAC          0x00000143UL
#define CKM_CDMF_MAC_GENERAL  0x00000144UL
#define CKM_CDMF_CBC_PAD      0x00000145UL
#define CKM_DES_OFB64         0x00000150UL
#define CKM_DES_OFB8          0x00000151UL
#define CKM_DES_CFB64         0x00000152UL
#define CKM_DES_CFB8          0x00000153UL

/* Digests and HMACs */
#define CKM_MD2                    0x00000200UL
#define CKM_MD2_HMAC               0x00000201UL
#define CKM_MD2_HMAC_GENERAL       0x00000202UL
#define CKM_MD5                    0x00000210UL
/* In this block an HMAC has its digest's number plus 1 and the variable-length HMAC plus 2: MD5 is
   0x210, 0x211 and 0x212. The full HMAC returns the whole digest; the general one takes the wanted
   length in bytes as its parameter. */
#define CKM_MD5_HMAC               0x00000211UL
#define CKM_MD5_HMAC_GENERAL       0x00000212UL
#define CKM_SHA_1                  0x00000220UL
#define CKM_SHA_1_HMAC             0x00000221UL
#define CKM_SHA_1_HMAC_GENERAL     0x00000222UL
#define CKM_RIPEMD128              0x00000230UL
#define CKM_RIPEMD128_HMAC         0x00000231UL
#define CKM_RIPEMD128_HMAC_GENERAL 0x00000232UL
#define CKM_RIPEMD160              0x00000240UL
#define CKM_RIPEMD160_HMAC         0x00000241UL
#define CKM_RIPEMD160_HMAC_GENERAL 0x00000242UL
#define CKM_SHA256                 0x00000250UL
#define CKM_SHA256_HMAC            0x00000251UL
#define CKM_SHA256_HMAC_GENERAL    0x00000252UL
/* SHA-224 starts at 0x255, inside the same sixteen numbers as SHA-256, whereas the other digests
   start at a multiple of 0x10. Masking off the low four bits therefore does not identify the
   digest. */
#define CKM_SHA224                 0x00000255UL
#define CKM_SHA224_HMAC            0x00000256UL
#define CKM_SHA224_HMAC_GENERAL    0x00000257UL
#define CKM_SHA384                 0x00000260UL
#define CKM_SHA384_HMAC            0x00000261UL
#define CKM_SHA384_HMAC_GENERAL    0x00000262UL
#define CKM_SHA512                 0x00000270UL
#define CKM_SHA512_HMAC            0x00000271UL
#define CKM_SHA512_HMAC_GENERAL    0x00000272UL

/* One-time passwords */
#define CKM_SECURID_KEY_GEN 0x00000280UL
/* One-time passwords are produced through the signing calls: C_Sign returns a
   CK_OTP_SIGNATURE_INFO instead of raw signature bytes, and optional inputs arrive as
   CK_OTP_PARAMS. */
#define CKM_SECURID         0x00000282UL
#define CKM_HOTP_KEY_GEN    0x00000290UL
#define CKM_HOTP            0x00000291UL
#define CKM_ACTI            0x000002A0UL
#define CKM_ACTI_KEY_GEN    0x000002A1UL

/* CAST, RC5, IDEA */
#define CKM_CAST_KEY_GEN        0x00000300UL
#define CKM_CAST_ECB            0x00000301UL
#define CKM_CAST_CBC            0x00000302UL
#define CKM_CAST_MAC            0x00000303UL
#define CKM_CAST_MAC_GENERAL    0x00000304UL
#define CKM_CAST_CBC_PAD        0x00000305UL
#define CKM_CAST3_KEY_GEN       0x00000310UL
#define CKM_CAST3_ECB           0x00000311UL
#define CKM_CAST3_CBC           0x00000312UL
#define CKM_CAST3_MAC           0x00000313UL
#define CKM_CAST3_MAC_GENERAL   0x00000314UL
#define CKM_CAST3_CBC_PAD       0x00000315UL
#define CKM_CAST5_KEY_GEN       0x00000320UL /* CKM_CAST5_* are the older names of CKM_CAST128_* */
/* Each CAST5 number appears again under its CAST128 name, so a case label or table entry should be
   written for one of the two. */
#define CKM_CAST128_KEY_GEN     0x00000320UL
#define CKM_CAST5_ECB           0x00000321UL
#define CKM_CAST128_ECB         0x00000321UL
#define CKM_CAST5_CBC           0x00000322UL
#define CKM_CAST128_CBC         0x00000322UL
#define CKM_CAST5_MAC           0x00000323UL
#define CKM_CAST128_MAC         0x00000323UL
#define CKM_CAST5_MAC_GENERAL   0x00000324UL
#define CKM_CAST128_MAC_GENERAL 0x00000324UL
#define CKM_CAST5_CBC_PAD       0x00000325UL
#define CKM_CAST128_CBC_PAD     0x00000325UL
#define CKM_RC5_KEY_GEN         0x00000330UL
#define CKM_RC5_ECB             0x00000331UL
#define CKM_RC5_CBC             0x00000332UL
#define CKM_RC5_MAC             0x00000333UL
#define CKM_RC5_MAC_GENERAL     0x00000334UL
#define CKM_RC5_CBC_PAD         0x00000335UL
#define CKM_IDEA_KEY_GEN        0x00000340UL
#define CKM_IDEA_ECB            0x00000341UL
#define CKM_IDEA_CBC            0x00000342UL
#define CKM_IDEA_MAC            0x00000343UL
#define CKM_IDEA_MAC_GENERAL    0x00000344UL
#define CKM_IDEA_CBC_PAD        0x00000345UL

/* Generic secrets and key derivation from keys and data */
#define CKM_GENERIC_SECRET_KEY_GEN    0x00000350UL
/* Joins two keys. Its parameter is the object handle of the second key, unlike the next three
   mechanisms, which take plain data in a CK_KEY_DERIVATION_STRING_DATA. */
#define CKM_CONCATENATE_BASE_AND_KEY  0x00000360UL
#define CKM_CONCATENATE_BASE_AND_DATA 0x00000362UL
/* The order in the name is the order of the bytes: here the data precedes the base key, while the
   mechanism above puts it after. The two give different keys from the same input. */
#define CKM_CONCATENATE_DATA_AND_BASE 0x00000363UL
#define CKM_XOR_BASE_AND_DATA         0x00000364UL
#define CKM_EXTRACT_KEY_FROM_KEY      0x00000365UL

/* SSL 3.0 and TLS */
#define CKM_SSL3_PRE_MASTER_KEY_GEN   0x00000370UL
#define CKM_SSL3_MASTER_KEY_DERIVE    0x00000371UL
/* Produces two MAC secrets, two keys and two initialization vectors in one step. They are returned
   through CK_SSL3_KEY_MAT_OUT and not through the phKey argument of C_DeriveKey, which has room
   for one handle. */
#define CKM_SSL3_KEY_AND_MAC_DERIVE   0x00000372UL
/* The DH variants are for key exchanges in which the pre-master secret does not contain the
   client's version, so the pVersion field of their parameter is null. */
#define CKM_SSL3_MASTER_KEY_DERIVE_DH 0x00000373UL
#define CKM_TLS_PRE_MASTER_KEY_GEN    0x00000374UL
#define CKM_TLS_MASTER_KEY_DERIVE     0x00000375UL
#define CKM_TLS_KEY_AND_MAC_DERIVE    0x00000376UL
#define CKM_TLS_MASTER_KEY_DERIVE_DH  0x00000377UL
/* Yields bytes instead of a key object: the result of C_DeriveKey goes to the buffer named in
   CK_TLS_PRF_PARAMS. */
#define CKM_TLS_PRF                   0x00000378UL
#define CKM_SSL3_MD5_MAC              0x00000380UL
#define CKM_SSL3_SHA1_MAC             0x00000381UL

/* Key derivation by digesting */
#define CKM_MD5_KEY_DERIVATION    0x00000390UL
#define CKM_MD2_KEY_DERIVATION    0x00000391UL
#define CKM_SHA1_KEY_DERIVATION   0x00000392UL
#define CKM_SHA256_KEY_DERIVATION 0x00000393UL
#define CKM_SHA384_KEY_DERIVATION 0x00000394UL
#define CKM_SHA512_KEY_DERIVATION 0x00000395UL
#define CKM_SHA224_KEY_DERIVATION 0x00000396UL

/* Password-based encryption and authentication */
#define CKM_PBE_MD2_DES_CBC         0x000003A0UL
#define CKM_PBE_MD5_DES_CBC         0x000003A1UL
#define CKM_PBE_MD5_CAST_CBC        0x000003A2UL
#define CKM_PBE_MD5_CAST3_CBC       0x000003A3UL
#define CKM_PBE_MD5_CAST5_CBC       0x000003A4UL
/* Both CAST spellings share a number here too, just as in the CKM_CAST block. */
#define CKM_PBE_MD5_CAST128_CBC     0x000003A4UL
#define CKM_PBE_SHA1_CAST5_CBC      0x000003A5UL
#define CKM_PBE_SHA1_CAST128_CBC    0x000003A5UL
#define CKM_PBE_SHA1_RC4_128        0x000003A6UL
#define CKM_PBE_SHA1_RC4_40         0x000003A7UL
#define CKM_PBE_SHA1_DES3_EDE_CBC   0x000003A8UL
#define CKM_PBE_SHA1_DES2_EDE_CBC   0x000003A9UL
#define CKM_PBE_SHA1_RC2_128_CBC    0x000003AAUL
#define CKM_PBE_SHA1_RC2_40_CBC     0x000003ABUL
/* Despite being a derivation from a password, it is used with C_GenerateKey, since there is no
   base key object to pass to C_DeriveKey. The password travels in the parameter record. */
#define CKM_PKCS5_PBKD2             0x000003B0UL
#define CKM_PBA_SHA1_WITH_SHA1_HMAC 0x000003C0UL

/* WTLS and TLS 1.2 */
#define CKM_WTLS_PRE_MASTER_KEY_GEN        0x000003D0UL
#define CKM_WTLS_MASTER_KEY_DERIVE         0x000003D1UL
#define CKM_WTLS_MASTER_KEY_DERIVE_DH_ECC  0x000003D2UL
#define CKM_WTLS_PRF                       0x000003D3UL
#define CKM_WTLS_SERVER_KEY_AND_MAC_DERIVE 0x000003D4UL
#define CKM_WTLS_CLIENT_KEY_AND_MAC_DERIVE 0x000003D5UL
#define CKM_TLS10_MAC_SERVER               0x000003D6UL
#define CKM_TLS10_MAC_CLIENT               0x000003D7UL
#define CKM_TLS12_MAC                      0x000003D8UL
#define CKM_TLS12_KDF                      0x000003D9UL
/* The TLS 1.2 mechanisms take the CK_TLS12_* records, which add the hash of the pseudo-random
   function. Earlier TLS versions had that function fixed and use the CK_SSL3_* records. */
#define CKM_TLS12_MASTER_KEY_DERIVE        0x000003E0UL
#define CKM_TLS12_KEY_AND_MAC_DERIVE       0x000003E1UL
#define CKM_TLS12_MASTER_KEY_DERIVE_DH     0x000003E2UL
#define CKM_TLS12_KEY_SAFE_DERIVE          0x000003E3UL
#define CKM_TLS_MAC                        0x000003E4UL
/* A general derivation with the TLS function from a label, both random values and optional context
   data, as used for exporting keying material. Its parameter is CK_TLS_KDF_PARAMS. */
#define CKM_TLS_KDF                        0x000003E5UL

/* Key wrapping, CMS, KIP */
#define CKM_KEY_WRAP_LYNKS    0x00000400UL
#define CKM_KEY_WRAP_SET_OAEP 0x00000401UL
#define CKM_CMS_SIG           0x00000500UL
#define CKM_KIP_DERIVE        0x00000510UL
#define CKM_KIP_WRAP          0x00000511UL
#define CKM_KIP_MAC           0x00000512UL

/* Camellia, ARIA, SEED */
#define CKM_CAMELLIA_KEY_GEN          0x00000550UL
#define CKM_CAMELLIA_ECB              0x00000551UL
#define CKM_CAMELLIA_CBC              0x00000552UL
#define CKM_CAMELLIA_MAC              0x00000553UL
#define CKM_CAMELLIA_MAC_GENERAL      0x00000554UL
#define CKM_CAMELLIA_CBC_PAD          0x00000555UL
/* The *_ENCRYPT_DATA mechanisms derive a key: the base key encrypts the caller's data and the
   ciphertext becomes the new key. They belong to C_DeriveKey and not to C_Encrypt. */
#define CKM_CAMELLIA_ECB_ENCRYPT_DATA 0x00000556UL
#define CKM_CAMELLIA_CBC_ENCRYPT_DATA 0x00000557UL
#define CKM_CAMELLIA_CTR              0x00000558UL
#define CKM_ARIA_KEY_GEN              0x00000560UL
#define CKM_ARIA_ECB                  0x00000561UL
#define CKM_ARIA_CBC                  0x00000562UL
#define CKM_ARIA_MAC                  0x00000563UL
#define CKM_ARIA_MAC_GENERAL          0x00000564UL
#define CKM_ARIA_CBC_PAD              0x00000565UL
#define CKM_ARIA_ECB_ENCRYPT_DATA     0x00000566UL
#define CKM_ARIA_CBC_ENCRYPT_DATA     0x00000567UL
#define CKM_SEED_KEY_GEN              0x00000650UL
#define CKM_SEED_ECB                  0x00000651UL
#define CKM_SEED_CBC                  0x00000652UL
#define CKM_SEED_MAC                  0x00000653UL
#define CKM_SEED_MAC_GENERAL          0x00000654UL
#define CKM_SEED_CBC_PAD              0x00000655UL
#define CKM_SEED_ECB_ENCRYPT_DATA     0x00000656UL
#define CKM_SEED_CBC_ENCRYPT_DATA     0x00000657UL

/* SKIPJACK, KEA, FORTEZZA, BATON */
#define CKM_SKIPJACK_KEY_GEN      0x00001000UL
#define CKM_SKIPJACK_ECB64        0x00001001UL
#define CKM_SKIPJACK_CBC64        0x00001002UL
#define CKM_SKIPJACK_OFB64        0x00001003UL
#define CKM_SKIPJACK_CFB64        0x00001004UL
#define CKM_SKIPJACK_CFB32        0x00001005UL
#define CKM_SKIPJACK_CFB16        0x00001006UL
#define CKM_SKIPJACK_CFB8         0x00001007UL
#define CKM_SKIPJACK_WRAP         0x00001008UL
#define CKM_SKIPJACK_PRIVATE_WRAP 0x00001009UL
#define CKM_SKIPJACK_RELAYX       0x0000100AUL
#define CKM_KEA_KEY_PAIR_GEN      0x00001010UL
#define CKM_KEA_KEY_DERIVE        0x00001011UL
#define CKM_KEA_DERIVE            0x00001012UL
#define CKM_FORTEZZA_TIMESTAMP    0x00001020UL
#define CKM_BATON_KEY_GEN         0x00001030UL
#define CKM_BATON_ECB128          0x00001031UL
#define CKM_BATON_ECB96           0x00001032UL
#define CKM_BATON_CBC128          0x00001033UL
#define CKM_BATON_COUNTER         0x00001034UL
#define CKM_BATON_SHUFFLE         0x00001035UL
#define CKM_BATON_WRAP            0x00001036UL

/* Elliptic curves */
#define CKM_ECDSA_KEY_PAIR_GEN    0x00001040UL /* deprecated name of CKM_EC_KEY_PAIR_GEN */
#define CKM_EC_KEY_PAIR_GEN       0x00001040UL
/* Signs a hash computed by the caller. The signature is r followed by s, each padded to the length
   of the curve order: 64 bytes for P-256. Protocols that expect the DER sequence form need a
   conversion. */
#define CKM_ECDSA                 0x00001041UL
#define CKM_ECDSA_SHA1            0x00001042UL
#define CKM_ECDSA_SHA224          0x00001043UL
#define CKM_ECDSA_SHA256          0x00001044UL
#define CKM_ECDSA_SHA384          0x00001045UL
#define CKM_ECDSA_SHA512          0x00001046UL
#define CKM_ECDH1_DERIVE          0x00001050UL
/* Multiplies by the curve's cofactor as well. For curves with cofactor 1, such as P-256, the
   result equals that of the plain derivation. */
#define CKM_ECDH1_COFACTOR_DERIVE 0x00001051UL
#define CKM_ECMQV_DERIVE          0x00001052UL
#define CKM_ECDH_AES_KEY_WRAP     0x00001053UL
#define CKM_RSA_AES_KEY_WRAP      0x00001054UL
/* Edwards and Montgomery curves (version 3.0) */
#define CKM_EC_EDWARDS_KEY_PAIR_GEN    0x00001055UL
/* Generates pairs of type CKK_EC_MONTGOMERY. The mechanism above does the same for CKK_EC_EDWARDS,
   whose keys are then used with CKM_EDDSA. */
#define CKM_EC_MONTGOMERY_KEY_PAIR_GEN 0x00001056UL
#define CKM_EDDSA                      0x00001057UL

/* JUNIPER, FASTHASH */
#define CKM_JUNIPER_KEY_GEN 0x00001060UL
#define CKM_JUNIPER_ECB128  0x00001061UL
#define CKM_JUNIPER_CBC128  0x00001062UL
#define CKM_JUNIPER_COUNTER 0x00001063UL
#define CKM_JUNIPER_SHUFFLE 0x00001064UL
#define CKM_JUNIPER_WRAP    0x00001065UL
#define CKM_FASTHASH        0x00001070UL

/* AES */
#define CKM_AES_KEY_GEN      0x00001080UL
#define CKM_AES_ECB          0x00001081UL
#define CKM_AES_CBC          0x00001082UL
#define CKM_AES_MAC          0x00001083UL
#define CKM_AES_MAC_GENERAL  0x00001084UL
/* Padding is added even to input that is already a whole number of blocks: 16 bytes become 32, and
   15 become 16. Size output buffers for this, or ask for the length first. */
#define CKM_AES_CBC_PAD      0x00001085UL
/* Turns the cipher into a stream, so the output has the length of the input and no padding is
   needed. Reusing a counter block with the same key reveals the XOR of the two plaintexts. */
#define CKM_AES_CTR          0x00001086UL
/* The authentication tag is appended to the ciphertext: with a 128-bit tag 20 bytes of plaintext
   become 36. In the message-based calls the tag is returned separately through
   CK_GCM_MESSAGE_PARAMS. */
#define CKM_AES_GCM          0x00001087UL
#define CKM_AES_CCM          0x00001088UL
#define CKM_AES_CTS          0x00001089UL
#define CKM_AES_CMAC         0x0000108AUL
#define CKM_AES_CMAC_GENERAL 0x0000108BUL
#define CKM_AES_XCBC_MAC     0x0000108CUL
#define CKM_AES_XCBC_MAC_96  0x0000108DUL
#define CKM_AES_GMAC         0x0000108EUL

/* Blowfish, Twofish */
#define CKM_BLOWFISH_KEY_GEN 0x00001090UL
#define CKM_BLOWFISH_CBC     0x00001091UL
#define CKM_TWOFISH_KEY_GEN  0x00001092UL
#define CKM_TWOFISH_CBC      0x00001093UL
/* Blowfish and Twofish do not follow the offsets of the other block ciphers. Their padded modes
   sit behind both families, at 0x1094 and 0x1095, instead of at their key generation number plus
   5. */
#define CKM_BLOWFISH_CBC_PAD 0x00001094UL
#define CKM_TWOFISH_CBC_PAD  0x00001095UL

/* Key derivation by encrypting data */
#define CKM_DES_ECB_ENCRYPT_DATA  0x00001100UL
#define CKM_DES_CBC_ENCRYPT_DATA  0x00001101UL
#define CKM_DES3_ECB_ENCRYPT_DATA 0x00001102UL
#define CKM_DES3_CBC_ENCRYPT_DATA 0x00001103UL
#define CKM_AES_ECB_ENCRYPT_DATA  0x00001104UL
#define CKM_AES_CBC_ENCRYPT_DATA  0x00001105UL

/* GOST */
#define CKM_GOSTR3410_KEY_PAIR_GEN   0x00001200UL
#define CKM_GOSTR3410                0x00001201UL
#define CKM_GOSTR3410_WITH_GOSTR3411 0x00001202UL
#define CKM_GOSTR3410_KEY_WRAP       0x00001203UL
#define CKM_GOSTR3410_DERIVE         0x00001204UL
#define CKM_GOSTR3411                0x00001210UL
#define CKM_GOSTR3411_HMAC           0x00001211UL
#define CKM_GOST28147_KEY_GEN        0x00001220UL
#define CKM_GOST28147_ECB            0x00001221UL
#define CKM_GOST28147                0x00001222UL
#define CKM_GOST28147_MAC            0x00001223UL
#define CKM_GOST28147_KEY_WRAP       0x00001224UL

/* Domain parameter generation */
#define CKM_DSA_PARAMETER_GEN               0x00002000UL
#define CKM_DH_PKCS_PARAMETER_GEN           0x00002001UL
#define CKM_X9_42_DH_PARAMETER_GEN          0x00002002UL
#define CKM_DSA_PROBABLISTIC_PARAMETER_GEN  0x00002003UL
/* Both spellings have to stay, because programs may have been written with either one. */
#define CKM_DSA_PROBABILISTIC_PARAMETER_GEN 0x00002003UL /* later, corrected spelling */
#define CKM_DSA_SHAWE_TAYLOR_PARAMETER_GEN  0x00002004UL

/* AES feedback modes and key wrapping */
#define CKM_AES_OFB          0x00002104UL
#define CKM_AES_CFB64        0x00002105UL
#define CKM_AES_CFB8         0x00002106UL
#define CKM_AES_CFB128       0x00002107UL
#define CKM_AES_CFB1         0x00002108UL
/* Adds 8 bytes of integrity data and wants input in multiples of 8 bytes: a 32-byte key wraps to
   40 bytes. The PAD variant lifts the multiple-of-8 rule and rounds up before adding its 8 bytes. */
#define CKM_AES_KEY_WRAP     0x00002109UL
#define CKM_AES_KEY_WRAP_PAD 0x0000210AUL

/* TPM 1.1 compatible RSA */
#define CKM_RSA_PKCS_TPM_1_1      0x00004001UL
#define CKM_RSA_PKCS_OAEP_TPM_1_1 0x00004002UL

#define CKM_VENDOR_DEFINED 0x80000000UL

/* ------------------------------------------------------------------------------------------ */
/* Return values                                                                              */
/* ------------------------------------------------------------------------------------------ */

#define CKR_OK                               0x00000000UL
/* Meant as the result of a CK_NOTIFY callback to request cancellation. The interrupted function
   itself then reports CKR_FUNCTION_CANCELED. */
#define CKR_CANCEL                           0x00000001UL
#define CKR_HOST_MEMORY                      0x00000002UL
#define CKR_SLOT_ID_INVALID                  0x00000003UL
/* General errors suggest that the module as a whole may be unusable, while CKR_FUNCTION_FAILED
   says that one call could not be carried out. The number 4 between the neighbouring codes has no
   constant here. */
#define CKR_GENERAL_ERROR                    0x00000005UL
#define CKR_FUNCTION_FAILED                  0x00000006UL
#define CKR_ARGUMENTS_BAD                    0x00000007UL
/* Returned by C_WaitForSlotEvent with CKF_DONT_BLOCK when nothing has happened. Polling loops
   should treat it as a normal outcome. */
#define CKR_NO_EVENT                         0x00000008UL
#define CKR_NEED_TO_CREATE_THREADS           0x00000009UL
#define CKR_CANT_LOCK                        0x0000000AUL
#define CKR_ATTRIBUTE_READ_ONLY              0x00000010UL
/* From C_GetAttributeValue this and CKR_ATTRIBUTE_TYPE_INVALID are partial results: the remaining
   entries of the template are still processed. Callers should look at each ulValueLen instead of
   discarding the whole answer. */
#define CKR_ATTRIBUTE_SENSITIVE              0x00000011UL
#define CKR_ATTRIBUTE_TYPE_INVALID           0x00000012UL
#define CKR_ATTRIBUTE_VALUE_INVALID          0x00000013UL
#define CKR_ACTION_PROHIBITED                0x0000001BUL
#define CKR_DATA_INVALID                     0x00000020UL
/* The length of the input is wrong for the mechanism, for example not a whole number of blocks.
   CKR_DATA_INVALID concerns the content. The pair 0x40 and 0x41 draws the same distinction for
   ciphertext. */
#define CKR_DATA_LEN_RANGE                   0x00000021UL
#define CKR_DEVICE_ERROR                     0x00000030UL
#define CKR_DEVICE_MEMORY                    0x00000031UL
#define CKR_DEVICE_REMOVED                   0x00000032UL
#define CKR_ENCRYPTED_DATA_INVALID           0x00000040UL
#define CKR_ENCRYPTED_DATA_LEN_RANGE         0x00000041UL
#define CKR_FUNCTION_CANCELED                0x00000050UL
/* The regular answer of the two legacy functions C_GetFunctionStatus and C_CancelFunction, so here
   it does not signal a malfunction. */
#define CKR_FUNCTION_NOT_PARALLEL            0x00000051UL
#define CKR_FUNCTION_NOT_SUPPORTED           0x00000054UL
#define CKR_KEY_HANDLE_INVALID               0x00000060UL
#define CKR_KEY_SIZE_RANGE                   0x00000062UL
#define CKR_KEY_TYPE_INCONSISTENT            0x00000063UL
#define CKR_KEY_NOT_NEEDED                   0x00000064UL
/* The three codes from CKR_KEY_NOT_NEEDED on concern C_SetOperationState: a key handle was passed
   without need, it is not the key used when the state was saved, or it is missing. */
#define CKR_KEY_CHANGED                      0x00000065UL
#define CKR_KEY_NEEDED                       0x00000066UL
#define CKR_KEY_INDIGESTIBLE                 0x00000067UL
#define CKR_KEY_FUNCTION_NOT_PERMITTED       0x00000068UL
#define CKR_KEY_NOT_WRAPPABLE                0x00000069UL
#define CKR_KEY_UNEXTRACTABLE                0x0000006AUL
#define CKR_MECHANISM_INVALID                0x00000070UL
#define CKR_MECHANISM_PARAM_INVALID          0x00000071UL
#define CKR_OBJECT_HANDLE_INVALID            0x00000082UL
/* An operation of that kind is already running in the session. It must be finished or cancelled
   before another one is started, and a new Init call does not silently replace it. */
#define CKR_OPERATION_ACTIVE                 0x00000090UL
/* The usual sign that an Update or Final call was made without its Init, or after an earlier error
   had already ended the operation. */
#define CKR_OPERATION_NOT_INITIALIZED        0x00000091UL
#define CKR_PIN_INCORRECT                    0x000000A0UL
#define CKR_PIN_INVALID                      0x000000A1UL
#define CKR_PIN_LEN_RANGE                    0x000000A2UL
#define CKR_PIN_EXPIRED                      0x000000A3UL
#define CKR_PIN_LOCKED                       0x000000A4UL
#define CKR_SESSION_CLOSED                   0x000000B0UL
#define CKR_SESSION_COUNT                    0x000000B1UL
/* Returned for a handle that is not open. Closing a session or the whole library makes its handles
   invalid, so a cached handle can lead here. */
#define CKR_SESSION_HANDLE_INVALID           0x000000B3UL
#define CKR_SESSION_PARALLEL_NOT_SUPPORTED   0x000000B4UL
#define CKR_SESSION_READ_ONLY                0x000000B5UL
#define CKR_SESSION_EXISTS                   0x000000B6UL
#define CKR_SESSION_READ_ONLY_EXISTS         0x000000B7UL
#define CKR_SESSION_READ_WRITE_SO_EXISTS     0x000000B8UL
/* The signature has the right length but does not match, whereas CKR_SIGNATURE_LEN_RANGE means the
   length alone rules it out. Callers that verify should treat both as a failed check, and other
   codes as an error of the operation. */
#define CKR_SIGNATURE_INVALID                0x000000C0UL
#define CKR_SIGNATURE_LEN_RANGE              0x000000C1UL
/* Needed attributes are missing from the template. CKR_TEMPLATE_INCONSISTENT means that those
   present contradict one another or the mechanism. */
#define CKR_TEMPLATE_INCOMPLETE              0x000000D0UL
#define CKR_TEMPLATE_INCONSISTENT            0x000000D1UL
#define CKR_TOKEN_NOT_PRESENT                0x000000E0UL
#define CKR_TOKEN_NOT_RECOGNIZED             0x000000E1UL
#define CKR_TOKEN_WRITE_PROTECTED            0x000000E2UL
#define CKR_UNWRAPPING_KEY_HANDLE_INVALID    0x000000F0UL
#define CKR_UNWRAPPING_KEY_SIZE_RANGE        0x000000F1UL
#define CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT 0x000000F2UL
#define CKR_USER_ALREADY_LOGGED_IN           0x00000100UL
#define CKR_USER_NOT_LOGGED_IN               0x00000101UL
#define CKR_USER_PIN_NOT_INITIALIZED         0x00000102UL
#define CKR_USER_TYPE_INVALID                0x00000103UL
#define CKR_USER_ANOTHER_ALREADY_LOGGED_IN   0x00000104UL
#define CKR_USER_TOO_MANY_TYPES              0x00000105UL
#define CKR_WRAPPED_KEY_INVALID              0x00000110UL
#define CKR_WRAPPED_KEY_LEN_RANGE            0x00000112UL
#define CKR_WRAPPING_KEY_HANDLE_INVALID      0x00000113UL
#define CKR_WRAPPING_KEY_SIZE_RANGE          0x00000114UL
#define CKR_WRAPPING_KEY_TYPE_INCONSISTENT   0x00000115UL
#define CKR_RANDOM_SEED_NOT_SUPPORTED        0x00000120UL
#define CKR_RANDOM_NO_RNG                    0x00000121UL
#define CKR_DOMAIN_PARAMS_INVALID            0x00000130UL
#define CKR_CURVE_NOT_SUPPORTED              0x00000140UL
/* The call wrote the needed size to its length argument and left the operation active. The caller
   can enlarge the buffer and repeat the same call without starting over. */
#define CKR_BUFFER_TOO_SMALL                 0x00000150UL
#define CKR_SAVED_STATE_INVALID              0x00000160UL
#define CKR_INFORMATION_SENSITIVE            0x00000170UL
#define CKR_STATE_UNSAVEABLE                 0x00000180UL
#define CKR_CRYPTOKI_NOT_INITIALIZED         0x00000190UL
/* A second C_Initialize in the same process gets this code. Where several components share one
   module, it usually means that the library is ready for use, and the component that received it
   should not finalize the library for the others. */
#define CKR_CRYPTOKI_ALREADY_INITIALIZED     0x00000191UL
#define CKR_MUTEX_BAD                        0x000001A0UL
#define CKR_MUTEX_NOT_LOCKED                 0x000001A1UL
#define CKR_NEW_PIN_MODE                     0x000001B0UL
#define CKR_NEXT_OTP                         0x000001B1UL
#define CKR_EXCEEDED_MAX_ITERATIONS          0x000001B5UL
#define CKR_FIPS_SELF_TEST_FAILED            0x000001B6UL
/* Codes from the newer range are not packed closely: 0x1B2 to 0x1B4 have no constants here, so a
   name lookup needs a default branch. */
#define CKR_LIBRARY_LOAD_FAILED              0x000001B7UL
#define CKR_PIN_TOO_WEAK                     0x000001B8UL
#define CKR_PUBLIC_KEY_INVALID               0x000001B9UL
#define CKR_FUNCTION_REJECTED                0x00000200UL
/* A boundary, not an error of its own. Vendor codes combine it with their own number and so have
   the top bit set. */
#define CKR_VENDOR_DEFINED                   0x80000000UL

/* ------------------------------------------------------------------------------------------ */
/* Mechanism parameter constants                                                              */
/* ------------------------------------------------------------------------------------------ */

/* Mask generation functions (CK_RSA_PKCS_MGF_TYPE) */
#define CKG_MGF1_SHA1   0x00000001UL
/* These numbers are not sorted by hash size: SHA-224 is 5, after SHA-512 at 4. The function
   usually should match hashAlg in the same record, but the two are separate fields with unrelated
   numbers. */
#define CKG_MGF1_SHA256 0x00000002UL
#define CKG_MGF1_SHA384 0x00000003UL
#define CKG_MGF1_SHA512 0x00000004UL
#define CKG_MGF1_SHA224 0x00000005UL

/* OAEP encoding parameter source (CK_RSA_PKCS_OAEP_SOURCE_TYPE) */
#define CKZ_DATA_SPECIFIED 0x00000001UL

/* Key derivation functions (CK_EC_KDF_TYPE, CK_X9_42_DH_KDF_TYPE) */
#define CKD_NULL                 0x00000001UL
#define CKD_SHA1_KDF             0x00000002UL
#define CKD_SHA1_KDF_ASN1        0x00000003UL
#define CKD_SHA1_KDF_CONCATENATE 0x00000004UL
/* The same hash has different numbers in the neighbouring families: SHA-256 is 2 as a mask
   generation function, 6 here and 4 as a PBKDF2 function. Map them through named constants, not by
   arithmetic. */
#define CKD_SHA224_KDF           0x00000005UL
#define CKD_SHA256_KDF           0x00000006UL
#define CKD_SHA384_KDF           0x00000007UL
#define CKD_SHA512_KDF           0x00000008UL
#define CKD_CPDIVERSIFY_KDF      0x00000009UL

/* PBKDF2 pseudo-random functions and salt source */
#define CKP_PKCS5_PBKD2_HMAC_SHA1       0x00000001UL
#define CKP_PKCS5_PBKD2_HMAC_GOSTR3411  0x00000002UL
#define CKP_PKCS5_PBKD2_HMAC_SHA224     0x00000003UL
#define CKP_PKCS5_PBKD2_HMAC_SHA256     0x00000004UL
#define CKP_PKCS5_PBKD2_HMAC_SHA384     0x00000005UL
#define CKP_PKCS5_PBKD2_HMAC_SHA512     0x00000006UL
#define CKP_PKCS5_PBKD2_HMAC_SHA512_224 0x00000007UL
#define CKP_PKCS5_PBKD2_HMAC_SHA512_256 0x00000008UL
/* The salt is given explicitly in the parameter record. It has the value 1, as CKZ_DATA_SPECIFIED
   has for OAEP, but the two belong to different fields. */
#define CKZ_SALT_SPECIFIED              0x00000001UL

/* One-time password parameter types (CK_OTP_PARAM_TYPE) */
#define CK_OTP_VALUE         0UL
#define CK_OTP_PIN           1UL
#define CK_OTP_CHALLENGE     2UL
#define CK_OTP_TIME          3UL
#define CK_OTP_COUNTER       4UL
/* With this type the CK_OTP_PARAM value is a CK_FLAGS word made of the CKF_NEXT_OTP group of bits,
   not text. */
#define CK_OTP_FLAGS         5UL
#define CK_OTP_OUTPUT_LENGTH 6UL
#define CK_OTP_OUTPUT_FORMAT 7UL

/* ------------------------------------------------------------------------------------------ */
/* Mechanism parameter records                                                                */
/* ------------------------------------------------------------------------------------------ */

typedef struct CK_RSA_PKCS_OAEP_PARAMS {
    /* Names the digest as a mechanism, for example CKM_SHA256, not as a CKG_* number. The mask
       generation function is chosen separately in the next field. */
    CK_MECHANISM_TYPE hashAlg;
    CK_RSA_PKCS_MGF_TYPE mgf;
    CK_RSA_PKCS_OAEP_SOURCE_TYPE source;
    /* The optional OAEP label. An empty label is given as a null pointer with length 0, while
       source still says CKZ_DATA_SPECIFIED. Both sides must use the same label or decryption
       fails. */
    CK_VOID_PTR pSourceData;
    CK_ULONG ulSourceDataLen;
} CK_RSA_PKCS_OAEP_PARAMS;
typedef CK_RSA_PKCS_OAEP_PARAMS CK_PTR CK_RSA_PKCS_OAEP_PARAMS_PTR;

typedef struct CK_RSA_PKCS_PSS_PARAMS {
    CK_MECHANISM_TYPE hashAlg;
    CK_RSA_PKCS_MGF_TYPE mgf;
    /* The salt length in bytes, often the hash length: 32 for SHA-256. Zero is a real choice that
       makes the signature deterministic, not a request for a default. */
    CK_ULONG sLen;
} CK_RSA_PKCS_PSS_PARAMS;
typedef CK_RSA_PKCS_PSS_PARAMS CK_PTR CK_RSA_PKCS_PSS_PARAMS_PTR;

typedef struct CK_ECDH1_DERIVE_PARAMS {
    /* With CKD_NULL the shared secret is used without a hash, and the shared data must then be
       empty, with a null pointer and length 0. */
    CK_EC_KDF_TYPE kdf;
    /* In this and the similar derivation records the length stands before its pointer, the reverse
       of CK_ATTRIBUTE and CK_MECHANISM. Positional initializers copied from those would put the
       values in the wrong fields. */
    CK_ULONG ulSharedDataLen;
    CK_BYTE_PTR pSharedData;
    CK_ULONG ulPublicDataLen;
    /* The other party's public point. Modules differ in accepting it raw or wrapped in an OCTET
       STRING, so the first bytes and ulPublicDataLen have to be looked at together. */
    CK_BYTE_PTR pPublicData;
} CK_ECDH1_DERIVE_PARAMS;
typedef CK_ECDH1_DERIVE_PARAMS CK_PTR CK_ECDH1_DERIVE_PARAMS_PTR;

/* The parameter of CKM_EDDSA (version 3.0) */
typedef struct CK_EDDSA_PARAMS {
    /* True selects the prehashed variant, in which the message is hashed before signing.
       Signatures of the two variants do not verify as each other. The byte is followed by padding,
       so clear the whole record before filling it. */
    CK_BBOOL phFlag;
    /* The context string is limited to 255 bytes by the signature scheme, because its length is
       encoded in one byte. Signer and verifier have to use the same context. */
    CK_ULONG ulContextDataLen;
    CK_BYTE_PTR pContextData;
} CK_EDDSA_PARAMS;
typedef CK_EDDSA_PARAMS CK_PTR CK_EDDSA_PARAMS_PTR;

typedef struct CK_ECDH2_DERIVE_PARAMS {
    CK_EC_KDF_TYPE kdf;
    CK_ULONG ulSharedDataLen;
    CK_BYTE_PTR pSharedData;
    CK_ULONG ulPublicDataLen;
    CK_BYTE_PTR pPublicData;
    CK_ULONG ulPrivateDataLen;
    /* The second private key is passed as an object handle, so the key itself need not leave the
       token. The first private key is the hBaseKey argument of C_DeriveKey. */
    CK_OBJECT_HANDLE hPrivateData;
    CK_ULONG ulPublicDataLen2;
    CK_BYTE_PTR pPublicData2;
} CK_ECDH2_DERIVE_PARAMS;
typedef CK_ECDH2_DERIVE_PARAMS CK_PTR CK_ECDH2_DERIVE_PARAMS_PTR;

typedef struct CK_ECMQV_DERIVE_PARAMS {
    CK_EC_KDF_TYPE kdf;
    CK_ULONG ulSharedDataLen;
    CK_BYTE_PTR pSharedData;
    CK_ULONG ulPublicDataLen;
    CK_BYTE_PTR pPublicData;
    CK_ULONG ulPrivateDataLen;
    CK_OBJECT_HANDLE hPrivateData;
    CK_ULONG ulPublicDataLen2;
    CK_BYTE_PTR pPublicData2;
    /* A further handle, for the caller's own ephemeral public key, which MQV needs in addition to
       what the two-key Diffie-Hellman record holds. Up to this field the layout equals
       CK_ECDH2_DERIVE_PARAMS. */
    CK_OBJECT_HANDLE publicKey;
} CK_ECMQV_DERIVE_PARAMS;
typedef CK_ECMQV_DERIVE_PARAMS CK_PTR CK_ECMQV_DERIVE_PARAMS_PTR;

typedef struct CK_X9_42_DH1_DERIVE_PARAMS {
    CK_X9_42_DH_KDF_TYPE kdf;
    /* Plays the part that the shared data has in the elliptic curve records: extra input to the
       derivation function, to be left empty when kdf is CKD_NULL. */
    CK_ULONG ulOtherInfoLen;
    CK_BYTE_PTR pOtherInfo;
    CK_ULONG ulPublicDataLen;
    CK_BYTE_PTR pPublicData;
} CK_X9_42_DH1_DERIVE_PARAMS;
typedef CK_X9_42_DH1_DERIVE_PARAMS CK_PTR CK_X9_42_DH1_DERIVE_PARAMS_PTR;

typedef struct CK_X9_42_DH2_DERIVE_PARAMS {
    CK_X9_42_DH_KDF_TYPE kdf;
    CK_ULONG ulOtherInfoLen;
    CK_BYTE_PTR pOtherInfo;
    CK_ULONG ulPublicDataLen;
    CK_BYTE_PTR pPublicData;
    CK_ULONG ulPrivateDataLen;
    CK_OBJECT_HANDLE hPrivateData;
    CK_ULONG ulPublicDataLen2;
    CK_BYTE_PTR pPublicData2;
} CK_X9_42_DH2_DERIVE_PARAMS;
typedef CK_X9_42_DH2_DERIVE_PARAMS CK_PTR CK_X9_42_DH2_DERIVE_PARAMS_PTR;

typedef struct CK_X9_42_MQV_DERIVE_PARAMS {
    CK_X9_42_DH_KDF_TYPE kdf;
    CK_ULONG ulOtherInfoLen;
    CK_BYTE_PTR pOtherInfo;
    CK_ULONG ulPublicDataLen;
    CK_BYTE_PTR pPublicData;
    CK_ULONG ulPrivateDataLen;
    CK_OBJECT_HANDLE hPrivateData;
    CK_ULONG ulPublicDataLen2;
    CK_BYTE_PTR pPublicData2;
    CK_OBJECT_HANDLE publicKey;
} CK_X9_42_MQV_DERIVE_PARAMS;
typedef CK_X9_42_MQV_DERIVE_PARAMS CK_PTR CK_X9_42_MQV_DERIVE_PARAMS_PTR;

typedef struct CK_KEA_DERIVE_PARAMS {
    /* Both sides run the same derivation and this flag tells them apart, so one passes true and
       the other false. */
    CK_BBOOL isSender;
    /* One length covers both pRandomA and pRandomB, so the two buffers have to be of equal size. */
    CK_ULONG ulRandomLen;
    CK_BYTE_PTR pRandomA;
    CK_BYTE_PTR pRandomB;
    CK_ULONG ulPublicDataLen;
    CK_BYTE_PTR pPublicData;
} CK_KEA_DERIVE_PARAMS;
typedef CK_KEA_DERIVE_PARAMS CK_PTR CK_KEA_DERIVE_PARAMS_PTR;

typedef struct CK_RC2_CBC_PARAMS {
    CK_ULONG ulEffectiveBits;
    /* An array inside the record, not a pointer: copying the record copies these 8 bytes. Records
       such as CK_RC5_CBC_PARAMS hold a pointer instead, and there a copy still refers to the
       caller's memory. */
    CK_BYTE iv[8];
} CK_RC2_CBC_PARAMS;
typedef CK_RC2_CBC_PARAMS CK_PTR CK_RC2_CBC_PARAMS_PTR;

typedef struct CK_RC2_MAC_GENERAL_PARAMS {
    CK_ULONG ulEffectiveBits;
    CK_ULONG ulMacLength;
} CK_RC2_MAC_GENERAL_PARAMS;
typedef CK_RC2_MAC_GENERAL_PARAMS CK_PTR CK_RC2_MAC_GENERAL_PARAMS_PTR;

typedef struct CK_RC5_PARAMS {
    /* RC5 word size in bytes, not bits. A block is two words, so the common 32-bit variant has 4
       here and works on 8-byte blocks. */
    CK_ULONG ulWordsize;
    CK_ULONG ulRounds;
} CK_RC5_PARAMS;
typedef CK_RC5_PARAMS CK_PTR CK_RC5_PARAMS_PTR;

typedef struct CK_RC5_CBC_PARAMS {
    CK_ULONG ulWordsize;
    CK_ULONG ulRounds;
    CK_BYTE_PTR pIv;
    /* Has to equal the block size, which is twice ulWordsize: for a word size of 4 it is 8. A
       check therefore needs both fields. */
    CK_ULONG ulIvLen;
} CK_RC5_CBC_PARAMS;
typedef CK_RC5_CBC_PARAMS CK_PTR CK_RC5_CBC_PARAMS_PTR;

typedef struct CK_RC5_MAC_GENERAL_PARAMS {
    CK_ULONG ulWordsize;
    CK_ULONG ulRounds;
    CK_ULONG ulMacLength;
} CK_RC5_MAC_GENERAL_PARAMS;
typedef CK_RC5_MAC_GENERAL_PARAMS CK_PTR CK_RC5_MAC_GENERAL_PARAMS_PTR;

typedef struct CK_DES_CBC_ENCRYPT_DATA_PARAMS {
    CK_BYTE iv[8];
    CK_BYTE_PTR pData;
    /* The number of bytes at pData, which has to be a multiple of the DES block size of 8. It also
       bounds the length of the key that can be derived, since the ciphertext becomes the key. */
    CK_ULONG length;
} CK_DES_CBC_ENCRYPT_DATA_PARAMS;
typedef CK_DES_CBC_ENCRYPT_DATA_PARAMS CK_PTR CK_DES_CBC_ENCRYPT_DATA_PARAMS_PTR;

typedef struct CK_AES_CBC_ENCRYPT_DATA_PARAMS {
    /* The AES form differs from the DES one just in this array, 16 bytes against 8, which moves
       pData from offset 8 to 16. Passing one record for the other would make the module read part
       of the array as a pointer. */
    CK_BYTE iv[16];
    CK_BYTE_PTR pData;
    CK_ULONG length;
} CK_AES_CBC_ENCRYPT_DATA_PARAMS;
typedef CK_AES_CBC_ENCRYPT_DATA_PARAMS CK_PTR CK_AES_CBC_ENCRYPT_DATA_PARAMS_PTR;

typedef struct CK_SKIPJACK_PRIVATE_WRAP_PARAMS {
    CK_ULONG ulPasswordLen;
    CK_BYTE_PTR pPassword;
    CK_ULONG ulPublicDataLen;
    CK_BYTE_PTR pPublicData;
    /* One length for two buffers: it applies to pPrimeP as well as pBaseG, while pSubprimeQ has
       its own in ulQLen. */
    CK_ULONG ulPAndGLen;
    CK_ULONG ulQLen;
    CK_ULONG ulRandomLen;
    CK_BYTE_PTR pRandomA;
    CK_BYTE_PTR pPrimeP;
    CK_BYTE_PTR pBaseG;
    CK_BYTE_PTR pSubprimeQ;
} CK_SKIPJACK_PRIVATE_WRAP_PARAMS;
typedef CK_SKIPJACK_PRIVATE_WRAP_PARAMS CK_PTR CK_SKIPJACK_PRIVATE_WRAP_PARAMS_PTR;

typedef struct CK_SKIPJACK_RELAYX_PARAMS {
    CK_ULONG ulOldWrappedXLen;
    /* The record re-encrypts a wrapped key from an old password to a new one. Its fields are
       therefore grouped into an old set and a new set, and both passwords are present in it in
       plain form. */
    CK_BYTE_PTR pOldWrappedX;
    CK_ULONG ulOldPasswordLen;
    CK_BYTE_PTR pOldPassword;
    CK_ULONG ulOldPublicDataLen;
    CK_BYTE_PTR pOldPublicData;
    CK_ULONG ulOldRandomLen;
    CK_BYTE_PTR pOldRandomA;
    CK_ULONG ulNewPasswordLen;
    CK_BYTE_PTR pNewPassword;
    CK_ULONG ulNewPublicDataLen;
    CK_BYTE_PTR pNewPublicData;
    CK_ULONG ulNewRandomLen;
    CK_BYTE_PTR pNewRandomA;
} CK_SKIPJACK_RELAYX_PARAMS;
typedef CK_SKIPJACK_RELAYX_PARAMS CK_PTR CK_SKIPJACK_RELAYX_PARAMS_PTR;

typedef struct CK_PBE_PARAMS {
    /* An output: the mechanism writes the derived initialization vector of 8 bytes here when the
       cipher needs one. The caller has to provide the memory before calling. */
    CK_BYTE_PTR pInitVector;
    CK_UTF8CHAR_PTR pPassword;
    /* The password's length in bytes, without a terminator. Counting a trailing zero byte would
       change the password and with it the derived key. */
    CK_ULONG ulPasswordLen;
    CK_BYTE_PTR pSalt;
    CK_ULONG ulSaltLen;
    /* The iteration count multiplies the work of each password guess. It has to be stored beside
       the salt, since the same password gives another key when either differs. */
    CK_ULONG ulIteration;
} CK_PBE_PARAMS;
typedef CK_PBE_PARAMS CK_PTR CK_PBE_PARAMS_PTR;

typedef struct CK_KEY_WRAP_SET_OAEP_PARAMS {
    CK_BYTE bBC;
    CK_BYTE_PTR pX;
    CK_ULONG ulXLen;
} CK_KEY_WRAP_SET_OAEP_PARAMS;
typedef CK_KEY_WRAP_SET_OAEP_PARAMS CK_PTR CK_KEY_WRAP_SET_OAEP_PARAMS_PTR;

typedef struct CK_SSL3_RANDOM_DATA {
    /* Both random values belong to the handshake and must be given in their roles: exchanging
       client and server yields valid-looking keys that do not match the peer's. */
    CK_BYTE_PTR pClientRandom;
    CK_ULONG ulClientRandomLen;
    CK_BYTE_PTR pServerRandom;
    CK_ULONG ulServerRandomLen;
} CK_SSL3_RANDOM_DATA;

typedef struct CK_SSL3_MASTER_KEY_DERIVE_PARAMS {
    CK_SSL3_RANDOM_DATA RandomInfo;
    /* An output that receives the protocol version found in the pre-master secret, which the
       caller compares with the one negotiated. It is null for the DH variants, where there is no
       such version. */
    CK_VERSION_PTR pVersion;
} CK_SSL3_MASTER_KEY_DERIVE_PARAMS;
typedef CK_SSL3_MASTER_KEY_DERIVE_PARAMS CK_PTR CK_SSL3_MASTER_KEY_DERIVE_PARAMS_PTR;

typedef struct CK_SSL3_KEY_MAT_OUT {
    /* The four handles are filled in by the call and become ordinary objects, which the caller has
       to destroy if they should not last as long as the session. */
    CK_OBJECT_HANDLE hClientMacSecret;
    CK_OBJECT_HANDLE hServerMacSecret;
    CK_OBJECT_HANDLE hClientKey;
    CK_OBJECT_HANDLE hServerKey;
    /* The caller allocates both vector buffers, each large enough for ulIVSizeInBits. With 128
       bits that is 16 bytes. The record carries no buffer length, so the module cannot detect a
       short one. */
    CK_BYTE_PTR pIVClient;
    CK_BYTE_PTR pIVServer;
} CK_SSL3_KEY_MAT_OUT;
typedef CK_SSL3_KEY_MAT_OUT CK_PTR CK_SSL3_KEY_MAT_OUT_PTR;

typedef struct CK_SSL3_KEY_MAT_PARAMS {
    /* These three sizes are in bits, while lengths elsewhere in the records are mostly in bytes. A
       20-byte MAC secret is written as 160. */
    CK_ULONG ulMacSizeInBits;
    CK_ULONG ulKeySizeInBits;
    CK_ULONG ulIVSizeInBits;
    CK_BBOOL bIsExport;
    CK_SSL3_RANDOM_DATA RandomInfo;
    /* A pointer to a separate record for the results, so both records have to stay valid until
       C_DeriveKey returns. */
    CK_SSL3_KEY_MAT_OUT_PTR pReturnedKeyMaterial;
} CK_SSL3_KEY_MAT_PARAMS;
typedef CK_SSL3_KEY_MAT_PARAMS CK_PTR CK_SSL3_KEY_MAT_PARAMS_PTR;

typedef struct CK_TLS_PRF_PARAMS {
    CK_BYTE_PTR pSeed;
    CK_ULONG ulSeedLen;
    CK_BYTE_PTR pLabel;
    CK_ULONG ulLabelLen;
    CK_BYTE_PTR pOutput;
    /* Input and output, as in calls that return data: the size of pOutput going in, the number of
       bytes written coming out. It is a pointer here, unlike the seed and label lengths. */
    CK_ULONG_PTR pulOutputLen;
} CK_TLS_PRF_PARAMS;
typedef CK_TLS_PRF_PARAMS CK_PTR CK_TLS_PRF_PARAMS_PTR;

typedef struct CK_TLS12_MASTER_KEY_DERIVE_PARAMS {
    CK_SSL3_RANDOM_DATA RandomInfo;
    CK_VERSION_PTR pVersion;
    /* The only field added to the SSL 3.0 form. It names a digest such as CKM_SHA256, because TLS
       1.2 lets the cipher suite choose the hash. Records of the two kinds have different sizes and
       are not interchangeable. */
    CK_MECHANISM_TYPE prfHashMechanism;
} CK_TLS12_MASTER_KEY_DERIVE_PARAMS;
typedef CK_TLS12_MASTER_KEY_DERIVE_PARAMS CK_PTR CK_TLS12_MASTER_KEY_DERIVE_PARAMS_PTR;

typedef struct CK_TLS12_KEY_MAT_PARAMS {
    CK_ULONG ulMacSizeInBits;
    CK_ULONG ulKeySizeInBits;
    CK_ULONG ulIVSizeInBits;
    CK_BBOOL bIsExport;
    CK_SSL3_RANDOM_DATA RandomInfo;
    CK_SSL3_KEY_MAT_OUT_PTR pReturnedKeyMaterial;
    CK_MECHANISM_TYPE prfHashMechanism;
} CK_TLS12_KEY_MAT_PARAMS;
typedef CK_TLS12_KEY_MAT_PARAMS CK_PTR CK_TLS12_KEY_MAT_PARAMS_PTR;

typedef struct CK_TLS_KDF_PARAMS {
    CK_MECHANISM_TYPE prfMechanism;
    CK_BYTE_PTR pLabel;
    CK_ULONG ulLabelLength;
    /* The random values are embedded by value, but the record inside still holds pointers, so
       their buffers have to outlive the call. */
    CK_SSL3_RANDOM_DATA RandomInfo;
    CK_BYTE_PTR pContextData;
    CK_ULONG ulContextDataLength;
} CK_TLS_KDF_PARAMS;
typedef CK_TLS_KDF_PARAMS CK_PTR CK_TLS_KDF_PARAMS_PTR;

typedef struct CK_TLS_MAC_PARAMS {
    CK_MECHANISM_TYPE prfHashMechanism;
    CK_ULONG ulMacLength;
    /* Selects the label of the Finished message: 1 for the server's and 2 for the client's.
       Neither is zero, so a record that was merely cleared does not select one. */
    CK_ULONG ulServerOrClient;
} CK_TLS_MAC_PARAMS;
typedef CK_TLS_MAC_PARAMS CK_PTR CK_TLS_MAC_PARAMS_PTR;

typedef struct CK_WTLS_RANDOM_DATA {
    CK_BYTE_PTR pClientRandom;
    CK_ULONG ulClientRandomLen;
    CK_BYTE_PTR pServerRandom;
    CK_ULONG ulServerRandomLen;
} CK_WTLS_RANDOM_DATA;
typedef CK_WTLS_RANDOM_DATA CK_PTR CK_WTLS_RANDOM_DATA_PTR;

typedef struct CK_WTLS_MASTER_KEY_DERIVE_PARAMS {
    CK_MECHANISM_TYPE DigestMechanism;
    CK_WTLS_RANDOM_DATA RandomInfo;
    /* One byte, unlike the CK_VERSION of the SSL record, since the WTLS version is a single
       number. Its type is therefore CK_BYTE_PTR. */
    CK_BYTE_PTR pVersion;
} CK_WTLS_MASTER_KEY_DERIVE_PARAMS;
typedef CK_WTLS_MASTER_KEY_DERIVE_PARAMS CK_PTR CK_WTLS_MASTER_KEY_DERIVE_PARAMS_PTR;

typedef struct CK_WTLS_PRF_PARAMS {
    CK_MECHANISM_TYPE DigestMechanism;
    CK_BYTE_PTR pSeed;
    CK_ULONG ulSeedLen;
    CK_BYTE_PTR pLabel;
    CK_ULONG ulLabelLen;
    CK_BYTE_PTR pOutput;
    CK_ULONG_PTR pulOutputLen;
} CK_WTLS_PRF_PARAMS;
typedef CK_WTLS_PRF_PARAMS CK_PTR CK_WTLS_PRF_PARAMS_PTR;

typedef struct CK_WTLS_KEY_MAT_OUT {
    /* Holds a single set of MAC secret, key and vector, because WTLS derives client and server
       material with separate mechanisms. Obtaining both directions takes two calls. */
    CK_OBJECT_HANDLE hMacSecret;
    CK_OBJECT_HANDLE hKey;
    CK_BYTE_PTR pIV;
} CK_WTLS_KEY_MAT_OUT;
typedef CK_WTLS_KEY_MAT_OUT CK_PTR CK_WTLS_KEY_MAT_OUT_PTR;

typedef struct CK_WTLS_KEY_MAT_PARAMS {
    CK_MECHANISM_TYPE DigestMechanism;
    CK_ULONG ulMacSizeInBits;
    CK_ULONG ulKeySizeInBits;
    CK_ULONG ulIVSizeInBits;
    /* WTLS renews its keys during a connection, and the sequence number is part of the derivation.
       The TLS records have no such field. */
    CK_ULONG ulSequenceNumber;
    CK_BBOOL bIsExport;
    CK_WTLS_RANDOM_DATA RandomInfo;
    CK_WTLS_KEY_MAT_OUT_PTR pReturnedKeyMaterial;
} CK_WTLS_KEY_MAT_PARAMS;
typedef CK_WTLS_KEY_MAT_PARAMS CK_PTR CK_WTLS_KEY_MAT_PARAMS_PTR;

typedef struct CK_CMS_SIG_PARAMS {
    CK_OBJECT_HANDLE certificateHandle;
    /* Points to a complete mechanism with its own parameter pointer, so there are two levels of
       caller memory to keep alive. */
    CK_MECHANISM_PTR pSigningMechanism;
    CK_MECHANISM_PTR pDigestMechanism;
    /* Has no length field beside it and is a zero-terminated string, in contrast to the other text
       arguments. A null pointer is used when the message is itself a MIME object. */
    CK_UTF8CHAR_PTR pContentType;
    CK_BYTE_PTR pRequestedAttributes;
    CK_ULONG ulRequestedAttributesLen;
    CK_BYTE_PTR pRequiredAttributes;
    CK_ULONG ulRequiredAttributesLen;
} CK_CMS_SIG_PARAMS;
typedef CK_CMS_SIG_PARAMS CK_PTR CK_CMS_SIG_PARAMS_PTR;

typedef struct CK_KEY_DERIVATION_STRING_DATA {
    /* The data side of the concatenate and XOR derivations. The pointer comes first here, and the
       length counts bytes. */
    CK_BYTE_PTR pData;
    CK_ULONG ulLen;
} CK_KEY_DERIVATION_STRING_DATA;
typedef CK_KEY_DERIVATION_STRING_DATA CK_PTR CK_KEY_DERIVATION_STRING_DATA_PTR;

typedef struct CK_PKCS5_PBKD2_PARAMS {
    CK_PKCS5_PBKDF2_SALT_SOURCE_TYPE saltSource;
    CK_VOID_PTR pSaltSourceData;
    CK_ULONG ulSaltSourceDataLen;
    /* The number of rounds applied for the derived key. Like the salt and prf it must be identical
       whenever the key is to be reproduced. */
    CK_ULONG iterations;
    CK_PKCS5_PBKD2_PSEUDO_RANDOM_FUNCTION_TYPE prf;
    CK_VOID_PTR pPrfData;
    CK_ULONG ulPrfDataLen;
    CK_UTF8CHAR_PTR pPassword;
    /* A pointer to the length, despite the ul prefix. On 64-bit Linux this record and
       CK_PKCS5_PBKD2_PARAMS2 both take 72 bytes, so ulParameterLen cannot show which one was
       passed; reading the wrong one means using an address as a length or a length as an address. */
    CK_ULONG_PTR ulPasswordLen;
} CK_PKCS5_PBKD2_PARAMS;
typedef CK_PKCS5_PBKD2_PARAMS CK_PTR CK_PKCS5_PBKD2_PARAMS_PTR;

/* Same as CK_PKCS5_PBKD2_PARAMS with the password length passed by value */
typedef struct CK_PKCS5_PBKD2_PARAMS2 {
    CK_PKCS5_PBKDF2_SALT_SOURCE_TYPE saltSource;
    CK_VOID_PTR pSaltSourceData;
    CK_ULONG ulSaltSourceDataLen;
    CK_ULONG iterations;
    CK_PKCS5_PBKD2_PSEUDO_RANDOM_FUNCTION_TYPE prf;
    CK_VOID_PTR pPrfData;
    CK_ULONG ulPrfDataLen;
    CK_UTF8CHAR_PTR pPassword;
    /* Here the length itself, so the record can be filled without a separate variable that has to
       outlive the call. */
    CK_ULONG ulPasswordLen;
} CK_PKCS5_PBKD2_PARAMS2;
typedef CK_PKCS5_PBKD2_PARAMS2 CK_PTR CK_PKCS5_PBKD2_PARAMS2_PTR;

typedef struct CK_OTP_PARAM {
    /* Has the shape of CK_ATTRIBUTE but takes the CK_OTP_* numbers: 1 is a PIN here and would be
       CKA_TOKEN there. The layouts match, so a cast between the two would go unnoticed. */
    CK_OTP_PARAM_TYPE type;
    CK_VOID_PTR pValue;
    CK_ULONG ulValueLen;
} CK_OTP_PARAM;
typedef CK_OTP_PARAM CK_PTR CK_OTP_PARAM_PTR;

typedef struct CK_OTP_PARAMS {
    CK_OTP_PARAM_PTR pParams;
    /* Counts entries, not bytes, whereas ulParameterLen of the surrounding mechanism stays the
       size of this small record. */
    CK_ULONG ulCount;
} CK_OTP_PARAMS;
typedef CK_OTP_PARAMS CK_PTR CK_OTP_PARAMS_PTR;

typedef struct CK_OTP_SIGNATURE_INFO {
    /* The result of an OTP signing call. The entries and their values are reached through pointers
       inside the record, so copying the record alone does not copy the password. */
    CK_OTP_PARAM_PTR pParams;
    CK_ULONG ulCount;
} CK_OTP_SIGNATURE_INFO;
typedef CK_OTP_SIGNATURE_INFO CK_PTR CK_OTP_SIGNATURE_INFO_PTR;

typedef struct CK_KIP_PARAMS {
    CK_MECHANISM_PTR pMechanism;
    CK_OBJECT_HANDLE hKey;
    CK_BYTE_PTR pSeed;
    CK_ULONG ulSeedLen;
} CK_KIP_PARAMS;
typedef CK_KIP_PARAMS CK_PTR CK_KIP_PARAMS_PTR;

typedef struct CK_AES_CTR_PARAMS {
    /* The number of low-order bits of the 16-byte block that count upward; the rest stays fixed.
       With 32 there are 2^32 blocks of 16 bytes, or 64 GiB, before the counter would repeat. */
    CK_ULONG ulCounterBits;
    CK_BYTE cb[16];
} CK_AES_CTR_PARAMS;
typedef CK_AES_CTR_PARAMS CK_PTR CK_AES_CTR_PARAMS_PTR;

typedef struct CK_GCM_PARAMS {
    CK_BYTE_PTR pIv;
    /* The length in bytes, with the same length in bits in the next field: a 12-byte vector is 12
       and 96. Fill both consistently, since modules may read either one. */
    CK_ULONG ulIvLen;
    CK_ULONG ulIvBits;
    CK_BYTE_PTR pAAD;
    CK_ULONG ulAADLen;
    /* In bits, so 128 and not 16. CK_CCM_PARAMS gives its MAC length in bytes, which makes this an
       easy slip when switching modes. */
    CK_ULONG ulTagBits;
} CK_GCM_PARAMS;
typedef CK_GCM_PARAMS CK_PTR CK_GCM_PARAMS_PTR;

typedef struct CK_CCM_PARAMS {
    /* CCM encodes the data length in its first block, so it has to be known before encryption
       starts. For decryption it is the length of the plaintext, without the MAC. */
    CK_ULONG ulDataLen;
    CK_BYTE_PTR pNonce;
    /* Between 7 and 13 bytes. The nonce shares 15 bytes with the length field, so a 13-byte nonce
       leaves 2 bytes and limits the data to 65535 bytes, while 12 leave 3. */
    CK_ULONG ulNonceLen;
    CK_BYTE_PTR pAAD;
    CK_ULONG ulAADLen;
    CK_ULONG ulMACLen;
} CK_CCM_PARAMS;
typedef CK_CCM_PARAMS CK_PTR CK_CCM_PARAMS_PTR;

typedef struct CK_AES_GCM_PARAMS {
    /* Field for field the same as CK_GCM_PARAMS. The compiler treats them as distinct types, but a
       mechanism parameter of one can be read as the other. A field added to one has to be added to
       the other. */
    CK_BYTE_PTR pIv;
    CK_ULONG ulIvLen;
    CK_ULONG ulIvBits;
    CK_BYTE_PTR pAAD;
    CK_ULONG ulAADLen;
    CK_ULONG ulTagBits;
} CK_AES_GCM_PARAMS;
typedef CK_AES_GCM_PARAMS CK_PTR CK_AES_GCM_PARAMS_PTR;

typedef struct CK_AES_CCM_PARAMS {
    /* Likewise a twin of CK_CCM_PARAMS in order and types, kept under a second name for programs
       that use it. */
    CK_ULONG ulDataLen;
    CK_BYTE_PTR pNonce;
    CK_ULONG ulNonceLen;
    CK_BYTE_PTR pAAD;
    CK_ULONG ulAADLen;
    CK_ULONG ulMACLen;
} CK_AES_CCM_PARAMS;
typedef CK_AES_CCM_PARAMS CK_PTR CK_AES_CCM_PARAMS_PTR;

typedef struct CK_CAMELLIA_CTR_PARAMS {
    /* Works as in CK_AES_CTR_PARAMS: Camellia has the same 16-byte block, so both records have the
       same layout. */
    CK_ULONG ulCounterBits;
    CK_BYTE cb[16];
} CK_CAMELLIA_CTR_PARAMS;
typedef CK_CAMELLIA_CTR_PARAMS CK_PTR CK_CAMELLIA_CTR_PARAMS_PTR;

typedef struct CK_CAMELLIA_CBC_ENCRYPT_DATA_PARAMS {
    CK_BYTE iv[16];
    CK_BYTE_PTR pData;
    /* A multiple of 16, the block size shared by Camellia, ARIA, SEED and AES. The four records
       have the same layout under four names. */
    CK_ULONG length;
} CK_CAMELLIA_CBC_ENCRYPT_DATA_PARAMS;
typedef CK_CAMELLIA_CBC_ENCRYPT_DATA_PARAMS CK_PTR CK_CAMELLIA_CBC_ENCRYPT_DATA_PARAMS_PTR;

typedef struct CK_ARIA_CBC_ENCRYPT_DATA_PARAMS {
    CK_BYTE iv[16];
    CK_BYTE_PTR pData;
    CK_ULONG length;
} CK_ARIA_CBC_ENCRYPT_DATA_PARAMS;
typedef CK_ARIA_CBC_ENCRYPT_DATA_PARAMS CK_PTR CK_ARIA_CBC_ENCRYPT_DATA_PARAMS_PTR;

typedef struct CK_SEED_CBC_ENCRYPT_DATA_PARAMS {
    CK_BYTE iv[16];
    CK_BYTE_PTR pData;
    CK_ULONG length;
} CK_SEED_CBC_ENCRYPT_DATA_PARAMS;
typedef CK_SEED_CBC_ENCRYPT_DATA_PARAMS CK_PTR CK_SEED_CBC_ENCRYPT_DATA_PARAMS_PTR;

typedef struct CK_DSA_PARAMETER_GEN_PARAM {
    CK_MECHANISM_TYPE hash;
    CK_BYTE_PTR pSeed;
    CK_ULONG ulSeedLen;
    /* Used when several generators are made from the same primes. The seed is an output in some
       generation steps and an input in others, so its buffer has to be writable. */
    CK_ULONG ulIndex;
} CK_DSA_PARAMETER_GEN_PARAM;
typedef CK_DSA_PARAMETER_GEN_PARAM CK_PTR CK_DSA_PARAMETER_GEN_PARAM_PTR;

typedef struct CK_ECDH_AES_KEY_WRAP_PARAMS {
    /* The size in bits of the temporary AES key that carries the wrapped key: 128, 192 or 256. The
       elliptic curve or RSA step protects this temporary key, and AES key wrapping protects the
       target, which is why long keys fit. */
    CK_ULONG ulAESKeyBits;
    CK_EC_KDF_TYPE kdf;
    CK_ULONG ulSharedDataLen;
    CK_BYTE_PTR pSharedData;
} CK_ECDH_AES_KEY_WRAP_PARAMS;
typedef CK_ECDH_AES_KEY_WRAP_PARAMS CK_PTR CK_ECDH_AES_KEY_WRAP_PARAMS_PTR;

typedef struct CK_RSA_AES_KEY_WRAP_PARAMS {
    CK_ULONG ulAESKeyBits;
    /* A pointer to the full OAEP record, which may in turn point to a label. The three levels must
       remain valid during the call. */
    CK_RSA_PKCS_OAEP_PARAMS_PTR pOAEPParams;
} CK_RSA_AES_KEY_WRAP_PARAMS;
typedef CK_RSA_AES_KEY_WRAP_PARAMS CK_PTR CK_RSA_AES_KEY_WRAP_PARAMS_PTR;

typedef struct CK_GOSTR3410_DERIVE_PARAMS {
    CK_EC_KDF_TYPE kdf;
    CK_BYTE_PTR pPublicData;
    CK_ULONG ulPublicDataLen;
    CK_BYTE_PTR pUKM;
    /* The user keying material has a fixed length of 8 bytes, even though a length is passed. */
    CK_ULONG ulUKMLen;
} CK_GOSTR3410_DERIVE_PARAMS;
typedef CK_GOSTR3410_DERIVE_PARAMS CK_PTR CK_GOSTR3410_DERIVE_PARAMS_PTR;

typedef struct CK_GOSTR3410_KEY_WRAP_PARAMS {
    CK_BYTE_PTR pWrapOID;
    CK_ULONG ulWrapOIDLen;
    CK_BYTE_PTR pUKM;
    CK_ULONG ulUKMLen;
    /* The sender's key when wrapping and the receiver's when unwrapping. CK_INVALID_HANDLE is
       meaningful here: it asks for an ephemeral key pair. */
    CK_OBJECT_HANDLE hKey;
} CK_GOSTR3410_KEY_WRAP_PARAMS;
typedef CK_GOSTR3410_KEY_WRAP_PARAMS CK_PTR CK_GOSTR3410_KEY_WRAP_PARAMS_PTR;

/* ------------------------------------------------------------------------------------------ */
/* Function pointer types and the function list                                               */
/* ------------------------------------------------------------------------------------------ */

typedef struct CK_FUNCTION_LIST CK_FUNCTION_LIST;
/* The list type is declared before its members because CK_C_GetFunctionList needs a pointer to it
   and is itself the type of one of its members. The incomplete type breaks that circle. */
typedef CK_FUNCTION_LIST CK_PTR CK_FUNCTION_LIST_PTR;
typedef CK_FUNCTION_LIST_PTR CK_PTR CK_FUNCTION_LIST_PTR_PTR;

typedef CK_RV (*CK_C_Initialize)(CK_VOID_PTR pInitArgs);
typedef CK_RV (*CK_C_Finalize)(CK_VOID_PTR pReserved);
typedef CK_RV (*CK_C_GetInfo)(CK_INFO_PTR pInfo);
/* Returns a pointer to a list owned by the module. The caller must neither free nor modify it, and
   it stops being usable once the library is unloaded. */
typedef CK_RV (*CK_C_GetFunctionList)(CK_FUNCTION_LIST_PTR_PTR ppFunctionList);
/* The model for calls that return a list: with a null pSlotList just the count is written;
   otherwise *pulCount must hold the capacity in entries. The number of slots can change between
   the two calls, so CKR_BUFFER_TOO_SMALL remains possible. */
typedef CK_RV (*CK_C_GetSlotList)(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount);
typedef CK_RV (*CK_C_GetSlotInfo)(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo);
typedef CK_RV (*CK_C_GetTokenInfo)(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo);
typedef CK_RV (*CK_C_GetMechanismList)(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList,
                                       CK_ULONG_PTR pulCount);
typedef CK_RV (*CK_C_GetMechanismInfo)(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type,
                                       CK_MECHANISM_INFO_PTR pInfo);
/* Erases the token's objects. The label is 32 bytes without a length argument, so a shorter C
   string would be read past its end. */
typedef CK_RV (*CK_C_InitToken)(CK_SLOT_ID slotID, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen,
                                CK_UTF8CHAR_PTR pLabel);
/* Sets the normal user's PIN in a session where the security officer is logged in. C_SetPIN, by
   contrast, changes the PIN of whoever is logged in and asks for the old one. */
typedef CK_RV (*CK_C_InitPIN)(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen);
typedef CK_RV (*CK_C_SetPIN)(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen,
                             CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen);
/* pApplication is not interpreted; it is handed back to Notify as its last argument. The flags
   must contain CKF_SERIAL_SESSION, with CKF_RW_SESSION added for sessions that change token
   objects. */
typedef CK_RV (*CK_C_OpenSession)(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication,
                                  CK_NOTIFY Notify, CK_SESSION_HANDLE_PTR phSession);
typedef CK_RV (*CK_C_CloseSession)(CK_SESSION_HANDLE hSession);
typedef CK_RV (*CK_C_CloseAllSessions)(CK_SLOT_ID slotID);
typedef CK_RV (*CK_C_GetSessionInfo)(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo);
typedef CK_RV (*CK_C_GetOperationState)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState,
                                        CK_ULONG_PTR pulOperationStateLen);
/* The two handles restore keys that the saved state does not include. Zero is passed for a key
   that is not needed, and a wrong or missing one leads to the CKR_KEY_* codes for saved states. */
typedef CK_RV (*CK_C_SetOperationState)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState,
                                        CK_ULONG ulOperationStateLen, CK_OBJECT_HANDLE hEncryptionKey,
                                        CK_OBJECT_HANDLE hAuthenticationKey);
/* The login applies to the application's sessions on that token as a group, not to hSession alone.
   Closing the last of them logs the user out. */
typedef CK_RV (*CK_C_Login)(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin,
                            CK_ULONG ulPinLen);
typedef CK_RV (*CK_C_Logout)(CK_SESSION_HANDLE hSession);
typedef CK_RV (*CK_C_CreateObject)(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                                   CK_OBJECT_HANDLE_PTR phObject);
typedef CK_RV (*CK_C_CopyObject)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                 CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                                 CK_OBJECT_HANDLE_PTR phNewObject);
typedef CK_RV (*CK_C_DestroyObject)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject);
typedef CK_RV (*CK_C_GetObjectSize)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                    CK_ULONG_PTR pulSize);
/* Works in two passes over the same template: null pointers first to learn the lengths, then
   buffers of those sizes. The length fields are overwritten by the call, so reset them before
   using the template again. */
typedef CK_RV (*CK_C_GetAttributeValue)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                        CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount);
typedef CK_RV (*CK_C_SetAttributeValue)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                        CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount);
/* ulCount is the number of template entries, which must all match; a count of 0 matches every
   object visible to the session. The search occupies the session until C_FindObjectsFinal, and a
   second one cannot be started before that. */
typedef CK_RV (*CK_C_FindObjectsInit)(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate,
                                      CK_ULONG ulCount);
/* May return fewer handles than there was room for. The caller repeats the call until
   *pulObjectCount is 0, and a short batch is not treated as the end. */
typedef CK_RV (*CK_C_FindObjects)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject,
                                  CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount);
typedef CK_RV (*CK_C_FindObjectsFinal)(CK_SESSION_HANDLE hSession);
typedef CK_RV (*CK_C_EncryptInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                  CK_OBJECT_HANDLE hKey);
/* Encrypts in one step and ends the operation, except when the call merely asked for the length or
   the buffer was too small. It cannot be used to finish a series begun with C_EncryptUpdate. */
typedef CK_RV (*CK_C_Encrypt)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                              CK_BYTE_PTR pEncryptedData, CK_ULONG_PTR pulEncryptedDataLen);
/* The output of one part may be shorter or longer than the input, even empty, because incomplete
   blocks are held back: with a 16-byte block, 10 bytes yield 0 and 10 more yield 16. Add up the
   returned lengths. */
typedef CK_RV (*CK_C_EncryptUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen,
                                    CK_BYTE_PTR pEncryptedPart, CK_ULONG_PTR pulEncryptedPartLen);
typedef CK_RV (*CK_C_EncryptFinal)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastEncryptedPart,
                                   CK_ULONG_PTR pulLastEncryptedPartLen);
typedef CK_RV (*CK_C_DecryptInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                  CK_OBJECT_HANDLE hKey);
typedef CK_RV (*CK_C_Decrypt)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData,
                              CK_ULONG ulEncryptedDataLen, CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen);
typedef CK_RV (*CK_C_DecryptUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart,
                                    CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart, CK_ULONG_PTR pulPartLen);
/* With padded modes the last block is kept back until this call, since the padding can be checked
   and removed just there. Data obtained from the earlier parts is not yet confirmed. */
typedef CK_RV (*CK_C_DecryptFinal)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastPart,
                                   CK_ULONG_PTR pulLastPartLen);
typedef CK_RV (*CK_C_DigestInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism);
typedef CK_RV (*CK_C_Digest)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                             CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen);
typedef CK_RV (*CK_C_DigestUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen);
/* Feeds a secret key's value into the running digest without showing it to the application. It can
   be mixed with C_DigestUpdate, and the order of the calls decides the result. */
typedef CK_RV (*CK_C_DigestKey)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey);
typedef CK_RV (*CK_C_DigestFinal)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen);
typedef CK_RV (*CK_C_SignInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                               CK_OBJECT_HANDLE hKey);
typedef CK_RV (*CK_C_Sign)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                           CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen);
typedef CK_RV (*CK_C_SignUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen);
typedef CK_RV (*CK_C_SignFinal)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature,
                                CK_ULONG_PTR pulSignatureLen);
/* Recovery is for mechanisms in which the signature contains the data, so the verifier gets the
   data back instead of supplying it. It works in a single part and has no Update call. */
typedef CK_RV (*CK_C_SignRecoverInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                      CK_OBJECT_HANDLE hKey);
typedef CK_RV (*CK_C_SignRecover)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                                  CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen);
typedef CK_RV (*CK_C_VerifyInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                 CK_OBJECT_HANDLE hKey);
/* The signature length is passed by value, whereas C_Sign takes a pointer. Verification has
   nothing to return, so there is no length query, and each call ends the operation. */
typedef CK_RV (*CK_C_Verify)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                             CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen);
typedef CK_RV (*CK_C_VerifyUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen);
typedef CK_RV (*CK_C_VerifyFinal)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature,
                                  CK_ULONG ulSignatureLen);
typedef CK_RV (*CK_C_VerifyRecoverInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                        CK_OBJECT_HANDLE hKey);
typedef CK_RV (*CK_C_VerifyRecover)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature,
                                    CK_ULONG ulSignatureLen, CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen);
/* Needs both a digest and an encryption active in the same session. The digest covers the
   plaintext, as it does in C_DecryptDigestUpdate, so sender and receiver reach the same value. */
typedef CK_RV (*CK_C_DigestEncryptUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen,
                                          CK_BYTE_PTR pEncryptedPart, CK_ULONG_PTR pulEncryptedPartLen);
typedef CK_RV (*CK_C_DecryptDigestUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart,
                                          CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart,
                                          CK_ULONG_PTR pulPartLen);
typedef CK_RV (*CK_C_SignEncryptUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen,
                                        CK_BYTE_PTR pEncryptedPart, CK_ULONG_PTR pulEncryptedPartLen);
typedef CK_RV (*CK_C_DecryptVerifyUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart,
                                          CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart,
                                          CK_ULONG_PTR pulPartLen);
typedef CK_RV (*CK_C_GenerateKey)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                  CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phKey);
/* Two templates, each with its own count, followed by two result handles, public before private
   throughout. Swapping the two handle pointers compiles without complaint. */
typedef CK_RV (*CK_C_GenerateKeyPair)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                      CK_ATTRIBUTE_PTR pPublicKeyTemplate, CK_ULONG ulPublicKeyAttributeCount,
                                      CK_ATTRIBUTE_PTR pPrivateKeyTemplate,
                                      CK_ULONG ulPrivateKeyAttributeCount, CK_OBJECT_HANDLE_PTR phPublicKey,
                                      CK_OBJECT_HANDLE_PTR phPrivateKey);
/* The wrapping key comes before the key to be wrapped. Both are plain handles, so a swap shows up
   at run time if at all. The output follows the usual length query through pulWrappedKeyLen. */
typedef CK_RV (*CK_C_WrapKey)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                              CK_OBJECT_HANDLE hWrappingKey, CK_OBJECT_HANDLE hKey, CK_BYTE_PTR pWrappedKey,
                              CK_ULONG_PTR pulWrappedKeyLen);
/* Creates a new object from the bytes; the template supplies attributes such as class, key type
   and usage, which the wrapped form may not carry. */
typedef CK_RV (*CK_C_UnwrapKey)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                CK_OBJECT_HANDLE hUnwrappingKey, CK_BYTE_PTR pWrappedKey,
                                CK_ULONG ulWrappedKeyLen, CK_ATTRIBUTE_PTR pTemplate,
                                CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey);
typedef CK_RV (*CK_C_DeriveKey)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                CK_OBJECT_HANDLE hBaseKey, CK_ATTRIBUTE_PTR pTemplate,
                                CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey);
/* Mixes extra material into the generator and does not replace its state. Tokens that take no seed
   answer CKR_RANDOM_SEED_NOT_SUPPORTED, which callers can usually ignore. */
typedef CK_RV (*CK_C_SeedRandom)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen);
typedef CK_RV (*CK_C_GenerateRandom)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR RandomData,
                                     CK_ULONG ulRandomLen);
typedef CK_RV (*CK_C_GetFunctionStatus)(CK_SESSION_HANDLE hSession);
typedef CK_RV (*CK_C_CancelFunction)(CK_SESSION_HANDLE hSession);
/* The only entry of this list that combines flags with a slot output. Without CKF_DONT_BLOCK it
   can wait indefinitely, and a C_Finalize from another thread may be what ends the wait. */
typedef CK_RV (*CK_C_WaitForSlotEvent)(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved);

/* Entry points in the standard's order, version first */
struct CK_FUNCTION_LIST {
    /* The member order is a binary contract: programs built separately reach functions by offset.
       On 64-bit Linux the version takes 2 bytes plus 6 of padding, so C_Initialize is at 8 and
       C_Finalize at 16. Inserting, removing or reordering a member would make existing callers
       jump to the wrong function. */
    CK_VERSION version;
    CK_C_Initialize C_Initialize;
    CK_C_Finalize C_Finalize;
    CK_C_GetInfo C_GetInfo;
    /* The list contains the function that returned it. This is the one entry point that may be
       called before C_Initialize, since callers need the list to find the others. */
    CK_C_GetFunctionList C_GetFunctionList;
    CK_C_GetSlotList C_GetSlotList;
    CK_C_GetSlotInfo C_GetSlotInfo;
    CK_C_GetTokenInfo C_GetTokenInfo;
    CK_C_GetMechanismList C_GetMechanismList;
    CK_C_GetMechanismInfo C_GetMechanismInfo;
    CK_C_InitToken C_InitToken;
    CK_C_InitPIN C_InitPIN;
    CK_C_SetPIN C_SetPIN;
    CK_C_OpenSession C_OpenSession;
    CK_C_CloseSession C_CloseSession;
    CK_C_CloseAllSessions C_CloseAllSessions;
    CK_C_GetSessionInfo C_GetSessionInfo;
    CK_C_GetOperationState C_GetOperationState;
    CK_C_SetOperationState C_SetOperationState;
    CK_C_Login C_Login;
    CK_C_Logout C_Logout;
    CK_C_CreateObject C_CreateObject;
    CK_C_CopyObject C_CopyObject;
    CK_C_DestroyObject C_DestroyObject;
    CK_C_GetObjectSize C_GetObjectSize;
    CK_C_GetAttributeValue C_GetAttributeValue;
    CK_C_SetAttributeValue C_SetAttributeValue;
    CK_C_FindObjectsInit C_FindObjectsInit;
    CK_C_FindObjects C_FindObjects;
    CK_C_FindObjectsFinal C_FindObjectsFinal;
    CK_C_EncryptInit C_EncryptInit;
    CK_C_Encrypt C_Encrypt;
    CK_C_EncryptUpdate C_EncryptUpdate;
    CK_C_EncryptFinal C_EncryptFinal;
    CK_C_DecryptInit C_DecryptInit;
    CK_C_Decrypt C_Decrypt;
    CK_C_DecryptUpdate C_DecryptUpdate;
    CK_C_DecryptFinal C_DecryptFinal;
    CK_C_DigestInit C_DigestInit;
    CK_C_Digest C_Digest;
    CK_C_DigestUpdate C_DigestUpdate;
    CK_C_DigestKey C_DigestKey;
    CK_C_DigestFinal C_DigestFinal;
    CK_C_SignInit C_SignInit;
    CK_C_Sign C_Sign;
    CK_C_SignUpdate C_SignUpdate;
    CK_C_SignFinal C_SignFinal;
    CK_C_SignRecoverInit C_SignRecoverInit;
    CK_C_SignRecover C_SignRecover;
    CK_C_VerifyInit C_VerifyInit;
    CK_C_Verify C_Verify;
    CK_C_VerifyUpdate C_VerifyUpdate;
    CK_C_VerifyFinal C_VerifyFinal;
    CK_C_VerifyRecoverInit C_VerifyRecoverInit;
    CK_C_VerifyRecover C_VerifyRecover;
    CK_C_DigestEncryptUpdate C_DigestEncryptUpdate;
    CK_C_DecryptDigestUpdate C_DecryptDigestUpdate;
    CK_C_SignEncryptUpdate C_SignEncryptUpdate;
    CK_C_DecryptVerifyUpdate C_DecryptVerifyUpdate;
    CK_C_GenerateKey C_GenerateKey;
    CK_C_GenerateKeyPair C_GenerateKeyPair;
    CK_C_WrapKey C_WrapKey;
    CK_C_UnwrapKey C_UnwrapKey;
    CK_C_DeriveKey C_DeriveKey;
    CK_C_SeedRandom C_SeedRandom;
    CK_C_GenerateRandom C_GenerateRandom;
    /* The two legacy entries keep their places. Dropping them would move C_WaitForSlotEvent from
       offset 544 to 528 on 64-bit Linux. */
    CK_C_GetFunctionStatus C_GetFunctionStatus;
    CK_C_CancelFunction C_CancelFunction;
    CK_C_WaitForSlotEvent C_WaitForSlotEvent;
};

/* ------------------------------------------------------------------------------------------ */
/* Entry points of a module                                                                   */
/* ------------------------------------------------------------------------------------------ */

CK_RV C_Initialize(CK_VOID_PTR pInitArgs);
/* Declared inside the extern "C" block, so the exported names are not mangled and can be found by
   plain name in a loaded library. Each prototype has to match its CK_C_* pointer type, or filling
   the function list will not compile. */
CK_RV C_Finalize(CK_VOID_PTR pReserved);
CK_RV C_GetInfo(CK_INFO_PTR pInfo);
/* The name a loader usually looks up first; the remaining functions are then called through the
   list it returns. */
CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList);
CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount);
CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo);
CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo);
CK_RV C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList, CK_ULONG_PTR pulCount);
CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo);
CK_RV C_InitToken(CK_SLOT_ID slotID, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen, CK_UTF8CHAR_PTR pLabel);
CK_RV C_InitPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen);
CK_RV C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen,
               CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen);
CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                    CK_SESSION_HANDLE_PTR phSession);
CK_RV C_CloseSession(CK_SESSION_HANDLE hSession);
/* Takes a slot, not a session: it closes the application's sessions with that token, which also
   ends its login and removes its session objects. */
CK_RV C_CloseAllSessions(CK_SLOT_ID slotID);
CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo);
CK_RV C_GetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState,
                          CK_ULONG_PTR pulOperationStateLen);
CK_RV C_SetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState,
                          CK_ULONG ulOperationStateLen, CK_OBJECT_HANDLE hEncryptionKey,
                          CK_OBJECT_HANDLE hAuthenticationKey);
CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen);
CK_RV C_Logout(CK_SESSION_HANDLE hSession);
CK_RV C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                     CK_OBJECT_HANDLE_PTR phObject);
CK_RV C_CopyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                   CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phNewObject);
/* Invalidates the handle for the application's other sessions as well. A later use of it should
   give CKR_OBJECT_HANDLE_INVALID. */
CK_RV C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject);
CK_RV C_GetObjectSize(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize);
CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                          CK_ULONG ulCount);
CK_RV C_SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                          CK_ULONG ulCount);
CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount);
CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMaxObjectCount,
                    CK_ULONG_PTR pulObjectCount);
CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession);
CK_RV C_EncryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey);
CK_RV C_Encrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pEncryptedData,
                CK_ULONG_PTR pulEncryptedDataLen);
CK_RV C_EncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen,
                      CK_BYTE_PTR pEncryptedPart, CK_ULONG_PTR pulEncryptedPartLen);
CK_RV C_EncryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastEncryptedPart,
                     CK_ULONG_PTR pulLastEncryptedPartLen);
CK_RV C_DecryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey);
CK_RV C_Decrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData, CK_ULONG ulEncryptedDataLen,
                CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen);
CK_RV C_DecryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart, CK_ULONG ulEncryptedPartLen,
                      CK_BYTE_PTR pPart, CK_ULONG_PTR pulPartLen);
CK_RV C_DecryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastPart, CK_ULONG_PTR pulLastPartLen);
CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism);
CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
               CK_ULONG_PTR pulDigestLen);
CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen);
CK_RV C_DigestKey(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey);
CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen);
CK_RV C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey);
CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
             CK_ULONG_PTR pulSignatureLen);
CK_RV C_SignUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen);
CK_RV C_SignFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen);
CK_RV C_SignRecoverInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey);
CK_RV C_SignRecover(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                    CK_ULONG_PTR pulSignatureLen);
CK_RV C_VerifyInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey);
CK_RV C_Verify(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
               CK_ULONG ulSignatureLen);
CK_RV C_VerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen);
CK_RV C_VerifyFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen);
CK_RV C_VerifyRecoverInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey);
CK_RV C_VerifyRecover(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen,
                      CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen);
CK_RV C_DigestEncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen,
                            CK_BYTE_PTR pEncryptedPart, CK_ULONG_PTR pulEncryptedPartLen);
CK_RV C_DecryptDigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart,
                            CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart, CK_ULONG_PTR pulPartLen);
CK_RV C_SignEncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen,
                          CK_BYTE_PTR pEncryptedPart, CK_ULONG_PTR pulEncryptedPartLen);
CK_RV C_DecryptVerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart,
                            CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart, CK_ULONG_PTR pulPartLen);
CK_RV C_GenerateKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_ATTRIBUTE_PTR pTemplate,
                    CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phKey);
CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                        CK_ATTRIBUTE_PTR pPublicKeyTemplate, CK_ULONG ulPublicKeyAttributeCount,
                        CK_ATTRIBUTE_PTR pPrivateKeyTemplate, CK_ULONG ulPrivateKeyAttributeCount,
                        CK_OBJECT_HANDLE_PTR phPublicKey, CK_OBJECT_HANDLE_PTR phPrivateKey);
CK_RV C_WrapKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hWrappingKey,
                CK_OBJECT_HANDLE hKey, CK_BYTE_PTR pWrappedKey, CK_ULONG_PTR pulWrappedKeyLen);
CK_RV C_UnwrapKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hUnwrappingKey,
                  CK_BYTE_PTR pWrappedKey, CK_ULONG ulWrappedKeyLen, CK_ATTRIBUTE_PTR pTemplate,
                  CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey);
CK_RV C_DeriveKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hBaseKey,
                  CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey);
CK_RV C_SeedRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen);
CK_RV C_GenerateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR RandomData, CK_ULONG ulRandomLen);
CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE hSession);
CK_RV C_CancelFunction(CK_SESSION_HANDLE hSession);
CK_RV C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved);

/* ------------------------------------------------------------------------------------------ */
/* Version 3.0: interfaces, message-based functions, their records, flags and function list     */
/* ------------------------------------------------------------------------------------------ */

/* The version of the 3.0 interface */
#define CRYPTOKI_3_0_VERSION_MAJOR 3
/* Minor 0 in the same hundredths scale as before. Callers that accept newer lists should compare
   the major number before they touch functions beyond the 2.40 ones. */
#define CRYPTOKI_3_0_VERSION_MINOR 0

/* C_SessionCancel flags and CK_MECHANISM_INFO.flags of the message-based functions */
#define CKF_MESSAGE_ENCRYPT 0x00000002UL
/* The message bits use low positions that CKF_ENCRYPT and its neighbours leave free, so one word
   can name both kinds of operation, for instance 0x02 | 0x100. CKF_HW keeps bit 0x01. */
#define CKF_MESSAGE_DECRYPT 0x00000004UL
#define CKF_MESSAGE_SIGN    0x00000008UL
#define CKF_MESSAGE_VERIFY  0x00000010UL
#define CKF_MULTI_MESSAGE   0x00000020UL
/* For C_SessionCancel, to end a search that is in progress. It describes no mechanism ability,
   though it shares the numbering of those flags. */
#define CKF_FIND_OBJECTS    0x00000040UL

/* C_EncryptMessageNext and C_DecryptMessageNext flags */
#define CKF_END_OF_MESSAGE 0x00000001UL

/* CK_INTERFACE.flags */
#define CKF_INTERFACE_FORK_SAFE 0x00000001UL

/* Return values */
#define CKR_TOKEN_RESOURCE_EXCEEDED 0x00000201UL
/* The cancellation itself did not succeed, so the operation may still be active. The session
   should then be closed and not reused for that kind of operation. */
#define CKR_OPERATION_CANCEL_FAILED 0x00000202UL

/* IV and nonce generators of the message parameters (CK_GENERATOR_FUNCTION) */
typedef CK_ULONG CK_GENERATOR_FUNCTION;
/* The caller supplies the complete vector. The other values have the token fill in the part that
   ulIvFixedBits leaves free, by counter, at random or by XOR with a counter. */
#define CKG_NO_GENERATE          0x00000000UL
#define CKG_GENERATE             0x00000001UL
#define CKG_GENERATE_COUNTER     0x00000002UL
#define CKG_GENERATE_RANDOM      0x00000003UL
#define CKG_GENERATE_COUNTER_XOR 0x00000004UL

/* The parameter of each message of CKM_AES_GCM: the IV (given, or generated into pIv) and the tag */
typedef struct CK_GCM_MESSAGE_PARAMS {
    CK_BYTE_PTR pIv;
    CK_ULONG ulIvLen;
    /* The number of leading bits that the caller sets and the token keeps. For a 12-byte vector
       with 32 fixed bits the token generates the other 64. */
    CK_ULONG ulIvFixedBits;
    CK_GENERATOR_FUNCTION ivGenerator;
    /* The tag has its own buffer and is not attached to the ciphertext as with CK_GCM_PARAMS:
       written when encrypting, read when decrypting. Both records take 48 bytes on 64-bit Linux,
       so the length does not tell them apart. */
    CK_BYTE_PTR pTag;
    CK_ULONG ulTagBits;
} CK_GCM_MESSAGE_PARAMS;
typedef CK_GCM_MESSAGE_PARAMS CK_PTR CK_GCM_MESSAGE_PARAMS_PTR;

/* One interface of a module: its name, its function list and its flags */
typedef struct CK_INTERFACE {
    /* A zero-terminated string, since no length goes with it. That differs from the blank-padded
       names in the information records. */
    CK_CHAR *pInterfaceName;
    /* Untyped, because the interface's name and version decide which list it is. Both lists here
       begin with a CK_VERSION, so a caller can read that first and then cast to the matching type. */
    CK_VOID_PTR pFunctionList;
    CK_FLAGS flags;
} CK_INTERFACE;
typedef CK_INTERFACE CK_PTR CK_INTERFACE_PTR;
typedef CK_INTERFACE_PTR CK_PTR CK_INTERFACE_PTR_PTR;

typedef struct CK_FUNCTION_LIST_3_0 CK_FUNCTION_LIST_3_0;
typedef CK_FUNCTION_LIST_3_0 CK_PTR CK_FUNCTION_LIST_3_0_PTR;
typedef CK_FUNCTION_LIST_3_0_PTR CK_PTR CK_FUNCTION_LIST_3_0_PTR_PTR;

/* Uses the same two-step counting as C_GetSlotList, but the entries are whole CK_INTERFACE records
   copied to the caller. The strings and lists they point to still belong to the module. */
typedef CK_RV (*CK_C_GetInterfaceList)(CK_INTERFACE_PTR pInterfacesList, CK_ULONG_PTR pulCount);
/* A null name asks for the module's default interface and a null version accepts whichever one it
   offers. The flags must be present in the interface that is returned. The result is a pointer to
   a record owned by the module. */
typedef CK_RV (*CK_C_GetInterface)(CK_UTF8CHAR_PTR pInterfaceName, CK_VERSION_PTR pVersion,
                                   CK_INTERFACE_PTR_PTR ppInterface, CK_FLAGS flags);
/* Extends C_Login by a user name. The PIN and the name have separate lengths, and neither needs a
   terminator. */
typedef CK_RV (*CK_C_LoginUser)(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin,
                                CK_ULONG ulPinLen, CK_UTF8CHAR_PTR pUsername, CK_ULONG ulUsernameLen);
typedef CK_RV (*CK_C_SessionCancel)(CK_SESSION_HANDLE hSession, CK_FLAGS flags);
/* Starts a series of messages under one key. The vector and other per-message values are not given
   here but in pParameter of the message calls, so the key is set up once. */
typedef CK_RV (*CK_C_MessageEncryptInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                         CK_OBJECT_HANDLE hKey);
/* Handles one complete message and leaves the series open for the next. The parameter can be
   written to, for instance with a generated vector or the tag, so it must not be in read-only
   memory. */
typedef CK_RV (*CK_C_EncryptMessage)(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter,
                                     CK_ULONG ulParameterLen, CK_BYTE_PTR pAssociatedData,
                                     CK_ULONG ulAssociatedDataLen, CK_BYTE_PTR pPlaintext,
                                     CK_ULONG ulPlaintextLen, CK_BYTE_PTR pCiphertext,
                                     CK_ULONG_PTR pulCiphertextLen);
typedef CK_RV (*CK_C_EncryptMessageBegin)(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter,
                                          CK_ULONG ulParameterLen, CK_BYTE_PTR pAssociatedData,
                                          CK_ULONG ulAssociatedDataLen);
/* The flags tell where a message ends: the last part carries CKF_END_OF_MESSAGE. Without it the
   message stays open, and the tag is not available yet. */
typedef CK_RV (*CK_C_EncryptMessageNext)(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter,
                                         CK_ULONG ulParameterLen, CK_BYTE_PTR pPlaintextPart,
                                         CK_ULONG ulPlaintextPartLen, CK_BYTE_PTR pCiphertextPart,
                                         CK_ULONG_PTR pulCiphertextPartLen, CK_FLAGS flags);
/* Ends the whole series, not a single message. Until then the session stays occupied by message
   encryption. */
typedef CK_RV (*CK_C_MessageEncryptFinal)(CK_SESSION_HANDLE hSession);
typedef CK_RV (*CK_C_MessageDecryptInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                         CK_OBJECT_HANDLE hKey);
typedef CK_RV (*CK_C_DecryptMessage)(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter,
                                     CK_ULONG ulParameterLen, CK_BYTE_PTR pAssociatedData,
                                     CK_ULONG ulAssociatedDataLen, CK_BYTE_PTR pCiphertext,
                                     CK_ULONG ulCiphertextLen, CK_BYTE_PTR pPlaintext,
                                     CK_ULONG_PTR pulPlaintextLen);
/* The associated data is given completely at the beginning. C_DecryptMessageNext has no argument
   for it, so it cannot be added later. */
typedef CK_RV (*CK_C_DecryptMessageBegin)(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter,
                                          CK_ULONG ulParameterLen, CK_BYTE_PTR pAssociatedData,
                                          CK_ULONG ulAssociatedDataLen);
typedef CK_RV (*CK_C_DecryptMessageNext)(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter,
                                         CK_ULONG ulParameterLen, CK_BYTE_PTR pCiphertextPart,
                                         CK_ULONG ulCiphertextPartLen, CK_BYTE_PTR pPlaintextPart,
                                         CK_ULONG_PTR pulPlaintextPartLen, CK_FLAGS flags);
typedef CK_RV (*CK_C_MessageDecryptFinal)(CK_SESSION_HANDLE hSession);
typedef CK_RV (*CK_C_MessageSignInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                      CK_OBJECT_HANDLE hKey);
typedef CK_RV (*CK_C_SignMessage)(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter, CK_ULONG ulParameterLen,
                                  CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                                  CK_ULONG_PTR pulSignatureLen);
typedef CK_RV (*CK_C_SignMessageBegin)(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter,
                                       CK_ULONG ulParameterLen);
/* Has no flags argument. A null pulSignatureLen says that more data follows, and a non-null one
   asks for the signature and ends the message. */
typedef CK_RV (*CK_C_SignMessageNext)(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter,
                                      CK_ULONG ulParameterLen, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                                      CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen);
typedef CK_RV (*CK_C_MessageSignFinal)(CK_SESSION_HANDLE hSession);
typedef CK_RV (*CK_C_MessageVerifyInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                        CK_OBJECT_HANDLE hKey);
typedef CK_RV (*CK_C_VerifyMessage)(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter,
                                    CK_ULONG ulParameterLen, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                                    CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen);
typedef CK_RV (*CK_C_VerifyMessageBegin)(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter,
                                         CK_ULONG ulParameterLen);
/* Here a null pSignature means that more parts follow. The signature is passed with the last part,
   and the return value of that call is the verdict. */
typedef CK_RV (*CK_C_VerifyMessageNext)(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter,
                                        CK_ULONG ulParameterLen, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                                        CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen);
typedef CK_RV (*CK_C_MessageVerifyFinal)(CK_SESSION_HANDLE hSession);

/* The 3.0 function list: the 2.40 entry points in their order, then the 3.0 ones */
struct CK_FUNCTION_LIST_3_0 {
    /* The first 68 functions repeat CK_FUNCTION_LIST in the same order, so a pointer to this list
       can also serve callers that know the older one. Changes to either shared part must be made
       in both records. */
    CK_VERSION version;
    CK_C_Initialize C_Initialize;
    CK_C_Finalize C_Finalize;
    CK_C_GetInfo C_GetInfo;
    CK_C_GetFunctionList C_GetFunctionList;
    CK_C_GetSlotList C_GetSlotList;
    CK_C_GetSlotInfo C_GetSlotInfo;
    CK_C_GetTokenInfo C_GetTokenInfo;
    CK_C_GetMechanismList C_GetMechanismList;
    CK_C_GetMechanismInfo C_GetMechanismInfo;
    CK_C_InitToken C_InitToken;
    CK_C_InitPIN C_InitPIN;
    CK_C_SetPIN C_SetPIN;
    CK_C_OpenSession C_OpenSession;
    CK_C_CloseSession C_CloseSession;
    CK_C_CloseAllSessions C_CloseAllSessions;
    CK_C_GetSessionInfo C_GetSessionInfo;
    CK_C_GetOperationState C_GetOperationState;
    CK_C_SetOperationState C_SetOperationState;
    CK_C_Login C_Login;
    CK_C_Logout C_Logout;
    CK_C_CreateObject C_CreateObject;
    CK_C_CopyObject C_CopyObject;
    CK_C_DestroyObject C_DestroyObject;
    CK_C_GetObjectSize C_GetObjectSize;
    CK_C_GetAttributeValue C_GetAttributeValue;
    CK_C_SetAttributeValue C_SetAttributeValue;
    CK_C_FindObjectsInit C_FindObjectsInit;
    CK_C_FindObjects C_FindObjects;
    CK_C_FindObjectsFinal C_FindObjectsFinal;
    CK_C_EncryptInit C_EncryptInit;
    CK_C_Encrypt C_Encrypt;
    CK_C_EncryptUpdate C_EncryptUpdate;
    CK_C_EncryptFinal C_EncryptFinal;
    CK_C_DecryptInit C_DecryptInit;
    CK_C_Decrypt C_Decrypt;
    CK_C_DecryptUpdate C_DecryptUpdate;
    CK_C_DecryptFinal C_DecryptFinal;
    CK_C_DigestInit C_DigestInit;
    CK_C_Digest C_Digest;
    CK_C_DigestUpdate C_DigestUpdate;
    CK_C_DigestKey C_DigestKey;
    CK_C_DigestFinal C_DigestFinal;
    CK_C_SignInit C_SignInit;
    CK_C_Sign C_Sign;
    CK_C_SignUpdate C_SignUpdate;
    CK_C_SignFinal C_SignFinal;
    CK_C_SignRecoverInit C_SignRecoverInit;
    CK_C_SignRecover C_SignRecover;
    CK_C_VerifyInit C_VerifyInit;
    CK_C_Verify C_Verify;
    CK_C_VerifyUpdate C_VerifyUpdate;
    CK_C_VerifyFinal C_VerifyFinal;
    CK_C_VerifyRecoverInit C_VerifyRecoverInit;
    CK_C_VerifyRecover C_VerifyRecover;
    CK_C_DigestEncryptUpdate C_DigestEncryptUpdate;
    CK_C_DecryptDigestUpdate C_DecryptDigestUpdate;
    CK_C_SignEncryptUpdate C_SignEncryptUpdate;
    CK_C_DecryptVerifyUpdate C_DecryptVerifyUpdate;
    CK_C_GenerateKey C_GenerateKey;
    CK_C_GenerateKeyPair C_GenerateKeyPair;
    CK_C_WrapKey C_WrapKey;
    CK_C_UnwrapKey C_UnwrapKey;
    CK_C_DeriveKey C_DeriveKey;
    CK_C_SeedRandom C_SeedRandom;
    CK_C_GenerateRandom C_GenerateRandom;
    CK_C_GetFunctionStatus C_GetFunctionStatus;
    CK_C_CancelFunction C_CancelFunction;
    CK_C_WaitForSlotEvent C_WaitForSlotEvent;
    /* The added functions begin where the older record ends, at offset 552 on 64-bit Linux (8 + 68
       * 8). Reading from here on is valid when version.major is at least 3; on a 2.40 list it
       would run past the end. */
    CK_C_GetInterfaceList C_GetInterfaceList;
    CK_C_GetInterface C_GetInterface;
    CK_C_LoginUser C_LoginUser;
    CK_C_SessionCancel C_SessionCancel;
    CK_C_MessageEncryptInit C_MessageEncryptInit;
    CK_C_EncryptMessage C_EncryptMessage;
    CK_C_EncryptMessageBegin C_EncryptMessageBegin;
    CK_C_EncryptMessageNext C_EncryptMessageNext;
    CK_C_MessageEncryptFinal C_MessageEncryptFinal;
    CK_C_MessageDecryptInit C_MessageDecryptInit;
    CK_C_DecryptMessage C_DecryptMessage;
    CK_C_DecryptMessageBegin C_DecryptMessageBegin;
    CK_C_DecryptMessageNext C_DecryptMessageNext;
    CK_C_MessageDecryptFinal C_MessageDecryptFinal;
    /* The four message families have the same rhythm of Init, single call, Begin, Next and Final.
       The order inside each is part of the binary layout too. */
    CK_C_MessageSignInit C_MessageSignInit;
    CK_C_SignMessage C_SignMessage;
    CK_C_SignMessageBegin C_SignMessageBegin;
    CK_C_SignMessageNext C_SignMessageNext;
    CK_C_MessageSignFinal C_MessageSignFinal;
    CK_C_MessageVerifyInit C_MessageVerifyInit;
    CK_C_VerifyMessage C_VerifyMessage;
    CK_C_VerifyMessageBegin C_VerifyMessageBegin;
    CK_C_VerifyMessageNext C_VerifyMessageNext;
    CK_C_MessageVerifyFinal C_MessageVerifyFinal;
};

/* Entry points of a 3.0 module */
CK_RV C_GetInterfaceList(CK_INTERFACE_PTR pInterfacesList, CK_ULONG_PTR pulCount);
/* Can be exported next to C_GetFunctionList, so a loader may look for this name first and fall
   back to the older function when it is missing. */
CK_RV C_GetInterface(CK_UTF8CHAR_PTR pInterfaceName, CK_VERSION_PTR pVersion,
                     CK_INTERFACE_PTR_PTR ppInterface, CK_FLAGS flags);
CK_RV C_LoginUser(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen,
                  CK_UTF8CHAR_PTR pUsername, CK_ULONG ulUsernameLen);
/* The flags choose which operations to end; others in the session continue. This gives a way out
   of an operation without having to complete it with a Final call. */
CK_RV C_SessionCancel(CK_SESSION_HANDLE hSession, CK_FLAGS flags);
CK_RV C_MessageEncryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey);
CK_RV C_EncryptMessage(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter, CK_ULONG ulParameterLen,
                       CK_BYTE_PTR pAssociatedData, CK_ULONG ulAssociatedDataLen, CK_BYTE_PTR pPlaintext,
                       CK_ULONG ulPlaintextLen, CK_BYTE_PTR pCiphertext, CK_ULONG_PTR pulCiphertextLen);
CK_RV C_EncryptMessageBegin(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter, CK_ULONG ulParameterLen,
                            CK_BYTE_PTR pAssociatedData, CK_ULONG ulAssociatedDataLen);
CK_RV C_EncryptMessageNext(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter, CK_ULONG ulParameterLen,
                           CK_BYTE_PTR pPlaintextPart, CK_ULONG ulPlaintextPartLen,
                           CK_BYTE_PTR pCiphertextPart, CK_ULONG_PTR pulCiphertextPartLen, CK_FLAGS flags);
CK_RV C_MessageEncryptFinal(CK_SESSION_HANDLE hSession);
CK_RV C_MessageDecryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey);
CK_RV C_DecryptMessage(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter, CK_ULONG ulParameterLen,
                       CK_BYTE_PTR pAssociatedData, CK_ULONG ulAssociatedDataLen, CK_BYTE_PTR pCiphertext,
                       CK_ULONG ulCiphertextLen, CK_BYTE_PTR pPlaintext, CK_ULONG_PTR pulPlaintextLen);
CK_RV C_DecryptMessageBegin(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter, CK_ULONG ulParameterLen,
                            CK_BYTE_PTR pAssociatedData, CK_ULONG ulAssociatedDataLen);
CK_RV C_DecryptMessageNext(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter, CK_ULONG ulParameterLen,
                           CK_BYTE_PTR pCiphertextPart, CK_ULONG ulCiphertextPartLen,
                           CK_BYTE_PTR pPlaintextPart, CK_ULONG_PTR pulPlaintextPartLen, CK_FLAGS flags);
CK_RV C_MessageDecryptFinal(CK_SESSION_HANDLE hSession);
CK_RV C_MessageSignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey);
CK_RV C_SignMessage(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter, CK_ULONG ulParameterLen,
                    CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                    CK_ULONG_PTR pulSignatureLen);
CK_RV C_SignMessageBegin(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter, CK_ULONG ulParameterLen);
CK_RV C_SignMessageNext(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter, CK_ULONG ulParameterLen,
                        CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                        CK_ULONG_PTR pulSignatureLen);
CK_RV C_MessageSignFinal(CK_SESSION_HANDLE hSession);
CK_RV C_MessageVerifyInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey);
CK_RV C_VerifyMessage(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter, CK_ULONG ulParameterLen,
                      CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen);
CK_RV C_VerifyMessageBegin(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter, CK_ULONG ulParameterLen);
CK_RV C_VerifyMessageNext(CK_SESSION_HANDLE hSession, CK_VOID_PTR pParameter, CK_ULONG ulParameterLen,
                          CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                          CK_ULONG ulSignatureLen);
CK_RV C_MessageVerifyFinal(CK_SESSION_HANDLE hSession);

/* ------------------------------------------------------------------------------------------ */
/* NSS vendor constants                                                                       */
/* ------------------------------------------------------------------------------------------ */

#define NSSCK_VENDOR_NSS 0x4E534350UL /* "NSCP" */

/* The vendor number is combined with the top bit: 0x80000000 | 0x4E534350 = 0xCE534350. The
   constants derived from it add small offsets, and the parentheses keep the | from being split by
   the + that follows. */
#define CKO_NSS                   (CKO_VENDOR_DEFINED | NSSCK_VENDOR_NSS)
#define CKO_NSS_CRL               (CKO_NSS + 1UL)
#define CKO_NSS_SMIME             (CKO_NSS + 2UL)
/* Describes how far a certificate is trusted, separately from the certificate object. The two are
   matched by issuer, serial number and hash, not by handle. */
#define CKO_NSS_TRUST             (CKO_NSS + 3UL)
#define CKO_NSS_BUILTIN_ROOT_LIST (CKO_NSS + 4UL)
#define CKO_NSS_NEWSLOT           (CKO_NSS + 5UL)
#define CKO_NSS_DELSLOT           (CKO_NSS + 6UL)

#define CKK_NSS       (CKK_VENDOR_DEFINED | NSSCK_VENDOR_NSS)
/* With the offset 1 this is 0xCE534351, the same number as CKO_NSS_CRL and CKA_NSS_URL. As with
   the standard constants, the kind of field decides the meaning. */
#define CKK_NSS_PKCS8 (CKK_NSS + 1UL)

#define CKC_NSS (CKC_VENDOR_DEFINED | NSSCK_VENDOR_NSS)

#define CKA_NSS                       (CKA_VENDOR_DEFINED | NSSCK_VENDOR_NSS)
#define CKA_NSS_URL                   (CKA_NSS + 1UL)
#define CKA_NSS_EMAIL                 (CKA_NSS + 2UL)
#define CKA_NSS_SMIME_INFO            (CKA_NSS + 3UL)
#define CKA_NSS_SMIME_TIMESTAMP       (CKA_NSS + 4UL)
#define CKA_NSS_PKCS8_SALT            (CKA_NSS + 5UL)
#define CKA_NSS_PASSWORD_CHECK        (CKA_NSS + 6UL)
#define CKA_NSS_EXPIRES               (CKA_NSS + 7UL)
#define CKA_NSS_KRL                   (CKA_NSS + 8UL)
/* The offsets jump from 8 to 20 here and are decimal, unlike most numbers above. 20 makes
   0xCE534364, not 0xCE534370. */
#define CKA_NSS_PQG_COUNTER           (CKA_NSS + 20UL)
#define CKA_NSS_PQG_SEED              (CKA_NSS + 21UL)
#define CKA_NSS_PQG_H                 (CKA_NSS + 22UL)
#define CKA_NSS_PQG_SEED_BITS         (CKA_NSS + 23UL)
#define CKA_NSS_MODULE_SPEC           (CKA_NSS + 24UL)
#define CKA_NSS_OVERRIDE_EXTENSIONS   (CKA_NSS + 25UL)
#define CKA_NSS_JPAKE_SIGNERID        (CKA_NSS + 26UL)
#define CKA_NSS_JPAKE_PEERID          (CKA_NSS + 27UL)
#define CKA_NSS_JPAKE_GX1             (CKA_NSS + 28UL)
#define CKA_NSS_JPAKE_GX2             (CKA_NSS + 29UL)
#define CKA_NSS_JPAKE_GX3             (CKA_NSS + 30UL)
#define CKA_NSS_JPAKE_GX4             (CKA_NSS + 31UL)
#define CKA_NSS_JPAKE_X2              (CKA_NSS + 32UL)
#define CKA_NSS_JPAKE_X2S             (CKA_NSS + 33UL)
#define CKA_NSS_MOZILLA_CA_POLICY     (CKA_NSS + 34UL)
/* The value can have two forms: a single CK_FALSE byte when there is no cut-off, or a time string.
   Check ulValueLen before reading it as text. The next attribute works the same way for mail
   certificates. */
#define CKA_NSS_SERVER_DISTRUST_AFTER (CKA_NSS + 35UL)
#define CKA_NSS_EMAIL_DISTRUST_AFTER  (CKA_NSS + 36UL)

/* Trust objects: one attribute per key usage or extended key usage */
#define CKA_TRUST                   (CKA_NSS + 0x2000UL)
/* The trust attributes start 0x2000 above CKA_NSS, at 0xCE536350, clear of the offsets 1 to 36
   used before. The first seven mirror the key usage bits of a certificate, and the following ones
   the extended key usages. */
#define CKA_TRUST_DIGITAL_SIGNATURE (CKA_TRUST + 1UL)
#define CKA_TRUST_NON_REPUDIATION   (CKA_TRUST + 2UL)
#define CKA_TRUST_KEY_ENCIPHERMENT  (CKA_TRUST + 3UL)
#define CKA_TRUST_DATA_ENCIPHERMENT (CKA_TRUST + 4UL)
#define CKA_TRUST_KEY_AGREEMENT     (CKA_TRUST + 5UL)
#define CKA_TRUST_KEY_CERT_SIGN     (CKA_TRUST + 6UL)
#define CKA_TRUST_CRL_SIGN          (CKA_TRUST + 7UL)
/* The value is one of the CKT_* numbers as a CK_ULONG, not a boolean. Testing it for non-zero
   would count CKT_NSS_NOT_TRUSTED as trusted. */
#define CKA_TRUST_SERVER_AUTH       (CKA_TRUST + 8UL)
#define CKA_TRUST_CLIENT_AUTH       (CKA_TRUST + 9UL)
#define CKA_TRUST_CODE_SIGNING      (CKA_TRUST + 10UL)
#define CKA_TRUST_EMAIL_PROTECTION  (CKA_TRUST + 11UL)
#define CKA_TRUST_IPSEC_END_SYSTEM  (CKA_TRUST + 12UL)
#define CKA_TRUST_IPSEC_TUNNEL      (CKA_TRUST + 13UL)
#define CKA_TRUST_IPSEC_USER        (CKA_TRUST + 14UL)
#define CKA_TRUST_TIME_STAMPING     (CKA_TRUST + 15UL)
/* Unlike its neighbours this one holds a CK_BBOOL in NSS trust objects, so it must not be read as
   a CKT_* number. */
#define CKA_TRUST_STEP_UP_APPROVED  (CKA_TRUST + 16UL)
/* The hashes sit 100 and 101 above CKA_TRUST, apart from the usages. They hold 20 bytes of SHA-1
   and 16 bytes of MD5 over the certificate and serve to identify it. */
#define CKA_CERT_SHA1_HASH          (CKA_TRUST + 100UL)
#define CKA_CERT_MD5_HASH           (CKA_TRUST + 101UL)

/* Trust values held by the CKA_TRUST_* attributes */
#define CKT_VENDOR_DEFINED        0x80000000UL
#define CKT_NSS                   (CKT_VENDOR_DEFINED | NSSCK_VENDOR_NSS)
/* Trusted for the purpose as such, as an end certificate, whereas CKT_NSS_TRUSTED_DELEGATOR below
   marks an authority whose issued certificates are to be accepted. */
#define CKT_NSS_TRUSTED           (CKT_NSS + 1UL)
#define CKT_NSS_TRUSTED_DELEGATOR (CKT_NSS + 2UL)
/* States no decision of its own: the certificate is accepted if its chain leads to a trusted
   authority. That differs from CKT_NSS_NOT_TRUSTED, which rejects it even with a good chain. */
#define CKT_NSS_MUST_VERIFY_TRUST (CKT_NSS + 3UL)
#define CKT_NSS_TRUST_UNKNOWN     (CKT_NSS + 5UL)
/* The numbering has gaps: 4 and 6 to 9 are not defined here. This value is 0xCE53435A, so code
   should compare with the names and not with a range. */
#define CKT_NSS_NOT_TRUSTED       (CKT_NSS + 10UL)
#define CKT_NSS_VALID_DELEGATOR   (CKT_NSS + 11UL)

/* ------------------------------------------------------------------------------------------ */
/* Trust assertions and stapled certificate extensions                                        */
/* ------------------------------------------------------------------------------------------ */

#define CKA_X_VENDOR (CKA_VENDOR_DEFINED | 0x51565400UL)
/* Classes and attributes use the same base, 0x80000000 | 0x51565400 = 0xD1565400. The low byte is
   zero, which leaves room for the offsets below; the largest, 200, still fits in it. */
#define CKO_X_VENDOR (CKO_VENDOR_DEFINED | 0x51565400UL)

/* Offset 100 makes 0xD1565464, which is also the value of CKA_X_DISTRUSTED. One is an object class
   and the other an attribute type, so they do not meet in the same field. */
#define CKO_X_TRUST_ASSERTION       (CKO_X_VENDOR + 100UL)
#define CKO_X_CERTIFICATE_EXTENSION (CKO_X_VENDOR + 200UL)

/* Holds one of the CKT_X_* numbers listed below as a CK_ULONG and so decides how the rest of an
   assertion object is to be read. */
#define CKA_X_ASSERTION_TYPE    (CKA_X_VENDOR + 1UL)
#define CKA_X_CERTIFICATE_VALUE (CKA_X_VENDOR + 2UL)
#define CKA_X_PURPOSE           (CKA_X_VENDOR + 3UL)
#define CKA_X_PEER              (CKA_X_VENDOR + 4UL)
/* The boolean attributes start at offset 100, away from the descriptive ones at 1 to 4. New
   attributes have to avoid both groups. */
#define CKA_X_DISTRUSTED        (CKA_X_VENDOR + 100UL)
#define CKA_X_CRITICAL          (CKA_X_VENDOR + 101UL)

/* Values of CKA_X_ASSERTION_TYPE */
#define CKT_X_DISTRUSTED_CERTIFICATE 1UL
/* These values are small numbers without the vendor bit, unlike the CKT_NSS_* ones. The two sets
   belong to different attributes and must not be compared with each other. */
#define CKT_X_PINNED_CERTIFICATE     2UL
#define CKT_X_ANCHORED_CERTIFICATE   3UL

/* ------------------------------------------------------------------------------------------ */
/* Mock token                                                                                 */
/* ------------------------------------------------------------------------------------------ */

/* Vendor mechanisms of the mock token */
#define CKM_MOCK_CAPITALIZE (CKM_VENDOR_DEFINED | 1UL)
/* The mock mechanisms set the top bit and add a running number, so this one is 0x80000002. They
   use | where the NSS constants use +; with the low bits of the base clear both give the same
   result. */
#define CKM_MOCK_PREFIX     (CKM_VENDOR_DEFINED | 2UL)
#define CKM_MOCK_GENERATE   (CKM_VENDOR_DEFINED | 3UL)
#define CKM_MOCK_WRAP       (CKM_VENDOR_DEFINED | 4UL)
#define CKM_MOCK_DERIVE     (CKM_VENDOR_DEFINED | 5UL)
/* The highest mock number so far. A further mechanism would take 7, and lists or switches that
   cover these mechanisms would need an entry for it. */
#define CKM_MOCK_COUNT      (CKM_VENDOR_DEFINED | 6UL)

/* Attribute type that ends an attribute array */
#define CKA_INVALID ((CK_ULONG)-1)

#ifdef __cplusplus
}
#endif

#endif /* VANTOR_MOCK_PKCS11_H */
