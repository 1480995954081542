# pytest's run time.
s/ in [0-9.]+s/ in <time>s/
