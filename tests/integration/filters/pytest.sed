# pytest names its own and Python's versions, and times the run.
s/^platform linux -- .*/platform linux -- <versions>/
s/ in [0-9.]+s/ in <time>s/
