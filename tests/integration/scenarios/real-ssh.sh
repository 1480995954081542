#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# OpenSSH with the token that signs for real (VANTOR_MOCK_OBJECTS=objects/signer.txt, set by the
# caller): ssh-add -s hands the module to an ssh-agent of this test's own, the PIN being the Signer
# token's; ssh-keygen -Y sign then signs a file with each of the agent's keys of the token (named by
# their public keys, which ssh-keygen converts from the PEM files openssl wrote), and ssh-keygen -Y
# verify checks each signature against an allowed-signers file.
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
. "$VANTOR_INTEGRATION_DIR/scenarios/ssh-agent.sh"
cd "$VANTOR_WORK" || exit 1
data=$VANTOR_INTEGRATION_DIR/objects

# The agent's askpass answers with the Signer token's PIN; slot 52 refuses it, and ssh-add goes on.
export VANTOR_PIN=1234

# verify FILE SIGNATURE: ssh-keygen -Y verify reads the signed file from its standard input.
verify() {
  printf '$ ssh-keygen -Y verify -f allowed_signers -I signer@example -n file -s %s < %s\n' "$2" "$1"
  run_from "$1" ssh-keygen -Y verify -f allowed_signers -I signer@example -n file -s "$2"
}
start_agent
run ssh-add -l
printf 'signed through the agent\n' >data.txt
for key in rsa ec; do
  ssh-keygen -i -m PKCS8 -f "$data/signer-$key-pub.pem" >"$key.pub"
  printf 'signer@example %s\n' "$(cat "$key.pub")" >>allowed_signers
  run ssh-keygen -Y sign -f "$key.pub" -n file data.txt
  mv data.txt.sig "$key.sig"
  verify data.txt "$key.sig"
done
# Another file does not match the signature.
printf 'other data\n' >other.txt
verify other.txt rsa.sig
stop_agent
show_agent_log
