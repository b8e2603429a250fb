bbsrank_test(best_units_test programs/best_units_test.cpp)
target_link_libraries(best_units_test PRIVATE best_parts)
bbsrank_test(best_test programs/best_test.cpp PROGRAMS best)
