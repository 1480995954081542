// SPDX-License-Identifier: MIT
// The preloaded token objects as the tests expect them: handles 2 to 6, every attribute in order and
// byte for byte, and whether an object stays hidden until login.
#ifndef VANTOR_TEST_CATALOGUE_H
#define VANTOR_TEST_CATALOGUE_H

#include "fixture.h"
#include "vantor-mock/pkcs11.h"

#include <string>
#include <vector>

// The bytes of a CK_ULONG value, as an attribute holds it.
inline std::string ulong_bytes(CK_ULONG value) {
    return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}

inline const std::string TRUE_BYTE(1, '\x01');
inline const std::string FALSE_BYTE(1, '\x00');

// One expected attribute: its type and its value bytes.
struct Expected {
    CK_ATTRIBUTE_TYPE type;
    std::string value;
};

struct CatalogueObject {
    const char *name;
    CK_OBJECT_HANDLE handle;
    bool is_private;
    std::vector<Expected> attributes;
    CK_ULONG value_bytes; // the attribute values' lengths added up
};
using vantor_test::PrintTo;

inline const CatalogueObject CATALOGUE[] = {
    {"DataObject",
     DATA_OBJECT,
     false,
     {{CKA_CLASS, ulong_bytes(CKO_DATA)}, {CKA_LABEL, TEST_TOKEN_LABEL}},
     18},
    {"PrivateCapitalizeKey",
     PRIVATE_CAPITALIZE,
     true,
     {{CKA_CLASS, ulong_bytes(CKO_PRIVATE_KEY)},
      {CKA_LABEL, "Private Capitalize Key"},
      {CKA_ALLOWED_MECHANISMS, ulong_bytes(0x80000001)},
      {CKA_DECRYPT, TRUE_BYTE},
      {CKA_PRIVATE, TRUE_BYTE},
      {CKA_WRAP, TRUE_BYTE},
      {CKA_UNWRAP, TRUE_BYTE},
      {CKA_DERIVE, TRUE_BYTE},
      {CKA_VALUE, "plank"}},
     48},
    {"PublicCapitalizeKey",
     PUBLIC_CAPITALIZE,
     false,
     {{CKA_CLASS, ulong_bytes(CKO_PUBLIC_KEY)},
      {CKA_LABEL, "Public Capitalize Key"},
      {CKA_ALLOWED_MECHANISMS, ulong_bytes(0x80000001)},
      {CKA_ENCRYPT, TRUE_BYTE},
      {CKA_PRIVATE, FALSE_BYTE},
      {CKA_VALUE, "plank"}},
     44},
    {"PrivatePrefixKey",
     PRIVATE_PREFIX,
     true,
     {{CKA_CLASS, ulong_bytes(CKO_PRIVATE_KEY)},
      {CKA_LABEL, "Private prefix key"},
      {CKA_ALLOWED_MECHANISMS, ulong_bytes(0x80000002)},
      {CKA_SIGN, TRUE_BYTE},
      {CKA_PRIVATE, TRUE_BYTE},
      {CKA_ALWAYS_AUTHENTICATE, TRUE_BYTE},
      {CKA_VALUE, "plank"}},
     42},
    {"PublicPrefixKey",
     PUBLIC_PREFIX,
     false,
     {{CKA_CLASS, ulong_bytes(CKO_PUBLIC_KEY)},
      {CKA_LABEL, "Public prefix key"},
      {CKA_ALLOWED_MECHANISMS, ulong_bytes(0x80000002)},
      {CKA_VERIFY, TRUE_BYTE},
      {CKA_PRIVATE, FALSE_BYTE},
      {CKA_ALWAYS_AUTHENTICATE, TRUE_BYTE},
      {CKA_VALUE, "plank"}},
     41},
};

#endif
