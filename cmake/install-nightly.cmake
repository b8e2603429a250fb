# Installs the nightly job's systemd units (run by `cmake --install`, with nightly_source,
# nightly_staged and nightly_bindir set): the job's place they name becomes the installed
# one, as the prefix is only known now.
set(bindir "${CMAKE_INSTALL_PREFIX}/${nightly_bindir}")
foreach(file bbsrank-nightly@.service bbsrank-nightly@.timer bbsrank-nightly@.path)
  file(READ "${nightly_source}/${file}" text)
  string(REPLACE "/usr/local/bin" "${bindir}" text "${text}")
  file(WRITE "${nightly_staged}/${file}" "${text}")
endforeach()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE
     FILES "${nightly_staged}/bbsrank-nightly@.service" "${nightly_staged}/bbsrank-nightly@.timer"
     "${nightly_staged}/bbsrank-nightly@.path")
