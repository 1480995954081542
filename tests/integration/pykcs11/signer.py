#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# PyKCS11 on a token that signs for real (VANTOR_MOCK_OBJECTS=objects/signer.txt, set by the caller):
# "sign" signs with the token's RSA and P-256 keys, decrypts what python3-cryptography encrypted, and
# signs with a key pair it generates, every signature checked by python3-cryptography with the public
# key openssl wrote (DATA-DIR) or the one the token generated; "fork" signs in the parent, then in a
# forked child that loads the module afresh and signs with the same keys, the parent checking both.
#
#   signer.py MODULE DATA-DIR sign|fork
import os
import sys

import PyKCS11
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding
from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature

from consumer import step

TOKEN = "Signer"
TOKEN_PIN = "1234"
MESSAGE = b"signed on the token"


def token_slot(lib):
    """The slot of the token labelled Signer."""
    for slot in lib.getSlotList(tokenPresent=True):
        if lib.getTokenInfo(slot).label.strip() == TOKEN:
            return slot
    sys.exit("no token labelled Signer: set VANTOR_MOCK_OBJECTS to objects/signer.txt")


def public_key(data_dir, name):
    with open(os.path.join(data_dir, name), "rb") as f:
        return serialization.load_pem_public_key(f.read())


def key(session, cls, key_id):
    found = session.findObjects([(PyKCS11.CKA_CLASS, cls), (PyKCS11.CKA_ID, key_id)])
    return found[0] if found else None


def checked(label, verify):
    """Runs python3-cryptography's verification and prints its verdict."""
    try:
        verify()
        print(f"{label}: verified by python3-cryptography")
    except InvalidSignature:
        print(f"{label}: InvalidSignature")


def ecdsa_der(raw):
    """PKCS#11's r || s as the DER SEQUENCE python3-cryptography verifies."""
    half = len(raw) // 2
    return encode_dss_signature(int.from_bytes(raw[:half], "big"), int.from_bytes(raw[half:], "big"))


def pss(hash_name):
    digest = {"SHA256": PyKCS11.CKM_SHA256, "SHA384": PyKCS11.CKM_SHA384}[hash_name]
    mgf = {"SHA256": PyKCS11.CKG_MGF1_SHA256, "SHA384": PyKCS11.CKG_MGF1_SHA384}[hash_name]
    length = {"SHA256": 32, "SHA384": 48}[hash_name]
    mechanism = {"SHA256": PyKCS11.CKM_SHA256_RSA_PKCS_PSS, "SHA384": PyKCS11.CKM_SHA384_RSA_PKCS_PSS}[hash_name]
    return PyKCS11.RSA_PSS_Mechanism(mechanism, digest, mgf, length)


def signed(label, session, private, mechanism):
    """Signs MESSAGE, prints the signature's length (or the error) and returns the signature or None."""
    try:
        signature = bytes(session.sign(private, MESSAGE, mechanism))
    except PyKCS11.PyKCS11Error as e:
        print(f"{label}: error {e}")
        return None
    print(f"{label}: {len(signature)}-byte signature")
    return signature


def sign_rsa(session, private, public, name):
    signature = signed(f"{name}: sign(CKM_SHA256_RSA_PKCS)", session, private,
                       PyKCS11.Mechanism(PyKCS11.CKM_SHA256_RSA_PKCS))
    if signature is not None:
        checked(f"{name}: CKM_SHA256_RSA_PKCS",
                lambda: public.verify(signature, MESSAGE, padding.PKCS1v15(), hashes.SHA256()))
        checked(f"{name}: CKM_SHA256_RSA_PKCS over other data",
                lambda: public.verify(signature, MESSAGE + b"!", padding.PKCS1v15(), hashes.SHA256()))
    for hash_name, algorithm in (("SHA256", hashes.SHA256()), ("SHA384", hashes.SHA384())):
        signature = signed(f"{name}: sign(CKM_{hash_name}_RSA_PKCS_PSS)", session, private, pss(hash_name))
        if signature is not None:
            checked(f"{name}: CKM_{hash_name}_RSA_PKCS_PSS",
                    lambda: public.verify(signature, MESSAGE,
                                          padding.PSS(padding.MGF1(algorithm), algorithm.digest_size), algorithm))


def sign_ec(session, private, public, name):
    signature = signed(f"{name}: sign(CKM_ECDSA_SHA256)", session, private,
                       PyKCS11.Mechanism(PyKCS11.CKM_ECDSA_SHA256))
    if signature is not None:
        checked(f"{name}: CKM_ECDSA_SHA256",
                lambda: public.verify(ecdsa_der(signature), MESSAGE, ec.ECDSA(hashes.SHA256())))
    # CKM_ECDSA signs a digest the caller made.
    digest = hashes.Hash(hashes.SHA256())
    digest.update(MESSAGE)
    prehashed = digest.finalize()
    try:
        signature = bytes(session.sign(private, prehashed, PyKCS11.Mechanism(PyKCS11.CKM_ECDSA)))
    except PyKCS11.PyKCS11Error as e:
        print(f"{name}: sign(CKM_ECDSA) of a SHA-256 digest: error {e}")
        return
    print(f"{name}: sign(CKM_ECDSA) of a SHA-256 digest: {len(signature)}-byte signature")
    checked(f"{name}: CKM_ECDSA",
            lambda: public.verify(ecdsa_der(signature), MESSAGE, ec.ECDSA(hashes.SHA256())))


def open_logged_in(lib):
    session = lib.openSession(token_slot(lib), PyKCS11.CKF_SERIAL_SESSION | PyKCS11.CKF_RW_SESSION)
    session.login(TOKEN_PIN)
    return session


def sign(lib, data_dir):
    session = step("openSession and login('1234')", lambda: open_logged_in(lib))
    if session is None:
        return
    rsa_public = public_key(data_dir, "signer-rsa-pub.pem")
    ec_public = public_key(data_dir, "signer-ec-pub.pem")
    rsa_private = key(session, PyKCS11.CKO_PRIVATE_KEY, (1,))
    rsa_token_public = key(session, PyKCS11.CKO_PUBLIC_KEY, (1,))
    modulus = bytes(session.getAttributeValue(rsa_token_public, [PyKCS11.CKA_MODULUS])[0])
    print(f"RSA key: CKA_MODULUS the file's: {int.from_bytes(modulus, 'big') == rsa_public.public_numbers().n}")
    sign_rsa(session, rsa_private, rsa_public, "RSA key")

    ciphertext = rsa_public.encrypt(b"sealed for the token", padding.OAEP(
        mgf=padding.MGF1(hashes.SHA256()), algorithm=hashes.SHA256(), label=None))
    oaep = PyKCS11.RSAOAEPMechanism(PyKCS11.CKM_SHA256, PyKCS11.CKG_MGF1_SHA256)
    step("RSA key: decrypt(CKM_RSA_PKCS_OAEP SHA-256) of python3-cryptography's",
         lambda: bytes(session.decrypt(rsa_private, ciphertext, oaep)))
    ciphertext = rsa_public.encrypt(b"sealed the old way", padding.PKCS1v15())
    step("RSA key: decrypt(CKM_RSA_PKCS) of python3-cryptography's",
         lambda: bytes(session.decrypt(rsa_private, ciphertext, PyKCS11.Mechanism(PyKCS11.CKM_RSA_PKCS))))

    sign_ec(session, key(session, PyKCS11.CKO_PRIVATE_KEY, (2,)), ec_public, "EC key")

    template = [(PyKCS11.CKA_TOKEN, False), (PyKCS11.CKA_LABEL, "generated")]
    try:
        public_handle, private_handle = session.generateKeyPair(
            template + [(PyKCS11.CKA_EC_PARAMS, ec_params_p256()), (PyKCS11.CKA_VERIFY, True)],
            template + [(PyKCS11.CKA_SIGN, True)], mecha=PyKCS11.MechanismECGENERATEKEYPAIR)
    except PyKCS11.PyKCS11Error as e:
        print(f"generateKeyPair(CKM_EC_KEY_PAIR_GEN, P-256): error {e}")
    else:
        point = bytes(session.getAttributeValue(public_handle, [PyKCS11.CKA_EC_POINT])[0])
        # CKA_EC_POINT is the uncompressed point wrapped in a DER OCTET STRING (04 41 04 x y).
        generated = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), point[2:])
        print(f"generateKeyPair(CKM_EC_KEY_PAIR_GEN, P-256): a point of {generated.curve.name}")
        sign_ec(session, private_handle, generated, "generated EC key")
    session.logout()
    session.closeSession()


def ec_params_p256():
    """The DER OBJECT IDENTIFIER of P-256 (prime256v1), as CKA_EC_PARAMS names a curve."""
    return bytes.fromhex("06082a8648ce3d030107")


def signature_in(lib):
    """Logs in on the token, signs MESSAGE with the RSA key and returns the signature."""
    session = open_logged_in(lib)
    signature = bytes(session.sign(key(session, PyKCS11.CKO_PRIVATE_KEY, (1,)), MESSAGE,
                                   PyKCS11.Mechanism(PyKCS11.CKM_SHA256_RSA_PKCS)))
    ec_signature = bytes(session.sign(key(session, PyKCS11.CKO_PRIVATE_KEY, (2,)), MESSAGE,
                                      PyKCS11.Mechanism(PyKCS11.CKM_ECDSA_SHA256)))
    return session, signature, ec_signature


def fork(lib, module, data_dir):
    rsa_public = public_key(data_dir, "signer-rsa-pub.pem")
    ec_public = public_key(data_dir, "signer-ec-pub.pem")
    session, parent_signature, _ = signature_in(lib)
    print(f"parent: signed, {len(parent_signature)} bytes")
    reader, writer = os.pipe()
    sys.stdout.flush()
    child = os.fork()
    if child == 0:
        os.close(reader)
        code = 0
        try:
            # The child inherits a module its parent initialised: it fetches the function list and
            # initialises again, as the standard asks of a forked child, then signs with the file's keys.
            child_lib = PyKCS11.PyKCS11Lib()
            child_lib.load(module)
            _, signature, ec_signature = signature_in(child_lib)
            os.write(writer, len(signature).to_bytes(2, "big") + signature + ec_signature)
        except PyKCS11.PyKCS11Error as e:
            print(f"child: error {e}")
            code = 1
        sys.stdout.flush()
        os._exit(code)
    os.close(writer)
    received = b""
    while True:
        chunk = os.read(reader, 4096)
        if not chunk:
            break
        received += chunk
    os.close(reader)
    _, status = os.waitpid(child, 0)
    print(f"child: exit {os.waitstatus_to_exitcode(status)}, sent {len(received)} bytes")
    if received:
        length = int.from_bytes(received[:2], "big")
        signature, ec_signature = received[2:2 + length], received[2 + length:]
        print(f"child's RSA signature the parent's (PKCS#1 v1.5 is deterministic): {signature == parent_signature}")
        checked("child's CKM_SHA256_RSA_PKCS",
                lambda: rsa_public.verify(signature, MESSAGE, padding.PKCS1v15(), hashes.SHA256()))
        checked("child's CKM_ECDSA_SHA256",
                lambda: ec_public.verify(ecdsa_der(ec_signature), MESSAGE, ec.ECDSA(hashes.SHA256())))
    # The parent's session and login are its own: the child's initialisation did not touch them.
    signature = signed("parent: sign again after the child", session, key(session, PyKCS11.CKO_PRIVATE_KEY, (1,)),
                       PyKCS11.Mechanism(PyKCS11.CKM_SHA256_RSA_PKCS))
    if signature is not None:
        checked("parent's CKM_SHA256_RSA_PKCS after the child",
                lambda: rsa_public.verify(signature, MESSAGE, padding.PKCS1v15(), hashes.SHA256()))


def main():
    module, data_dir, action = sys.argv[1:4]
    lib = PyKCS11.PyKCS11Lib()
    step("load (C_GetFunctionList, C_Initialize)", lambda: lib.load(module))
    if action == "sign":
        sign(lib, data_dir)
    else:
        fork(lib, module, data_dir)


if __name__ == "__main__":
    main()
