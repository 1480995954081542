# The call journal: process ids and thread numbers differ from run to run.
s/"pid":[0-9]+/"pid":<pid>/g
s/"thread":[0-9]+/"thread":<thread>/g
