# pkcs11-dump prints its own version in its banner.
s/^pkcs11-dump [0-9][0-9.]* - /pkcs11-dump <version> - /
