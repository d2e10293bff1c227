# Runs at install time: installs data/tarnwick-master.service.in as
# lib/systemd/system/tarnwick-master.service under the prefix, with the
# installed paths of the program and its options file, and the options file
# as etc/default/tarnwick-master. For the prefix /usr both go where Debian 12
# keeps a system's own: /lib/systemd/system and /etc (as GNUInstallDirs
# places the full SYSCONFDIR of /usr).
set(system_prefix OFF)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/")
  set(system_prefix ON)
endif()
foreach(dir BINDIR SYSCONFDIR)
  if(IS_ABSOLUTE "${TARNWICK_${dir}}")
    set(full_${dir} "${TARNWICK_${dir}}")
  elseif(dir STREQUAL "SYSCONFDIR" AND system_prefix)
    set(full_${dir} "/${TARNWICK_${dir}}")
  else()
    set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${TARNWICK_${dir}}")
  endif()
endforeach()
if(system_prefix)
  set(unit_dir "/lib/systemd/system")
else()
  set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()
set(TARNWICK_BINDIR "${full_BINDIR}")
set(TARNWICK_MASTER_DEFAULTS "${full_SYSCONFDIR}/default/tarnwick-master")
# A folder of its own per destination, as a package build and an install
# into a prefix may run at once.
string(MD5 work_key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(work "${TARNWICK_UNIT_WORK}/${work_key}")
configure_file("${TARNWICK_MASTER_UNIT}" "${work}/tarnwick-master.service" @ONLY)
file(INSTALL "${work}/tarnwick-master.service" DESTINATION "${unit_dir}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL "${TARNWICK_MASTER_OPTIONS_FILE}" DESTINATION "${full_SYSCONFDIR}/default"
     RENAME tarnwick-master PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
