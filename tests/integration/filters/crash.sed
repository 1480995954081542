# A consumer that crashes: the shell's report of the signal without the process id and command, and
# Go's trace of the crashing goroutine by function names only, without addresses, files or the other
# goroutines.
s/^.*: line [0-9]+: *[0-9]+ (Segmentation fault|Aborted).*/\1/
s/ pc=0x[0-9a-f]+\]$/]/
/^goroutine [2-9][0-9]* \[/,/^\[exit [0-9]+\]$/{/^\[exit/!d}
/^runtime stack:$/,/^goroutine 1 /{/^goroutine 1 /!d}
/^	/d
s/\([^()]*\)$/(...)/
