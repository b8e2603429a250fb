# Installs what names the installed nightly job by its place (run by `cmake --install`, with
# prefixed_* set): the manual pages, gzip'd, and the job's systemd units. Their sources name
# /usr/local/bin, a source install's; the prefix is only known now.
set(bindir "${CMAKE_INSTALL_PREFIX}/${prefixed_bindir}")
set(pages ${prefixed_pages})
list(LENGTH pages count)
math(EXPR last "${count} - 1")
foreach(at RANGE 0 ${last} 2)
  math(EXPR section_at "${at} + 1")
  list(GET pages ${at} page)
  list(GET pages ${section_at} section)
  get_filename_component(name "${page}" NAME)
  file(READ "${page}" text)
  string(REPLACE "/usr/local/bin" "${bindir}" text "${text}")
  file(WRITE "${prefixed_staged}/man/${name}" "${text}")
  # gzip -9n, as Debian packs them: no name or time stamp in the header.
  execute_process(COMMAND "${prefixed_gzip}" -9nf "${prefixed_staged}/man/${name}"
                  RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR "gzip ${name}: ${gzipped}")
  endif()
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${prefixed_mandir}/${section}" TYPE FILE
       FILES "${prefixed_staged}/man/${name}.gz")
endforeach()
foreach(file bbsrank-nightly@.service bbsrank-nightly@.timer bbsrank-nightly@.path)
  file(READ "${prefixed_nightly}/${file}" text)
  string(REPLACE "/usr/local/bin" "${bindir}" text "${text}")
  file(WRITE "${prefixed_staged}/${file}" "${text}")
endforeach()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE
     FILES "${prefixed_staged}/bbsrank-nightly@.service" "${prefixed_staged}/bbsrank-nightly@.timer"
     "${prefixed_staged}/bbsrank-nightly@.path")
