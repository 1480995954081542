# pkcs11-spy stamps every call with the time and shows argument addresses.
s/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}$/<time>/
s/\b0000[0-9a-f]{12}\b/<address>/g
