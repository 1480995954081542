# ssh-agent prints its process id.
s/^echo Agent pid [0-9]+;$/echo Agent pid <pid>;/
