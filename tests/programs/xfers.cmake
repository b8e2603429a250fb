bbsrank_test(xfers_units_test programs/xfers_units_test.cpp)
target_link_libraries(xfers_units_test PRIVATE xfers_parts)
bbsrank_test(xfers_test programs/xfers_test.cpp PROGRAMS xfers)
