# openssl's error queue: each line names the thread and the source file of the OpenSSL build.
s/^[0-9A-F]+:error:([0-9A-F]+):([^:]*):([^:]*):([^:]*):.*$/error:\1:\2:\3:\4/
# A key generated on the token: its public values differ at every run.
/^    ([0-9a-f]{2}:)*[0-9a-f]{2}:?$/d
s/^(  EC_POINT: +)[0-9a-f]+$/\1<generated point>/
