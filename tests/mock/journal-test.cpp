// SPDX-License-Identifier: MIT
// The call journal through the function table, linked and loaded: each row is a call sequence made
// with VANTOR_MOCK_JOURNAL (and sometimes VANTOR_MOCK_FAULTS) set, and the journal lines it must
// produce, compared as parsed JSON. Together the rows call every entry point.
#include "fixture.h"
#include "journal-file.h"

#include <sys/mman.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// One row of the test below. The function makes the calls and the lines say what the journal must
// hold afterwards, one JSON object for each line in the file's order. The line for
// C_GetFunctionList is not listed, because the test checks it itself for every row. The running
// number, the process id and the thread are not in the text either; they are passed to expect_line
// separately.
struct JournalCase {
    const char *name;
    const char *faults; // the fault plan for the row, or null
    // Returns nothing and mostly ignores return codes, since each code appears as "rv" in the
    // journal and is compared there.
    std::function<void(CK_FUNCTION_LIST *)> calls;
    // The number of lines must match exactly. An event, such as a removal by the plan, takes a
    // line of its own besides that of the call which caused it.
    std::vector<std::string> lines;
};

using vantor_test::PrintTo;

// The PIN and the key value that must never reach the file, in either spelling.
const std::string SECRET_VALUE = "vantor-secret-key-value";

// The expected text with the lengths of the PINs the build set in place of @PIN@ and @NEW_PIN@.
std::string expand(std::string text) {
    // The marks stand where a JSON number belongs, without quotes: with a PIN of six characters,
    // "pin_len":@PIN@ becomes "pin_len":6. Until then such a line is not valid JSON. The order of
    // the two marks does not matter, because @NEW_PIN@ has an underscore before PIN@ and so does
    // not contain @PIN@.
    for (auto [mark, value] : {std::pair<std::string, size_t>{"@PIN@", INITIAL_PIN.size()},
                               std::pair<std::string, size_t>{"@NEW_PIN@", strlen(MOCK_NEW_PIN)}}) {
        // Searches from the start again after each replacement and ends when no mark is left. It
        // does end, since the digits put in cannot form a new mark.
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), std::to_string(value));
    }
    return text;
}

// Spells bytes the way the journal does, as two lower-case digits each with nothing between:
// "cert" gives 63657274. The check for secrets uses it to look for the second spelling.
std::string hex(const std::string &bytes) {
    std::string out;
    // Two digits and the closing NUL that snprintf writes.
    char digits[3];
    // The loop variable is unsigned so that a byte above 7f stays a small positive number. As a
    // signed char it would be widened to a negative int and print as ffffff and more.
    for (unsigned char c : bytes) {
        snprintf(digits, sizeof digits, "%02x", c);
        out += digits;
    }
    return out;
}

// The code is not checked here, because a failure would show up as a wrong line in the journal.
// The flags 4 and 2 add up to the "flags":6 of the expected lines, and the first session of a
// process gets handle 101.
CK_SESSION_HANDLE open_rw(CK_FUNCTION_LIST *m) {
    CK_SESSION_HANDLE s = 0;
    m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &s);
    return s;
}

// Asks for everything that needs no session. The answers include a length query, a list that is
// too short, an empty slot, a null pointer and a mechanism the token does not offer, so that the
// journal's form for each is seen once.
void slots(CK_FUNCTION_LIST *m) {
    m->C_Initialize(nullptr);
    CK_INFO info;
    m->C_GetInfo(&info);
    CK_ULONG count = 0;
    // A null list makes this a length query. The journal then notes "slot_list":null and leaves
    // out the count going in, which has no meaning here.
    m->C_GetSlotList(CK_TRUE, nullptr, &count);
    CK_SLOT_ID list[2] = {};
    // Room for one of two slots. The line has the code CKR_BUFFER_TOO_SMALL and a count of 1
    // coming out, but no slot list, as none was filled.
    count = 1;
    m->C_GetSlotList(CK_FALSE, list, &count);
    // Now the list fits and the line holds both ids, 52 and 134.
    count = 2;
    m->C_GetSlotList(CK_FALSE, list, &count);
    // Of the slot's details the journal keeps only the flags. The 3 is 1 for a token that is
    // present plus 2 for a removable device.
    CK_SLOT_INFO slot;
    m->C_GetSlotInfo(TOKEN_SLOT, &slot);
    CK_TOKEN_INFO token;
    // The answer here is an error, and its line has no "out" at all. That differs from a call that
    // succeeded and had nothing to give back, which has an empty one.
    m->C_GetTokenInfo(EMPTY_SLOT, &token);
    // A null output pointer is written down as "info":null, so the reason for CKR_ARGUMENTS_BAD
    // can be read from the line.
    m->C_GetTokenInfo(TOKEN_SLOT, nullptr);
    CK_MECHANISM_TYPE mechanisms[4];
    // Four is the room offered; the token has two mechanisms, which the journal writes by name.
    count = 4;
    m->C_GetMechanismList(TOKEN_SLOT, mechanisms, &count);
    CK_MECHANISM_INFO mechanism;
    // The flags 10240 in the expected line are 2048 for signing plus 8192 for verifying.
    m->C_GetMechanismInfo(TOKEN_SLOT, CKM_MOCK_PREFIX, &mechanism);
    // A standard mechanism that this token lacks. The journal still knows it by name, although the
    // call fails.
    m->C_GetMechanismInfo(TOKEN_SLOT, CKM_RSA_PKCS, &mechanism);
    CK_SLOT_ID slot_id = 0;
    // Without CKF_DONT_BLOCK the call would not be one that is expected to find no event. The flag
    // has the value 1, which is the "flags":1 in the line.
    m->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot_id, nullptr);
    m->C_Finalize(nullptr);
}

// Follows a session from opening to closing, with a login in the middle. The state is read before
// and after the login, so the two lines for C_GetSessionInfo differ in nothing but the state.
void sessions(CK_FUNCTION_LIST *m) {
    // All callbacks are null, which the journal sums up as "callbacks":false beside the flags
    // value 2.
    CK_C_INITIALIZE_ARGS args = {};
    args.flags = CKF_OS_LOCKING_OK;
    m->C_Initialize(&args);
    CK_SESSION_HANDLE s = open_rw(m);
    CK_SESSION_HANDLE none = 0;
    // The empty slot refuses the session. As the call failed, its line shows no handle.
    m->C_OpenSession(EMPTY_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &none);
    CK_SESSION_INFO info;
    m->C_GetSessionInfo(s, &info);
    login(m, s);
    // The second login is meant to fail with CKR_USER_ALREADY_LOGGED_IN. The line still gives the
    // length of the PIN, and nothing more of it.
    login(m, s);
    m->C_GetSessionInfo(s, &info);
    // This call and the next are leftovers of parallel sessions, and PKCS#11 has them answer
    // CKR_FUNCTION_NOT_PARALLEL. They are here so that every entry point gets called.
    m->C_GetFunctionStatus(s);
    m->C_CancelFunction(s);
    m->C_Logout(s);
    m->C_CloseSession(s);
    // The only session is closed already. The call is answered with CKR_OK even so.
    m->C_CloseAllSessions(TOKEN_SLOT);
    // No session has this number. The arguments are journaled before the answer is known, so the
    // PIN's length and the user type are in the line as usual.
    login(m, 999);
    m->C_Finalize(nullptr);
}

// Goes through the calls that manage PINs. The order matters: C_InitToken is made before any
// session is open, C_InitPIN needs the login as CKU_SO, and the C_SetPIN after it depends on the
// PIN having just changed.
void administration(CK_FUNCTION_LIST *m) {
    m->C_Initialize(nullptr);
    // A token label is exactly 32 bytes, padded with blanks and without a closing NUL. In the
    // journal it becomes 64 hex digits: 7 bytes of text and then 25 times 20.
    CK_UTF8CHAR label[32];
    memset(label, ' ', sizeof label);
    memcpy(label, "JOURNAL", 7);
    // Refused with CKR_PIN_INVALID, so the token stays as it was and the login with the same PIN
    // two lines on still works. The label is in the line although the call failed.
    m->C_InitToken(TOKEN_SLOT, INITIAL_PIN.data(), INITIAL_PIN.size(), label);
    CK_SESSION_HANDLE s = open_rw(m);
    login(m, s, CKU_SO);
    // The functions take a pointer to non-const characters; the cast only satisfies that type.
    auto *new_pin = reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(MOCK_NEW_PIN));
    m->C_InitPIN(s, new_pin, strlen(MOCK_NEW_PIN));
    // Gives the initial PIN as the old one. The login above still accepted it, but C_InitPIN has
    // put another in its place, so the answer is CKR_PIN_INCORRECT. Both lengths are journaled
    // under their own names.
    m->C_SetPIN(s, INITIAL_PIN.data(), INITIAL_PIN.size(), new_pin, strlen(MOCK_NEW_PIN));
    // A null PIN appears as "pin":null beside a length of 0, which tells it from a PIN that was
    // given and is held back. The login as CKU_SO still stands, so that is what the code reports.
    m->C_Login(s, CKU_USER, nullptr, 0);
    m->C_Finalize(nullptr);
}

// Takes an object through its life: create, read in three ways, copy, change, find and destroy.
// The handles carry on from the session's 101, so the object is 102 and its copy 103.
void objects(CK_FUNCTION_LIST *m) {
    m->C_Initialize(nullptr);
    CK_SESSION_HANDLE s = open_rw(m);
    CK_OBJECT_CLASS data = CKO_DATA;
    // Makes it a session object. In the journal the value is the single byte 00.
    CK_BBOOL no = CK_FALSE;
    // The lengths 8, 7 and 1 in the line are those of the class, the text and the flag. The class
    // is written by name and the other two in hex.
    CK_ATTRIBUTE create[] = {
        {CKA_CLASS, &data, sizeof data}, text_attr(CKA_LABEL, "journal"), {CKA_TOKEN, &no, sizeof no}};
    CK_OBJECT_HANDLE object = 0;
    m->C_CreateObject(s, create, 3, &object);
    // A null value pointer asks for the length. Going in, the line shows "value":null and no
    // length; coming out, it has the 7 that the call filled in.
    CK_ATTRIBUTE query = {CKA_LABEL, nullptr, 0};
    m->C_GetAttributeValue(s, object, &query, 1);
    // Three bytes are too few for a label of seven. The call sets the length to the value with all
    // bits set, which the journal shows as -1.
    char small[3];
    CK_ATTRIBUTE too_small = {CKA_LABEL, small, sizeof small};
    m->C_GetAttributeValue(s, object, &too_small, 1);
    char room[16];
    // Both buffers are only filled by this call, so going in the journal gives their sizes and no
    // values. Coming out, the label's length has gone from 16 to the 7 bytes really written.
    CK_ATTRIBUTE read[] = {{CKA_CLASS, &data, sizeof data}, {CKA_LABEL, room, sizeof room}};
    m->C_GetAttributeValue(s, object, read, 2);
    CK_ULONG size = 0;
    m->C_GetObjectSize(s, object, &size);
    CK_ATTRIBUTE copy[] = {text_attr(CKA_LABEL, "copy")};
    // The copy keeps the class and takes the new label from the template. It gets a handle of its
    // own and leaves the first object as it was.
    CK_OBJECT_HANDLE copied = 0;
    m->C_CopyObject(s, object, copy, 1, &copied);
    CK_ATTRIBUTE rename[] = {text_attr(CKA_LABEL, "renamed")};
    m->C_SetAttributeValue(s, copied, rename, 1);
    // The template that renamed the copy now serves as the search. It can match only object 103,
    // as 102 still has the label "journal".
    m->C_FindObjectsInit(s, rename, 1);
    // Room for four, of which the journal lists only the one handle that the count covers.
    CK_OBJECT_HANDLE found[4];
    CK_ULONG count = 0;
    m->C_FindObjects(s, found, 4, &count);
    m->C_FindObjectsFinal(s);
    m->C_DestroyObject(s, object);
    // Destroying the object a second time shows how a dead handle is answered:
    // CKR_OBJECT_HANDLE_INVALID.
    m->C_DestroyObject(s, object);
    m->C_Finalize(nullptr);
}

// Lets a key value pass through creation, reading, wrapping and unwrapping, and expects to find no
// more than its length each time. A certificate at the end shows the other side, a value that is
// written out. The test searches the file for the key value itself as well.
void secrets(CK_FUNCTION_LIST *m) {
    m->C_Initialize(nullptr);
    CK_SESSION_HANDLE s = open_rw(m);
    login(m, s);
    CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
    // The class says secret key, so CKA_VALUE is journaled with its length of 23 and without a
    // value. The class in the same template is written as usual.
    CK_ATTRIBUTE key[] = {{CKA_CLASS, &secret, sizeof secret},
                          {CKA_VALUE, const_cast<char *>(SECRET_VALUE.data()), SECRET_VALUE.size()}};
    CK_OBJECT_HANDLE handle = 0;
    m->C_CreateObject(s, key, 2, &handle);
    char value[64];
    // Reads the value back. The line has 64, the room offered, going in and 23 coming out, and
    // says nothing of the bytes.
    CK_ATTRIBUTE read = {CKA_VALUE, value, sizeof value};
    m->C_GetAttributeValue(s, handle, &read, 1);
    // The parameter of a mechanism is written out in hex, here 77726170 for the four letters.
    CK_BYTE wrap_parameter[] = {'w', 'r', 'a', 'p'};
    CK_MECHANISM wrap = {CKM_MOCK_WRAP, wrap_parameter, sizeof wrap_parameter};
    CK_BYTE wrapped[64];
    CK_ULONG wrapped_len = sizeof wrapped;
    // Wraps object 102 with key 4. Wrapped bytes are left out of the journal and only the length
    // appears, 64 going in and 23 coming out.
    m->C_WrapKey(s, &wrap, 4, handle, wrapped, &wrapped_len);
    CK_ATTRIBUTE label[] = {text_attr(CKA_LABEL, "unwrapped")};
    CK_OBJECT_HANDLE unwrapped = 0;
    // The length left by C_WrapKey is passed on, hence the 23 in this line. The label is no secret
    // and is given in full, and the new key gets handle 103.
    m->C_UnwrapKey(s, &wrap, 4, wrapped, wrapped_len, label, 1, &unwrapped);
    CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
    // The same attribute type as the key's value above, but with a certificate's class. The
    // journal writes its four bytes as 63657274.
    CK_ATTRIBUTE cert[] = {{CKA_CLASS, &certificate, sizeof certificate}, text_attr(CKA_VALUE, "cert")};
    // The handle is overwritten with 104; the key it held is not needed any more.
    m->C_CreateObject(s, cert, 2, &handle);
    m->C_Finalize(nullptr);
}

// Runs encryption, decryption and digest, each once in a single call and once in parts. The input
// is written in hex, while of each output only the length is kept.
void crypto(CK_FUNCTION_LIST *m) {
    m->C_Initialize(nullptr);
    CK_SESSION_HANDLE s = open_rw(m);
    login(m, s);
    CK_MECHANISM capitalize = {CKM_MOCK_CAPITALIZE, nullptr, 0};
    CK_BYTE data[] = {'h', 'e', 'l', 'l', 'o'};
    CK_BYTE out[16];
    CK_ULONG len = 0;
    m->C_EncryptInit(s, &capitalize, 4);
    // With a null output this asks for the length. It does not end the operation, so the calls
    // below can go on without a new C_EncryptInit.
    m->C_Encrypt(s, data, sizeof data, nullptr, &len);
    // Two bytes are too few for five. The line shows 2 going in and the needed 5 coming out, and
    // once more the operation stays open.
    len = 2;
    m->C_Encrypt(s, data, sizeof data, out, &len);
    len = sizeof out;
    // This call succeeds and with that ends the operation, which is why another C_EncryptInit has
    // to follow.
    m->C_Encrypt(s, data, sizeof data, out, &len);
    m->C_EncryptInit(s, &capitalize, 4);
    // The length is both the room offered and the result, so it is set back before each call. Left
    // alone, it would offer the next call only the 5 bytes of the last answer.
    len = sizeof out;
    m->C_EncryptUpdate(s, data, sizeof data, out, &len);
    len = sizeof out;
    // C_EncryptUpdate has already given out all five bytes, so the last part has a length of 0.
    m->C_EncryptFinal(s, out, &len);
    // Decryption uses key 3 where encryption used key 4.
    m->C_DecryptInit(s, &capitalize, 3);
    len = sizeof out;
    m->C_Decrypt(s, data, sizeof data, out, &len);
    m->C_DecryptInit(s, &capitalize, 3);
    len = sizeof out;
    m->C_DecryptUpdate(s, data, sizeof data, out, &len);
    len = sizeof out;
    m->C_DecryptFinal(s, out, &len);
    // The digest of this mechanism is a single byte, so "digest_len" goes from 16 to 1 in both
    // ways of calling it.
    CK_MECHANISM count = {CKM_MOCK_COUNT, nullptr, 0};
    m->C_DigestInit(s, &count);
    len = sizeof out;
    m->C_Digest(s, data, sizeof data, out, &len);
    m->C_DigestInit(s, &count);
    m->C_DigestUpdate(s, data, sizeof data);
    // Feeds a key into the digest that is under way. The journal names the key by its handle and
    // has nothing of its value.
    m->C_DigestKey(s, 4);
    len = sizeof out;
    m->C_DigestFinal(s, out, &len);
    m->C_Finalize(nullptr);
}

// Signs with key 5 and checks with key 6 in three ways: in one call, in parts, and with recovery
// of the data. The journal writes out a signature only where it is an input, so the lines of the
// verifying calls are where its bytes can be seen.
void signatures(CK_FUNCTION_LIST *m) {
    m->C_Initialize(nullptr);
    CK_SESSION_HANDLE s = open_rw(m);
    login(m, s);
    // These two bytes are 703a in hex, both as the mechanism's parameter and at the start of each
    // signature.
    CK_BYTE parameter[] = {'p', ':'};
    CK_MECHANISM prefix = {CKM_MOCK_PREFIX, parameter, sizeof parameter};
    CK_BYTE data[] = {'a', 'b'};
    CK_BYTE signature[128];
    CK_ULONG len = sizeof signature;
    m->C_SignInit(s, &prefix, 5);
    // Each of the three signing operations with key 5 is followed by a login of this kind before
    // any data goes in. Verifying with key 6 does without.
    login(m, s, CKU_CONTEXT_SPECIFIC);
    m->C_Sign(s, data, sizeof data, signature, &len);
    m->C_VerifyInit(s, &prefix, 6);
    // C_Sign has set the length to 8, and that is the length passed here.
    m->C_Verify(s, data, sizeof data, signature, len);
    m->C_SignInit(s, &prefix, 5);
    login(m, s, CKU_CONTEXT_SPECIFIC);
    m->C_SignUpdate(s, data, sizeof data);
    // Back to the full 128, since the variable still holds the 8 of the first signature.
    len = sizeof signature;
    m->C_SignFinal(s, signature, &len);
    m->C_VerifyInit(s, &prefix, 6);
    m->C_VerifyUpdate(s, data, sizeof data);
    // The parts make up the same data, so the signature in this line is the same as in the one for
    // C_Verify.
    m->C_VerifyFinal(s, signature, len);
    m->C_SignRecoverInit(s, &prefix, 5);
    login(m, s, CKU_CONTEXT_SPECIFIC);
    len = sizeof signature;
    // This signature has 9 bytes and ends in 6162, which is the data itself. That is what allows
    // the data to be got back from it.
    m->C_SignRecover(s, data, sizeof data, signature, &len);
    m->C_VerifyRecoverInit(s, &prefix, 6);
    CK_BYTE recovered[16];
    CK_ULONG recovered_len = sizeof recovered;
    // Gives back the two bytes that were signed. The journal notes the length of 2 for them and
    // not their content.
    m->C_VerifyRecover(s, signature, len, recovered, &recovered_len);
    m->C_Finalize(nullptr);
}

// Covers what the other rows leave out: making and deriving keys, the calls that do two things at
// once, the operation state and the random numbers. The later calls rely on the operations started
// earlier, so their order has to stay.
void keys_state_random(CK_FUNCTION_LIST *m) {
    m->C_Initialize(nullptr);
    CK_SESSION_HANDLE s = open_rw(m);
    login(m, s);
    // A string literal brings its closing NUL along, so the parameter has 9 bytes and its hex ends
    // in 00. The derive parameter below is a plain list of letters and has 6.
    CK_BYTE generate_parameter[] = "generate";
    CK_MECHANISM generate = {CKM_MOCK_GENERATE, generate_parameter, sizeof generate_parameter};
    CK_ATTRIBUTE label[] = {text_attr(CKA_LABEL, "k")};
    CK_OBJECT_HANDLE key = 0, public_key = 0, private_key = 0;
    m->C_GenerateKey(s, &generate, label, 1, &key);
    // The public key gets its handle before the private one: 103 and 104, after the 102 of the
    // single key.
    m->C_GenerateKeyPair(s, &generate, label, 1, label, 1, &public_key, &private_key);
    CK_BYTE derive_parameter[] = {'d', 'e', 'r', 'i', 'v', 'e'};
    CK_MECHANISM derive = {CKM_MOCK_DERIVE, derive_parameter, sizeof derive_parameter};
    // Derives from key 4 and overwrites the handle of the generated key with 105.
    m->C_DeriveKey(s, &derive, 4, label, 1, &key);
    CK_MECHANISM capitalize = {CKM_MOCK_CAPITALIZE, nullptr, 0};
    CK_MECHANISM count = {CKM_MOCK_COUNT, nullptr, 0};
    CK_BYTE data[] = {'x', 'y', 'z'};
    CK_BYTE out[16];
    CK_ULONG len = sizeof out;
    // C_DigestEncryptUpdate serves two operations together, so both an encryption and a digest
    // have to be started first.
    m->C_EncryptInit(s, &capitalize, 4);
    m->C_DigestInit(s, &count);
    m->C_DigestEncryptUpdate(s, data, sizeof data, out, &len);
    len = sizeof out;
    // The digest begun above is still open and serves this pair as well; only the decryption is
    // new.
    m->C_DecryptInit(s, &capitalize, 3);
    m->C_DecryptDigestUpdate(s, data, sizeof data, out, &len);
    // A length query. The line has "operation_state":null going in and a length of 8 coming out.
    CK_ULONG state_len = 0;
    m->C_GetOperationState(s, nullptr, &state_len);
    CK_BYTE state[256];
    // Offers 256 bytes, of which 8 are used. The journal gives both numbers but not the saved
    // bytes.
    state_len = sizeof state;
    m->C_GetOperationState(s, state, &state_len);
    // The saved state holds addresses of this run; a made-up one keeps the line the same in every run.
    CK_BYTE made_up[] = {0, 1, 2, 3};
    // Refused with CKR_ARGUMENTS_BAD. As an input the state is written out, here as 00010203.
    m->C_SetOperationState(s, made_up, sizeof made_up, 0, 0);
    // No signature was started, so this fails with CKR_OPERATION_NOT_INITIALIZED. The length is
    // not set back here: the 3 left by C_DecryptDigestUpdate is what both this line and the next
    // show going in.
    m->C_SignEncryptUpdate(s, data, sizeof data, out, &len);
    m->C_DecryptVerifyUpdate(s, data, sizeof data, out, &len);
    CK_BYTE seed[] = {1, 2, 3};
    // The seed is an input and appears in full. The random bytes of the next call are an output,
    // and only their number is journaled.
    m->C_SeedRandom(s, seed, sizeof seed);
    m->C_GenerateRandom(s, out, 4);
    m->C_Finalize(nullptr);
}

// Meets each rule of the row's plan in turn. The journal names a rule by its place in the plan,
// and the empty one between the two semicolons counts: C_Login is rule 3, C_FindObjects 5 and
// C_GetSlotList 6.
void faulted(CK_FUNCTION_LIST *m) {
    m->C_Initialize(nullptr);
    CK_INFO info;
    // Call number 1 is not the one the plan names and is journaled as usual. The second really
    // runs, and its line has the code it gave as "call_rv" beside the one the plan put in its
    // place.
    m->C_GetInfo(&info);
    m->C_GetInfo(&info);
    CK_SESSION_HANDLE s = 0;
    // The rule for this call only delays it. The answer stays its own and the line has no "fault".
    m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &s);
    // The plan answers in place of the call. With no run there is no "call_rv", unlike the second
    // C_GetInfo.
    login(m, s);
    // Answered by the plan without running: the count it would have written is never read.
    CK_OBJECT_HANDLE found[4];
    CK_ULONG count = 1000000;
    m->C_FindObjects(s, found, 4, &count);
    // The null count decides the answer, but the removal takes place all the same and gets a line
    // after the call's. Its "call_seq" is 8: the fetch of the table is 1, C_Initialize 2, the two
    // C_GetInfo 3 and 4, then the session, the login, the search and this call.
    m->C_GetSlotList(CK_FALSE, nullptr, nullptr);
    m->C_Finalize(nullptr);
}

// Buffers the calls only fill lie in a page that cannot be read: the journal must not look into them
// going in, and the calls answer before they write.
void unread_buffers(CK_FUNCTION_LIST *m) {
    m->C_Initialize(nullptr);
    CK_SESSION_HANDLE s = open_rw(m);
    // With PROT_NONE any access to the page, reading or writing, stops the process. A journal that
    // looked into a buffer too early would therefore fail the row at once.
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, page);
    auto *bytes = static_cast<CK_BYTE *>(page);
    // Both pointers lead into the page. The sizes beside them are in ordinary memory, so the
    // journal can still write the 8 and the 16.
    CK_ATTRIBUTE read[] = {{CKA_CLASS, bytes, sizeof(CK_OBJECT_CLASS)}, {CKA_LABEL, bytes + 64, 16}};
    // Object 999 does not exist, so the call fails before it fills anything. The two calls below
    // fail in the same way through a session of that number.
    m->C_GetAttributeValue(s, 999, read, 2);
    CK_ULONG count = 0;
    m->C_FindObjects(999, reinterpret_cast<CK_OBJECT_HANDLE *>(page), 4, &count);
    CK_BYTE data[] = {'a'};
    // The length is readable although the buffer is not, and it appears in the line as
    // "data_len":16.
    CK_ULONG len = 16;
    m->C_Decrypt(999, data, sizeof data, bytes, &len);
    munmap(page, 4096);
    m->C_Finalize(nullptr);
}

// Builds the table anew on each call, once for the parameterised test and once for the check of
// coverage. The numbers in a row hang together: handles count up from 101, so a call put into the
// middle that makes a session or an object changes all later ones. Raw strings spare the quotes of
// the JSON any escaping.
std::vector<JournalCase> cases() {
    return {
        {"SlotsAndToken",
         nullptr,
         slots,
         {
             R"({"args":{"init_args":null},"fn":"C_Initialize","out":{},"rv":"CKR_OK"})",
             R"({"args":{},"fn":"C_GetInfo","out":{"info":{"flags":0}},"rv":"CKR_OK"})",
             R"({"args":{"slot_list":null,"token_present":true},"fn":"C_GetSlotList","out":{"count":1},"rv":"CKR_OK"})",
             R"({"args":{"count":1,"token_present":false},"fn":"C_GetSlotList","out":{"count":1},"rv":"CKR_BUFFER_TOO_SMALL"})",
             R"({"args":{"count":2,"token_present":false},"fn":"C_GetSlotList","out":{"count":2,"slot_list":[52,134]},"rv":"CKR_OK"})",
             R"({"args":{"slot_id":52},"fn":"C_GetSlotInfo","out":{"info":{"flags":3}},"rv":"CKR_OK"})",
             R"({"args":{"slot_id":134},"fn":"C_GetTokenInfo","rv":"CKR_TOKEN_NOT_PRESENT"})",
             R"({"args":{"info":null,"slot_id":52},"fn":"C_GetTokenInfo","rv":"CKR_ARGUMENTS_BAD"})",
             R"({"args":{"count":4,"slot_id":52},"fn":"C_GetMechanismList","out":{"count":2,"mechanism_list":["CKM_MOCK_CAPITALIZE","CKM_MOCK_PREFIX"]},"rv":"CKR_OK"})",
             R"({"args":{"slot_id":52,"type":"CKM_MOCK_PREFIX"},"fn":"C_GetMechanismInfo","out":{"info":{"flags":10240,"max_key_size":2048,"min_key_size":2048}},"rv":"CKR_OK"})",
             R"({"args":{"slot_id":52,"type":"CKM_RSA_PKCS"},"fn":"C_GetMechanismInfo","rv":"CKR_MECHANISM_INVALID"})",
             R"({"args":{"flags":1,"reserved":null},"fn":"C_WaitForSlotEvent","rv":"CKR_NO_EVENT"})",
             R"({"args":{"reserved":null},"fn":"C_Finalize","out":{},"rv":"CKR_OK"})",
         }},
        {"SessionsAndLogin",
         nullptr,
         sessions,
         {
             R"({"args":{"init_args":{"callbacks":false,"flags":2}},"fn":"C_Initialize","out":{},"rv":"CKR_OK"})",
             R"({"args":{"application":null,"flags":6,"notify":null,"slot_id":52},"fn":"C_OpenSession","out":{"session":101},"rv":"CKR_OK"})",
             R"({"args":{"application":null,"flags":4,"notify":null,"slot_id":134},"fn":"C_OpenSession","rv":"CKR_TOKEN_NOT_PRESENT"})",
             R"({"args":{"session":101},"fn":"C_GetSessionInfo","out":{"info":{"device_error":1414,"flags":6,"slot_id":52,"state":"CKS_RW_PUBLIC_SESSION"}},"rv":"CKR_OK"})",
             R"({"args":{"pin_len":@PIN@,"session":101,"user_type":"CKU_USER"},"fn":"C_Login","out":{},"rv":"CKR_OK"})",
             R"({"args":{"pin_len":@PIN@,"session":101,"user_type":"CKU_USER"},"fn":"C_Login","rv":"CKR_USER_ALREADY_LOGGED_IN"})",
             R"({"args":{"session":101},"fn":"C_GetSessionInfo","out":{"info":{"device_error":1414,"flags":6,"slot_id":52,"state":"CKS_RW_USER_FUNCTIONS"}},"rv":"CKR_OK"})",
             R"({"args":{"session":101},"fn":"C_GetFunctionStatus","rv":"CKR_FUNCTION_NOT_PARALLEL"})",
             R"({"args":{"session":101},"fn":"C_CancelFunction","rv":"CKR_FUNCTION_NOT_PARALLEL"})",
             R"({"args":{"session":101},"fn":"C_Logout","out":{},"rv":"CKR_OK"})",
             R"({"args":{"session":101},"fn":"C_CloseSession","out":{},"rv":"CKR_OK"})",
             R"({"args":{"slot_id":52},"fn":"C_CloseAllSessions","out":{},"rv":"CKR_OK"})",
             R"({"args":{"pin_len":@PIN@,"session":999,"user_type":"CKU_USER"},"fn":"C_Login","rv":"CKR_SESSION_HANDLE_INVALID"})",
             R"({"args":{"reserved":null},"fn":"C_Finalize","out":{},"rv":"CKR_OK"})",
         }},
        {"TokenAdministration",
         nullptr,
         administration,
         {
             R"({"args":{"init_args":null},"fn":"C_Initialize","out":{},"rv":"CKR_OK"})",
             R"({"args":{"label":"4a4f55524e414c20202020202020202020202020202020202020202020202020","pin_len":@PIN@,"slot_id":52},"fn":"C_InitToken","rv":"CKR_PIN_INVALID"})",
             R"({"args":{"application":null,"flags":6,"notify":null,"slot_id":52},"fn":"C_OpenSession","out":{"session":101},"rv":"CKR_OK"})",
             R"({"args":{"pin_len":@PIN@,"session":101,"user_type":"CKU_SO"},"fn":"C_Login","out":{},"rv":"CKR_OK"})",
             R"({"args":{"pin_len":@NEW_PIN@,"session":101},"fn":"C_InitPIN","out":{},"rv":"CKR_OK"})",
             R"({"args":{"new_len":@NEW_PIN@,"old_len":@PIN@,"session":101},"fn":"C_SetPIN","rv":"CKR_PIN_INCORRECT"})",
             R"({"args":{"pin":null,"pin_len":0,"session":101,"user_type":"CKU_USER"},"fn":"C_Login","rv":"CKR_USER_ALREADY_LOGGED_IN"})",
             R"({"args":{"reserved":null},"fn":"C_Finalize","out":{},"rv":"CKR_OK"})",
         }},
        {"Objects",
         nullptr,
         objects,
         {
             R"({"args":{"init_args":null},"fn":"C_Initialize","out":{},"rv":"CKR_OK"})",
             R"({"args":{"application":null,"flags":6,"notify":null,"slot_id":52},"fn":"C_OpenSession","out":{"session":101},"rv":"CKR_OK"})",
             R"({"args":{"count":3,"session":101,"template":[{"len":8,"type":"CKA_CLASS","value":"CKO_DATA"},{"len":7,"type":"CKA_LABEL","value":"6a6f75726e616c"},{"len":1,"type":"CKA_TOKEN","value":"00"}]},"fn":"C_CreateObject","out":{"new_object":102},"rv":"CKR_OK"})",
             R"({"args":{"count":1,"object":102,"session":101,"template":[{"type":"CKA_LABEL","value":null}]},"fn":"C_GetAttributeValue","out":{"template":[{"len":7,"type":"CKA_LABEL","value":null}]},"rv":"CKR_OK"})",
             R"({"args":{"count":1,"object":102,"session":101,"template":[{"len":3,"type":"CKA_LABEL"}]},"fn":"C_GetAttributeValue","out":{"template":[{"len":-1,"type":"CKA_LABEL"}]},"rv":"CKR_BUFFER_TOO_SMALL"})",
             R"({"args":{"count":2,"object":102,"session":101,"template":[{"len":8,"type":"CKA_CLASS"},{"len":16,"type":"CKA_LABEL"}]},"fn":"C_GetAttributeValue","out":{"template":[{"len":8,"type":"CKA_CLASS","value":"CKO_DATA"},{"len":7,"type":"CKA_LABEL","value":"6a6f75726e616c"}]},"rv":"CKR_OK"})",
             R"({"args":{"object":102,"session":101},"fn":"C_GetObjectSize","out":{"size":16},"rv":"CKR_OK"})",
             R"({"args":{"count":1,"object":102,"session":101,"template":[{"len":4,"type":"CKA_LABEL","value":"636f7079"}]},"fn":"C_CopyObject","out":{"new_object":103},"rv":"CKR_OK"})",
             R"({"args":{"count":1,"object":103,"session":101,"template":[{"len":7,"type":"CKA_LABEL","value":"72656e616d6564"}]},"fn":"C_SetAttributeValue","out":{},"rv":"CKR_OK"})",
             R"({"args":{"count":1,"session":101,"template":[{"len":7,"type":"CKA_LABEL","value":"72656e616d6564"}]},"fn":"C_FindObjectsInit","out":{},"rv":"CKR_OK"})",
             R"({"args":{"max_object_count":4,"session":101},"fn":"C_FindObjects","out":{"count":1,"objects":[103]},"rv":"CKR_OK"})",
             R"({"args":{"session":101},"fn":"C_FindObjectsFinal","out":{},"rv":"CKR_OK"})",
             R"({"args":{"object":102,"session":101},"fn":"C_DestroyObject","out":{},"rv":"CKR_OK"})",
             R"({"args":{"object":102,"session":101},"fn":"C_DestroyObject","rv":"CKR_OBJECT_HANDLE_INVALID"})",
             R"({"args":{"reserved":null},"fn":"C_Finalize","out":{},"rv":"CKR_OK"})",
         }},
        {"SecretsOnlyByLength",
         nullptr,
         secrets,
         {
             R"({"args":{"init_args":null},"fn":"C_Initialize","out":{},"rv":"CKR_OK"})",
             R"({"args":{"application":null,"flags":6,"notify":null,"slot_id":52},"fn":"C_OpenSession","out":{"session":101},"rv":"CKR_OK"})",
             R"({"args":{"pin_len":@PIN@,"session":101,"user_type":"CKU_USER"},"fn":"C_Login","out":{},"rv":"CKR_OK"})",
             R"({"args":{"count":2,"session":101,"template":[{"len":8,"type":"CKA_CLASS","value":"CKO_SECRET_KEY"},{"len":23,"type":"CKA_VALUE"}]},"fn":"C_CreateObject","out":{"new_object":102},"rv":"CKR_OK"})",
             R"({"args":{"count":1,"object":102,"session":101,"template":[{"len":64,"type":"CKA_VALUE"}]},"fn":"C_GetAttributeValue","out":{"template":[{"len":23,"type":"CKA_VALUE"}]},"rv":"CKR_OK"})",
             R"({"args":{"key":102,"mechanism":{"parameter":"77726170","parameter_len":4,"type":"CKM_MOCK_WRAP"},"session":101,"wrapped_key_len":64,"wrapping_key":4},"fn":"C_WrapKey","out":{"wrapped_key_len":23},"rv":"CKR_OK"})",
             R"({"args":{"count":1,"mechanism":{"parameter":"77726170","parameter_len":4,"type":"CKM_MOCK_WRAP"},"session":101,"template":[{"len":9,"type":"CKA_LABEL","value":"756e77726170706564"}],"unwrapping_key":4,"wrapped_key_len":23},"fn":"C_UnwrapKey","out":{"key":103},"rv":"CKR_OK"})",
             R"({"args":{"count":2,"session":101,"template":[{"len":8,"type":"CKA_CLASS","value":"CKO_CERTIFICATE"},{"len":4,"type":"CKA_VALUE","value":"63657274"}]},"fn":"C_CreateObject","out":{"new_object":104},"rv":"CKR_OK"})",
             R"({"args":{"reserved":null},"fn":"C_Finalize","out":{},"rv":"CKR_OK"})",
         }},
        {"EncryptDecryptDigest",
         nullptr,
         crypto,
         {
             R"({"args":{"init_args":null},"fn":"C_Initialize","out":{},"rv":"CKR_OK"})",
             R"({"args":{"application":null,"flags":6,"notify":null,"slot_id":52},"fn":"C_OpenSession","out":{"session":101},"rv":"CKR_OK"})",
             R"({"args":{"pin_len":@PIN@,"session":101,"user_type":"CKU_USER"},"fn":"C_Login","out":{},"rv":"CKR_OK"})",
             R"({"args":{"key":4,"mechanism":{"parameter":null,"parameter_len":0,"type":"CKM_MOCK_CAPITALIZE"},"session":101},"fn":"C_EncryptInit","out":{},"rv":"CKR_OK"})",
             R"({"args":{"data":"68656c6c6f","data_len":5,"encrypted_data":null,"session":101},"fn":"C_Encrypt","out":{"encrypted_data_len":5},"rv":"CKR_OK"})",
             R"({"args":{"data":"68656c6c6f","data_len":5,"encrypted_data_len":2,"session":101},"fn":"C_Encrypt","out":{"encrypted_data_len":5},"rv":"CKR_BUFFER_TOO_SMALL"})",
             R"({"args":{"data":"68656c6c6f","data_len":5,"encrypted_data_len":16,"session":101},"fn":"C_Encrypt","out":{"encrypted_data_len":5},"rv":"CKR_OK"})",
             R"({"args":{"key":4,"mechanism":{"parameter":null,"parameter_len":0,"type":"CKM_MOCK_CAPITALIZE"},"session":101},"fn":"C_EncryptInit","out":{},"rv":"CKR_OK"})",
             R"({"args":{"encrypted_part_len":16,"part":"68656c6c6f","part_len":5,"session":101},"fn":"C_EncryptUpdate","out":{"encrypted_part_len":5},"rv":"CKR_OK"})",
             R"({"args":{"last_part_len":16,"session":101},"fn":"C_EncryptFinal","out":{"last_part_len":0},"rv":"CKR_OK"})",
             R"({"args":{"key":3,"mechanism":{"parameter":null,"parameter_len":0,"type":"CKM_MOCK_CAPITALIZE"},"session":101},"fn":"C_DecryptInit","out":{},"rv":"CKR_OK"})",
             R"({"args":{"data_len":16,"encrypted_data":"68656c6c6f","encrypted_data_len":5,"session":101},"fn":"C_Decrypt","out":{"data_len":5},"rv":"CKR_OK"})",
             R"({"args":{"key":3,"mechanism":{"parameter":null,"parameter_len":0,"type":"CKM_MOCK_CAPITALIZE"},"session":101},"fn":"C_DecryptInit","out":{},"rv":"CKR_OK"})",
             R"({"args":{"encrypted_part":"68656c6c6f","encrypted_part_len":5,"part_len":16,"session":101},"fn":"C_DecryptUpdate","out":{"part_len":5},"rv":"CKR_OK"})",
             R"({"args":{"last_part_len":16,"session":101},"fn":"C_DecryptFinal","out":{"last_part_len":0},"rv":"CKR_OK"})",
             R"({"args":{"mechanism":{"parameter":null,"parameter_len":0,"type":"CKM_MOCK_COUNT"},"session":101},"fn":"C_DigestInit","out":{},"rv":"CKR_OK"})",
             R"({"args":{"data":"68656c6c6f","data_len":5,"digest_len":16,"session":101},"fn":"C_Digest","out":{"digest_len":1},"rv":"CKR_OK"})",
             R"({"args":{"mechanism":{"parameter":null,"parameter_len":0,"type":"CKM_MOCK_COUNT"},"session":101},"fn":"C_DigestInit","out":{},"rv":"CKR_OK"})",
             R"({"args":{"part":"68656c6c6f","part_len":5,"session":101},"fn":"C_DigestUpdate","out":{},"rv":"CKR_OK"})",
             R"({"args":{"key":4,"session":101},"fn":"C_DigestKey","out":{},"rv":"CKR_OK"})",
             R"({"args":{"digest_len":16,"session":101},"fn":"C_DigestFinal","out":{"digest_len":1},"rv":"CKR_OK"})",
             R"({"args":{"reserved":null},"fn":"C_Finalize","out":{},"rv":"CKR_OK"})",
         }},
        {"SignAndVerify",
         nullptr,
         signatures,
         {
             R"({"args":{"init_args":null},"fn":"C_Initialize","out":{},"rv":"CKR_OK"})",
             R"({"args":{"application":null,"flags":6,"notify":null,"slot_id":52},"fn":"C_OpenSession","out":{"session":101},"rv":"CKR_OK"})",
             R"({"args":{"pin_len":@PIN@,"session":101,"user_type":"CKU_USER"},"fn":"C_Login","out":{},"rv":"CKR_OK"})",
             R"({"args":{"key":5,"mechanism":{"parameter":"703a","parameter_len":2,"type":"CKM_MOCK_PREFIX"},"session":101},"fn":"C_SignInit","out":{},"rv":"CKR_OK"})",
             R"({"args":{"pin_len":@PIN@,"session":101,"user_type":"CKU_CONTEXT_SPECIFIC"},"fn":"C_Login","out":{},"rv":"CKR_OK"})",
             R"({"args":{"data":"6162","data_len":2,"session":101,"signature_len":128},"fn":"C_Sign","out":{"signature_len":8},"rv":"CKR_OK"})",
             R"({"args":{"key":6,"mechanism":{"parameter":"703a","parameter_len":2,"type":"CKM_MOCK_PREFIX"},"session":101},"fn":"C_VerifyInit","out":{},"rv":"CKR_OK"})",
             R"({"args":{"data":"6162","data_len":2,"session":101,"signature":"703a706c616e6b32","signature_len":8},"fn":"C_Verify","out":{},"rv":"CKR_OK"})",
             R"({"args":{"key":5,"mechanism":{"parameter":"703a","parameter_len":2,"type":"CKM_MOCK_PREFIX"},"session":101},"fn":"C_SignInit","out":{},"rv":"CKR_OK"})",
             R"({"args":{"pin_len":@PIN@,"session":101,"user_type":"CKU_CONTEXT_SPECIFIC"},"fn":"C_Login","out":{},"rv":"CKR_OK"})",
             R"({"args":{"part":"6162","part_len":2,"session":101},"fn":"C_SignUpdate","out":{},"rv":"CKR_OK"})",
             R"({"args":{"session":101,"signature_len":128},"fn":"C_SignFinal","out":{"signature_len":8},"rv":"CKR_OK"})",
             R"({"args":{"key":6,"mechanism":{"parameter":"703a","parameter_len":2,"type":"CKM_MOCK_PREFIX"},"session":101},"fn":"C_VerifyInit","out":{},"rv":"CKR_OK"})",
             R"({"args":{"part":"6162","part_len":2,"session":101},"fn":"C_VerifyUpdate","out":{},"rv":"CKR_OK"})",
             R"({"args":{"session":101,"signature":"703a706c616e6b32","signature_len":8},"fn":"C_VerifyFinal","out":{},"rv":"CKR_OK"})",
             R"({"args":{"key":5,"mechanism":{"parameter":"703a","parameter_len":2,"type":"CKM_MOCK_PREFIX"},"session":101},"fn":"C_SignRecoverInit","out":{},"rv":"CKR_OK"})",
             R"({"args":{"pin_len":@PIN@,"session":101,"user_type":"CKU_CONTEXT_SPECIFIC"},"fn":"C_Login","out":{},"rv":"CKR_OK"})",
             R"({"args":{"data":"6162","data_len":2,"session":101,"signature_len":128},"fn":"C_SignRecover","out":{"signature_len":9},"rv":"CKR_OK"})",
             R"({"args":{"key":6,"mechanism":{"parameter":"703a","parameter_len":2,"type":"CKM_MOCK_PREFIX"},"session":101},"fn":"C_VerifyRecoverInit","out":{},"rv":"CKR_OK"})",
             R"({"args":{"data_len":16,"session":101,"signature":"703a706c616e6b6162","signature_len":9},"fn":"C_VerifyRecover","out":{"data_len":2},"rv":"CKR_OK"})",
             R"({"args":{"reserved":null},"fn":"C_Finalize","out":{},"rv":"CKR_OK"})",
         }},
        {"KeysStateAndRandom",
         nullptr,
         keys_state_random,
         {
             R"({"args":{"init_args":null},"fn":"C_Initialize","out":{},"rv":"CKR_OK"})",
             R"({"args":{"application":null,"flags":6,"notify":null,"slot_id":52},"fn":"C_OpenSession","out":{"session":101},"rv":"CKR_OK"})",
             R"({"args":{"pin_len":@PIN@,"session":101,"user_type":"CKU_USER"},"fn":"C_Login","out":{},"rv":"CKR_OK"})",
             R"({"args":{"count":1,"mechanism":{"parameter":"67656e657261746500","parameter_len":9,"type":"CKM_MOCK_GENERATE"},"session":101,"template":[{"len":1,"type":"CKA_LABEL","value":"6b"}]},"fn":"C_GenerateKey","out":{"key":102},"rv":"CKR_OK"})",
             R"({"args":{"mechanism":{"parameter":"67656e657261746500","parameter_len":9,"type":"CKM_MOCK_GENERATE"},"private_key_count":1,"private_key_template":[{"len":1,"type":"CKA_LABEL","value":"6b"}],"public_key_count":1,"public_key_template":[{"len":1,"type":"CKA_LABEL","value":"6b"}],"session":101},"fn":"C_GenerateKeyPair","out":{"private_key":104,"public_key":103},"rv":"CKR_OK"})",
             R"({"args":{"base_key":4,"count":1,"mechanism":{"parameter":"646572697665","parameter_len":6,"type":"CKM_MOCK_DERIVE"},"session":101,"template":[{"len":1,"type":"CKA_LABEL","value":"6b"}]},"fn":"C_DeriveKey","out":{"key":105},"rv":"CKR_OK"})",
             R"({"args":{"key":4,"mechanism":{"parameter":null,"parameter_len":0,"type":"CKM_MOCK_CAPITALIZE"},"session":101},"fn":"C_EncryptInit","out":{},"rv":"CKR_OK"})",
             R"({"args":{"mechanism":{"parameter":null,"parameter_len":0,"type":"CKM_MOCK_COUNT"},"session":101},"fn":"C_DigestInit","out":{},"rv":"CKR_OK"})",
             R"({"args":{"enc_part_len":16,"part":"78797a","part_len":3,"session":101},"fn":"C_DigestEncryptUpdate","out":{"enc_part_len":3},"rv":"CKR_OK"})",
             R"({"args":{"key":3,"mechanism":{"parameter":null,"parameter_len":0,"type":"CKM_MOCK_CAPITALIZE"},"session":101},"fn":"C_DecryptInit","out":{},"rv":"CKR_OK"})",
             R"({"args":{"encrypted_part":"78797a","encrypted_part_len":3,"part_len":16,"session":101},"fn":"C_DecryptDigestUpdate","out":{"part_len":3},"rv":"CKR_OK"})",
             R"({"args":{"operation_state":null,"session":101},"fn":"C_GetOperationState","out":{"operation_state_len":8},"rv":"CKR_OK"})",
             R"({"args":{"operation_state_len":256,"session":101},"fn":"C_GetOperationState","out":{"operation_state_len":8},"rv":"CKR_OK"})",
             R"({"args":{"authentication_key":0,"encryption_key":0,"operation_state":"00010203","operation_state_len":4,"session":101},"fn":"C_SetOperationState","rv":"CKR_ARGUMENTS_BAD"})",
             R"({"args":{"enc_part_len":3,"part":"78797a","part_len":3,"session":101},"fn":"C_SignEncryptUpdate","rv":"CKR_OPERATION_NOT_INITIALIZED"})",
             R"({"args":{"encrypted_part":"78797a","encrypted_part_len":3,"part_len":3,"session":101},"fn":"C_DecryptVerifyUpdate","rv":"CKR_OPERATION_NOT_INITIALIZED"})",
             R"({"args":{"seed":"010203","seed_len":3,"session":101},"fn":"C_SeedRandom","out":{},"rv":"CKR_OK"})",
             R"({"args":{"random_len":4,"session":101},"fn":"C_GenerateRandom","out":{},"rv":"CKR_OK"})",
             R"({"args":{"reserved":null},"fn":"C_Finalize","out":{},"rv":"CKR_OK"})",
         }},
        {"FaultPlanRules",
         "C_GetInfo@2=after:CKR_DEVICE_ERROR;;C_Login=CKR_PIN_LOCKED;C_OpenSession=delay:1;"
         "C_FindObjects=CKR_OK;C_GetSlotList=remove",
         faulted,
         {
             R"({"args":{"init_args":null},"fn":"C_Initialize","out":{},"rv":"CKR_OK"})",
             R"({"args":{},"fn":"C_GetInfo","out":{"info":{"flags":0}},"rv":"CKR_OK"})",
             R"({"args":{},"call_rv":"CKR_OK","fault":1,"fn":"C_GetInfo","out":{"info":{"flags":0}},"rv":"CKR_DEVICE_ERROR"})",
             R"({"args":{"application":null,"flags":4,"notify":null,"slot_id":52},"fn":"C_OpenSession","out":{"session":101},"rv":"CKR_OK"})",
             R"({"args":{"pin_len":@PIN@,"session":101,"user_type":"CKU_USER"},"fault":3,"fn":"C_Login","rv":"CKR_PIN_LOCKED"})",
             R"({"args":{"max_object_count":4,"session":101},"fault":5,"fn":"C_FindObjects","rv":"CKR_OK"})",
             R"({"args":{"count":null,"slot_list":null,"token_present":false},"fault":6,"fn":"C_GetSlotList","rv":"CKR_ARGUMENTS_BAD"})",
             R"({"by":"plan","call_seq":8,"event":"remove"})",
             R"({"args":{"reserved":null},"fn":"C_Finalize","out":{},"rv":"CKR_OK"})",
         }},
        {"OutputBuffersNotReadGoingIn",
         nullptr,
         unread_buffers,
         {
             R"({"args":{"init_args":null},"fn":"C_Initialize","out":{},"rv":"CKR_OK"})",
             R"({"args":{"application":null,"flags":6,"notify":null,"slot_id":52},"fn":"C_OpenSession","out":{"session":101},"rv":"CKR_OK"})",
             R"({"args":{"count":2,"object":999,"session":101,"template":[{"len":8,"type":"CKA_CLASS"},{"len":16,"type":"CKA_LABEL"}]},"fn":"C_GetAttributeValue","rv":"CKR_OBJECT_HANDLE_INVALID"})",
             R"({"args":{"max_object_count":4,"session":999},"fn":"C_FindObjects","rv":"CKR_SESSION_HANDLE_INVALID"})",
             R"({"args":{"data_len":16,"encrypted_data":"61","encrypted_data_len":1,"session":999},"fn":"C_Decrypt","rv":"CKR_SESSION_HANDLE_INVALID"})",
             R"({"args":{"reserved":null},"fn":"C_Finalize","out":{},"rv":"CKR_OK"})",
         }},
    };
}

// Has nothing of its own; it carries the row to the test. All setting up is done in the test body,
// because the environment depends on the row.
class JournalScenario : public testing::TestWithParam<JournalCase> {};

// Sets the environment, fetches the table, lets the row make its calls and then reads the file.
// The lines are compared one by one, and the raw text is searched for secrets at the end.
TEST_P(JournalScenario, WritesTheseLines) {
    const JournalCase &row = GetParam();
    // Has to outlive the calls and the checks, as both use the file it names.
    JournalFile file;
    // Set before the function list is fetched. That fetch already writes the first line of the
    // journal, so a later setting would miss it.
    setenv("VANTOR_MOCK_JOURNAL", file.path().c_str(), 1);
    if (row.faults != nullptr)
        setenv("VANTOR_MOCK_FAULTS", row.faults, 1);
    CK_C_GetFunctionList get = module_get_function_list();
    // ASSERT, because without the function or the table there is nothing that could be called
    // further down.
    ASSERT_NE(get, nullptr);
    CK_FUNCTION_LIST *m = nullptr;
    ASSERT_CKR(CKR_OK, get(&m));
    row.calls(m);

    std::vector<Json> lines = file.lines();
    if (getenv("VANTOR_JOURNAL_PRINT") != nullptr) {
        // Shows what the row produced, for writing a new row.
        for (Json line : lines) {
            // These three are not part of a row's text. The loop works on a copy of each line, so
            // the checks below still see them.
            line.members.erase("seq");
            line.members.erase("pid");
            line.members.erase("thread");
            // Prints in the form the table uses. Two things remain to be done by hand: the first
            // line, for C_GetFunctionList, is left out of a row, and the PIN lengths have to be
            // replaced by their marks.
            printf("R\"(%s)\",\n", line.dump().c_str());
        }
    }
    // The first line is the C_GetFunctionList that fetched the table.
    ASSERT_EQ(row.lines.size() + 1, lines.size());
    // The last three arguments are the number of the line, the process id and the thread.
    // Numbering begins at 1 with this line.
    expect_line(lines[0], R"({"fn":"C_GetFunctionList","args":{"list":true},"rv":"CKR_OK","out":{}})", 1,
                getpid(), 1);
    // Element i of the row is line i + 1 of the file, after the fetch of the table, and has the
    // number i + 2. The first expected line is thus compared with lines[1] and number 2. The check
    // of the sizes above keeps the index within the file.
    for (size_t i = 0; i < row.lines.size(); i++)
        expect_line(lines[i + 1], expand(row.lines[i]), i + 2, getpid(), 1);

    // The raw text and not the parsed lines, so that a secret would be found wherever it stood,
    // even in a field that no row expects.
    std::string all = file.text();
    // All three are looked for after every row, including those that use only one of them or none.
    for (const std::string &secret :
         {std::string(MOCK_INITIAL_PIN), std::string(MOCK_NEW_PIN), SECRET_VALUE}) {
        EXPECT_EQ(std::string::npos, all.find(secret)) << secret;
        // Bytes are written to the journal in hex, so the plain search alone would miss a value
        // that went through that way.
        EXPECT_EQ(std::string::npos, all.find(hex(secret))) << secret;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, JournalScenario, testing::ValuesIn(cases()), CaseName());

// Collects the function names from the expected lines and makes no calls itself. It proves
// something only together with the test above, which shows that those lines are what the calls
// really produce.
TEST(JournalScenarios, TogetherCallEveryEntryPoint) {
    std::set<std::string> called;
    for (const JournalCase &row : cases()) {
        // Each line is expanded first, as one with a mark in it cannot be parsed. Lines for an
        // event have no "fn" and are passed over.
        for (const std::string &line : row.lines)
            if (json(expand(line)).has("fn"))
                called.insert(json(expand(line))["fn"].text);
    }
    // Added by hand because the rows do not list it, although every run begins with it.
    called.insert("C_GetFunctionList");
    // Goes through the full list of entry points, so one that is added there fails here until some
    // row calls it. A set holds a name once however often it was called, hence the 1.
    for (const char *name : vantor_mock::entry_names)
        EXPECT_EQ(1u, called.count(name)) << name;
}

} // namespace
