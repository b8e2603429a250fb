bbsrank_test(transfer_test programs/transfer_test.cpp PROGRAMS grabnums sendnums sendsize grabsize)
