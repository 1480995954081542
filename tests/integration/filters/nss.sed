# NSS's internal module reports the NSS version.
s/(library-description=NSS%20Internal%20Crypto%20Services;library-version=)[0-9.]+/\1<nss-version>/
