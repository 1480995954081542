# node's test runner times each test and the run.
s/ \([0-9.]+ms\)$/ (<time>)/
s/^(ℹ duration_ms) [0-9.]+$/\1 <time>/
