# What `cmake --install` puts in place beside the programs, and the packages CPack makes.

# Each command's manual page; the commands install themselves.
if(NOT WIN32)
  foreach(program IN LISTS BBSRANK_COMMANDS)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/man/${program}.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
endif()

set(CPACK_PACKAGE_NAME bbsrank)
set(CPACK_PACKAGE_VENDOR "Halvorine Systems")
set(CPACK_PACKAGE_CONTACT "Mel Okafor <support@halvorine.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ranked ANSI bulletins for a bulletin-board system")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Eight small programs that read a board's user database (USERS.DAT) and write\n"
       "bulletins of its top callers, message posters, uploaders and downloaders as\n"
       "code page 437 text with ANSI colours, ready for the board to show. Meant to run\n"
       "from the board's nightly event.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

if(BBSRANK_TESTS)
  add_test(NAME install_and_package
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/check-install.sh
                   ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND}
                   "${BBSRANK_COMMANDS}")
  set_tests_properties(install_and_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
