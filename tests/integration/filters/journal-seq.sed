# The call journal of a consumer whose timer-driven calls are left out: the numbers of the other
# calls shift with them.
s/"seq":[0-9]+/"seq":<seq>/g
