# go test times each test and the package.
s/^(--- [A-Z]+: .*) \([0-9.]+s\)$/\1 (<time>)/
s/^(ok|FAIL)([[:space:]].*[[:space:]])[0-9.]+s$/\1\2<time>/
