bbsrank_test(noters_test programs/noters_test.cpp PROGRAMS noters)
