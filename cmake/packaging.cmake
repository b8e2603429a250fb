# What `cmake --install` puts in place and the packages CPack makes of it.
# Linux (a Debian package): the commands in bin/, their manual pages gzip'd in share/man/man1/
# (the nightly job's in man8/), its systemd units, the licence, the changelog, the README and
# the sample board (examples/) in share/doc/bbsrank/, a prerm script that stops and disables
# the boards' timers, and lintian's notes on the warnings that do not apply to a package built
# outside Debian.
# Windows (a zip to unpack to C:\): one BBSRANK folder with the .exe files, README.txt,
# LICENSE.txt, the manual pages as text in man/ and the sample board in SAMPLE/.

# The manual page of each command: section 1, or 8 for the nightly job, which a sysop runs.
function(bbsrank_manual_page command page_var section_var)
  set(page ${PROJECT_SOURCE_DIR}/docs/man/${command}.1)
  set(section 1)
  if(NOT EXISTS ${page})
    set(page ${PROJECT_SOURCE_DIR}/docs/man/${command}.8)
    set(section 8)
  endif()
  set(${page_var} ${page} PARENT_SCOPE)
  set(${section_var} ${section} PARENT_SCOPE)
endfunction()


# bbsrank_packed_file(<source> <output> COMMAND <command...> [COMMAND ...]): <output> made
# from <source> by the commands, in the build, and added to the list `packed_files`.
function(bbsrank_packed_file source output)
  add_custom_command(OUTPUT ${output} ${ARGN} DEPENDS ${source} VERBATIM)
  set(packed_files ${packed_files} ${output} PARENT_SCOPE)
endfunction()

set(packed_files "")
if(WIN32)
  install(TARGETS ${BBSRANK_COMMANDS} RUNTIME DESTINATION BBSRANK)
  find_program(BBSRANK_GROFF groff REQUIRED)
  set(to_text -P ${PROJECT_SOURCE_DIR}/cmake/text-for-windows.cmake)
  foreach(command IN LISTS BBSRANK_COMMANDS)
    bbsrank_manual_page(${command} page section)
    set(text ${PROJECT_BINARY_DIR}/windows/man/${command}.txt)
    bbsrank_packed_file(${page} ${text}
      COMMAND ${CMAKE_COMMAND} -DIN=${page} -DOUT=${text} -DGROFF=${BBSRANK_GROFF} ${to_text})
    install(FILES ${text} DESTINATION BBSRANK/man)
  endforeach()
  # The batch file that Task Scheduler entries of the earlier job start: one line, which runs
  # the nightly job beside it.
  install(FILES ${PROJECT_SOURCE_DIR}/examples/nightly/bbsrank-nightly.bat DESTINATION BBSRANK)
  foreach(document IN ITEMS README.md LICENSE)
    get_filename_component(name ${document} NAME_WE)
    set(text ${PROJECT_BINARY_DIR}/windows/${name}.txt)
    bbsrank_packed_file(${PROJECT_SOURCE_DIR}/${document} ${text}
      COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${document} -DOUT=${text} ${to_text})
    install(FILES ${text} DESTINATION BBSRANK)
  endforeach()
  # The sample board, to make a first board from (README.txt says how): its text with CR LF
  # line ends, and its banners as they are (code page 437 with CR LF already).
  file(GLOB sample_texts ${PROJECT_SOURCE_DIR}/examples/board/*.txt)
  foreach(sample IN LISTS sample_texts)
    get_filename_component(name ${sample} NAME)
    set(text ${PROJECT_BINARY_DIR}/windows/SAMPLE/${name})
    bbsrank_packed_file(${sample} ${text}
      COMMAND ${CMAKE_COMMAND} -DIN=${sample} -DOUT=${text} ${to_text})
    install(FILES ${text} DESTINATION BBSRANK/SAMPLE)
  endforeach()
  file(GLOB sample_banners ${PROJECT_SOURCE_DIR}/examples/board/*.ban)
  install(FILES ${sample_banners} DESTINATION BBSRANK/SAMPLE)
else()
  install(TARGETS ${BBSRANK_COMMANDS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # gzip -9n, as Debian packs them: no name or time stamp in the header.
  find_program(BBSRANK_GZIP gzip REQUIRED)
  # The manual pages name the nightly job where it is installed: they are made when they are
  # installed (cmake/install-prefixed.cmake), as the prefix is only known then.
  set(pages "")
  foreach(command IN LISTS BBSRANK_COMMANDS)
    bbsrank_manual_page(${command} page section)
    list(APPEND pages "${page}" "man${section}")
  endforeach()
  set(changelog ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
  set(copy ${PROJECT_BINARY_DIR}/doc/changelog.Debian)
  bbsrank_packed_file(${changelog} ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${changelog} ${copy} COMMAND ${BBSRANK_GZIP} -9nf ${copy})
  install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
          RENAME copyright)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME bbsrank)
  # The sample board's text and banners, for a first board (the README's set-up takes them
  # from here).
  file(GLOB samples ${PROJECT_SOURCE_DIR}/examples/board/*.txt
       ${PROJECT_SOURCE_DIR}/examples/board/*.ban)
  install(FILES ${samples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  # The README, for the set-up of a board, its web server and its names left out.
  set(readme ${PROJECT_BINARY_DIR}/doc/README.md)
  bbsrank_packed_file(${PROJECT_SOURCE_DIR}/README.md ${readme}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/README.md ${readme}
    COMMAND ${BBSRANK_GZIP} -9nf ${readme})
  install(FILES ${readme}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The manual pages, and the nightly job's systemd template units in the prefix's
  # lib/systemd/system (systemd reads /usr/local/lib/systemd/system as well as
  # /usr/lib/systemd/system), each naming the job where it was installed.
  install(CODE "set(prefixed_nightly [[${PROJECT_SOURCE_DIR}/examples/nightly]])
set(prefixed_staged [[${PROJECT_BINARY_DIR}/prefixed]])
set(prefixed_bindir [[${CMAKE_INSTALL_BINDIR}]])
set(prefixed_mandir [[${CMAKE_INSTALL_MANDIR}]])
set(prefixed_pages [[${pages}]])
set(prefixed_gzip [[${BBSRANK_GZIP}]])")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install-prefixed.cmake)
endif()
add_custom_target(packed_files ALL DEPENDS ${packed_files})
# `cmake --install build` right after the demo: the demo builds what is installed.
add_dependencies(demo packed_files)

set(CPACK_PACKAGE_NAME bbsrank)
set(CPACK_PACKAGE_VENDOR "Halvorine Systems")
set(CPACK_PACKAGE_CONTACT "Mel Okafor <support@halvorine.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ranked ANSI bulletins for a bulletin-board system")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Eight small programs that read a board's user database (USERS.DAT) and write\n"
       "bulletins of its top callers, message posters, uploaders and downloaders as\n"
       "code page 437 text with ANSI colours, ready for the board to show; bbsrank,\n"
       "which writes any of them from one read of the user file; and bbsboard, which\n"
       "shows a board's files as text and makes them from it. Meant to run from the\n"
       "board's nightly event.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # The zip holds the BBSRANK folder itself, so that it unpacks to C:\BBSRANK.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
endif()
# The package's first Debian revision, as cmake/debian/changelog names it.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package is for the machine the build targets, in Debian's names: a Raspberry Pi's
# 64-bit OS takes arm64, its 32-bit one armhf. Left unset, CPack would name the building
# machine's (dpkg --print-architecture), whatever the binaries are. A packager's own
# -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE stands.
if(CMAKE_CROSSCOMPILING AND NOT WIN32 AND NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  else()
    message(WARNING "No Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}: "
                    "set CPACK_DEBIAN_PACKAGE_ARCHITECTURE, or the package is mislabelled")
  endif()
endif()
# Removing the package stops and disables the boards' timers and path units.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The package is made from the hardened release build; a sanitized or unhardened build is
# never packaged, and lacks the hardening flags that the check asks lintian about.
if(BBSRANK_TESTS AND BBSRANK_HARDEN AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_test(NAME install_and_package
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/check-install.sh
                   ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND}
                   "${BBSRANK_COMMANDS}")
  set_tests_properties(install_and_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
                       RESOURCE_GROUPS cores:1)
endif()
