// SPDX-License-Identifier: MIT
// Signs with the keys of a token that signs for real through github.com/ThalesIgnite/crypto11 and checks
// every signature with Go's own crypto/rsa and crypto/ecdsa; then serves a TLS handshake (crypto/tls)
// whose server key stays on the token, to a client that checks the server's certificate.
//
//	signer MODULE DATA-DIR
//
// DATA-DIR holds the token's public keys and certificate as openssl made them (signer-rsa-pub.pem,
// signer-ec-pub.pem, signer-rsa-cert.pem): the independent side of every check.
package main

import (
	"bytes"
	"crypto"
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/rsa"
	"crypto/sha256"
	"crypto/tls"
	"crypto/x509"
	"encoding/pem"
	"fmt"
	"io"
	"net"
	"os"
	"path/filepath"
	"time"

	"github.com/ThalesIgnite/crypto11"
)

const (
	tokenLabel = "Signer"
	tokenPIN   = "1234"
	serverName = "signer.example"
)

// readPEM returns the DER bytes of the first PEM block of a file of the data folder.
func readPEM(dir, name string) []byte {
	data, err := os.ReadFile(filepath.Join(dir, name))
	if err != nil {
		fail("read %s: %v", name, err)
	}
	block, _ := pem.Decode(data)
	if block == nil {
		fail("%s: no PEM block", name)
	}
	return block.Bytes
}

func publicKey(dir, name string) crypto.PublicKey {
	key, err := x509.ParsePKIXPublicKey(readPEM(dir, name))
	if err != nil {
		fail("%s: %v", name, err)
	}
	return key
}

func fail(format string, args ...interface{}) {
	fmt.Printf("error: "+format+"\n", args...)
	os.Exit(1)
}

// verdict prints what a check found.
func verdict(label string, err error) {
	if err != nil {
		fmt.Printf("%s: FAILED: %v\n", label, err)
	} else {
		fmt.Printf("%s: verified\n", label)
	}
}

// sameKey says whether the key crypto11 read from the token is the file's.
func sameKey(a, b crypto.PublicKey) bool {
	type equaler interface{ Equal(crypto.PublicKey) bool }
	e, ok := a.(equaler)
	return ok && e.Equal(b)
}

// signRSA signs the message's SHA-256 with PKCS #1 v1.5 and with PSS and verifies both with crypto/rsa.
func signRSA(name string, signer crypto.Signer, public *rsa.PublicKey, message []byte) {
	digest := sha256.Sum256(message)
	signature, err := signer.Sign(rand.Reader, digest[:], crypto.SHA256)
	if err != nil {
		fmt.Printf("%s PKCS#1 v1.5 SHA-256: sign error %v\n", name, err)
	} else {
		fmt.Printf("%s PKCS#1 v1.5 SHA-256: %d-byte signature\n", name, len(signature))
		verdict(name+" PKCS#1 v1.5 by crypto/rsa", rsa.VerifyPKCS1v15(public, crypto.SHA256, digest[:], signature))
		digest[0] ^= 1
		fmt.Printf("%s PKCS#1 v1.5, another digest: %v\n", name,
			rsa.VerifyPKCS1v15(public, crypto.SHA256, digest[:], signature))
		digest[0] ^= 1
	}
	options := &rsa.PSSOptions{SaltLength: rsa.PSSSaltLengthEqualsHash, Hash: crypto.SHA256}
	signature, err = signer.Sign(rand.Reader, digest[:], options)
	if err != nil {
		fmt.Printf("%s PSS SHA-256: sign error %v\n", name, err)
		return
	}
	fmt.Printf("%s PSS SHA-256: %d-byte signature\n", name, len(signature))
	verdict(name+" PSS by crypto/rsa", rsa.VerifyPSS(public, crypto.SHA256, digest[:], signature, options))
}

// signECDSA signs the message's SHA-256 and verifies the signature with crypto/ecdsa.
func signECDSA(name string, signer crypto.Signer, public *ecdsa.PublicKey, message []byte) {
	digest := sha256.Sum256(message)
	signature, err := signer.Sign(rand.Reader, digest[:], crypto.SHA256)
	if err != nil {
		fmt.Printf("%s ECDSA SHA-256: sign error %v\n", name, err)
		return
	}
	fmt.Printf("%s ECDSA SHA-256: ASN.1 signature\n", name)
	if ecdsa.VerifyASN1(public, digest[:], signature) {
		fmt.Printf("%s ECDSA by crypto/ecdsa: verified\n", name)
	} else {
		fmt.Printf("%s ECDSA by crypto/ecdsa: FAILED\n", name)
	}
	digest[0] ^= 1
	fmt.Printf("%s ECDSA, another digest: verified %v\n", name, ecdsa.VerifyASN1(public, digest[:], signature))
}

// decryptOAEP encrypts with crypto/rsa and the file's public key, and decrypts on the token.
func decryptOAEP(signer crypto11.Signer, public *rsa.PublicKey) {
	decrypter, ok := signer.(crypto.Decrypter)
	if !ok {
		fmt.Println("RSA key: no crypto.Decrypter")
		return
	}
	message := []byte("sealed for the token")
	ciphertext, err := rsa.EncryptOAEP(sha256.New(), rand.Reader, public, message, nil)
	if err != nil {
		fail("EncryptOAEP: %v", err)
	}
	plain, err := decrypter.Decrypt(rand.Reader, ciphertext, &rsa.OAEPOptions{Hash: crypto.SHA256})
	if err != nil {
		fmt.Printf("OAEP SHA-256 decryption on the token: error %v\n", err)
		return
	}
	fmt.Printf("OAEP SHA-256 decryption on the token: %q\n", plain)
}

// versionName names a TLS version (Go 1.19's crypto/tls has no such function).
func versionName(version uint16) string {
	switch version {
	case tls.VersionTLS12:
		return "TLS 1.2"
	case tls.VersionTLS13:
		return "TLS 1.3"
	}
	return fmt.Sprintf("TLS 0x%04x", version)
}

// handshake runs one TLS handshake over an in-memory connection: the server's certificate is the token's,
// its private key the token's RSA key; the client trusts that certificate alone and checks the name.
func handshake(version uint16, signer crypto.Signer, certificate []byte) {
	pool := x509.NewCertPool()
	parsed, err := x509.ParseCertificate(certificate)
	if err != nil {
		fail("certificate: %v", err)
	}
	pool.AddCert(parsed)
	serverConfig := &tls.Config{
		Certificates: []tls.Certificate{{Certificate: [][]byte{certificate}, PrivateKey: signer}},
		MinVersion:   version, MaxVersion: version,
	}
	clientConfig := &tls.Config{RootCAs: pool, ServerName: serverName, MinVersion: version, MaxVersion: version,
		Time: func() time.Time { return parsed.NotBefore.Add(time.Hour) }}

	serverSide, clientSide := net.Pipe()
	done := make(chan error, 1)
	go func() {
		server := tls.Server(serverSide, serverConfig)
		defer server.Close()
		if err := server.Handshake(); err != nil {
			done <- err
			return
		}
		line := make([]byte, 5)
		if _, err := io.ReadFull(server, line); err != nil {
			done <- err
			return
		}
		_, err := server.Write(bytes.ToUpper(line))
		done <- err
	}()
	client := tls.Client(clientSide, clientConfig)
	defer client.Close()
	if err := client.Handshake(); err != nil {
		fmt.Printf("%s handshake: client error %v; server: %v\n", versionName(version), err, <-done)
		return
	}
	state := client.ConnectionState()
	fmt.Printf("%s handshake: %s, server %q verified by the client (%d chain)\n", versionName(state.Version),
		tls.CipherSuiteName(state.CipherSuite), state.PeerCertificates[0].Subject.CommonName, len(state.VerifiedChains))
	if _, err := client.Write([]byte("hello")); err != nil {
		fail("write: %v", err)
	}
	answer := make([]byte, 5)
	if _, err := io.ReadFull(client, answer); err != nil {
		fail("read: %v", err)
	}
	// The server closes after answering: reading its close_notify to the end lets both sides close at once
	// over the unbuffered pipe.
	rest, err := io.ReadAll(client)
	fmt.Printf("%s answer: %q, server: %v, then %d bytes and %v\n", versionName(version), answer, <-done, len(rest), err)
}

func main() {
	if len(os.Args) != 3 {
		fmt.Fprintln(os.Stderr, "usage: signer MODULE DATA-DIR")
		os.Exit(2)
	}
	module, dir := os.Args[1], os.Args[2]
	rsaPublic := publicKey(dir, "signer-rsa-pub.pem").(*rsa.PublicKey)
	ecPublic := publicKey(dir, "signer-ec-pub.pem").(*ecdsa.PublicKey)
	certificate := readPEM(dir, "signer-rsa-cert.pem")

	ctx, err := crypto11.Configure(&crypto11.Config{Path: module, TokenLabel: tokenLabel, Pin: tokenPIN,
		PoolWaitTimeout: 5 * time.Second})
	if err != nil {
		fail("Configure: %v", err)
	}
	defer ctx.Close()
	message := []byte("signed on the token")

	rsaKey, err := ctx.FindKeyPair([]byte{1}, nil)
	if err != nil || rsaKey == nil {
		fail("FindKeyPair(id 01): %v %v", rsaKey, err)
	}
	fmt.Printf("RSA key (id 01): public key the file's: %v\n", sameKey(rsaKey.Public(), rsaPublic))
	signRSA("RSA key", rsaKey, rsaPublic, message)
	decryptOAEP(rsaKey, rsaPublic)

	ecKey, err := ctx.FindKeyPair([]byte{2}, nil)
	if err != nil || ecKey == nil {
		fail("FindKeyPair(id 02): %v %v", ecKey, err)
	}
	fmt.Printf("EC key (id 02): public key the file's: %v\n", sameKey(ecKey.Public(), ecPublic))
	signECDSA("EC key", ecKey, ecPublic, message)

	cert, err := ctx.FindCertificate([]byte{1}, nil, nil)
	if err != nil || cert == nil {
		fail("FindCertificate(id 01): %v %v", cert, err)
	}
	fmt.Printf("certificate (id 01): %q, the file's: %v\n", cert.Subject.String(), bytes.Equal(cert.Raw, certificate))

	generated, err := ctx.GenerateRSAKeyPairWithLabel([]byte{0x10}, []byte("generated rsa"), 2048)
	if err != nil {
		fmt.Printf("GenerateRSAKeyPair(2048): error %v\n", err)
	} else {
		public := generated.Public().(*rsa.PublicKey)
		fmt.Printf("GenerateRSAKeyPair(2048): %d-bit modulus, exponent %d\n", public.N.BitLen(), public.E)
		signRSA("generated RSA key", generated, public, message)
	}
	generatedEC, err := ctx.GenerateECDSAKeyPairWithLabel([]byte{0x11}, []byte("generated ec"), elliptic.P256())
	if err != nil {
		fmt.Printf("GenerateECDSAKeyPair(P-256): error %v\n", err)
	} else {
		public := generatedEC.Public().(*ecdsa.PublicKey)
		fmt.Printf("GenerateECDSAKeyPair(P-256): curve %s, point on the curve: %v\n", public.Curve.Params().Name,
			public.Curve.IsOnCurve(public.X, public.Y))
		signECDSA("generated EC key", generatedEC, public, message)
	}

	handshake(tls.VersionTLS13, rsaKey, certificate)
	handshake(tls.VersionTLS12, rsaKey, certificate)
}
