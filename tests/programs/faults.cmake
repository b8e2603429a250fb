# Hostile conditions over every program of the suite that is built: failing disks,
# interruptions while a bulletin is written, many runs at once in one directory, and hostile
# surroundings of the bulletin writer.
add_library(bbsrank_suite STATIC programs/suite.cpp)
target_include_directories(bbsrank_suite PUBLIC programs)
target_link_libraries(bbsrank_suite PUBLIC bbsrank_testkit PRIVATE bbsrank_suite_bulletins)

foreach(test faults interrupt concurrency hostile_boards every_program root_runs)
  bbsrank_test(${test}_test programs/${test}_test.cpp PROGRAMS ${BBSRANK_PROGRAMS})
  target_link_libraries(${test}_test PRIVATE bbsrank_suite)
endforeach()
# A signal between the renames of a set: bbsrank --plain's and bbsboard make's.
add_dependencies(interrupt_test bbsrank bbsboard)
# Root runs over a board its own user controls run bbsrank too, for --into and --since.
add_dependencies(root_runs_test bbsrank)

# The bulletin writer in hostile surroundings, one file for each kind: symbolic links, names
# that are no regular file, owners and modes, what the caller's process leaves the run, and the
# cases that only strace makes. surroundings.h holds what they share.
add_library(bbsrank_surroundings STATIC programs/surroundings.cpp)
target_link_libraries(bbsrank_surroundings PUBLIC bbsrank_suite)
foreach(kind links nodes owners inherited strace)
  bbsrank_test(surroundings_${kind}_test programs/surroundings_${kind}_test.cpp
    PROGRAMS ${BBSRANK_PROGRAMS} bbsrank)
  target_link_libraries(surroundings_${kind}_test PRIVATE bbsrank_surroundings)
endforeach()
