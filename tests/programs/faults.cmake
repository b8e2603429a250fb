# Hostile conditions over every program of the suite that is built: failing disks,
# interruptions while a bulletin is written, many runs at once in one directory, and hostile
# surroundings of the bulletin writer.
add_library(bbsrank_suite STATIC programs/suite.cpp)
target_include_directories(bbsrank_suite PUBLIC programs)
target_link_libraries(bbsrank_suite PUBLIC bbsrank_testkit PRIVATE bbsrank_suite_bulletins)

foreach(test faults interrupt concurrency hostile_boards every_program surroundings root_runs)
  bbsrank_test(${test}_test programs/${test}_test.cpp PROGRAMS ${BBSRANK_PROGRAMS})
  target_link_libraries(${test}_test PRIVATE bbsrank_suite)
endforeach()
# Root runs over a board its own user controls run bbsrank too, for --into and --since.
add_dependencies(root_runs_test bbsrank)
