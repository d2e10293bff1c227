# Runs at install time: installs data/tarnwick-master.service.in as
# lib/systemd/system/tarnwick-master.service under the prefix, with the
# installed paths of the program and its options file.
foreach(dir BINDIR SYSCONFDIR)
  if(IS_ABSOLUTE "${TARNWICK_${dir}}")
    set(full_${dir} "${TARNWICK_${dir}}")
  else()
    set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${TARNWICK_${dir}}")
  endif()
endforeach()
set(TARNWICK_BINDIR "${full_BINDIR}")
set(TARNWICK_MASTER_DEFAULTS "${full_SYSCONFDIR}/default/tarnwick-master")
configure_file("${TARNWICK_MASTER_UNIT}" "${TARNWICK_UNIT_WORK}/tarnwick-master.service" @ONLY)
file(INSTALL "${TARNWICK_UNIT_WORK}/tarnwick-master.service"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
