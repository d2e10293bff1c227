# Runs at install time: installs data/tarnwick.desktop with the program named
# by its installed path, so the entry starts it even when the prefix's bin
# folder is not on PATH (a prefix in the home folder, say). A path that would
# need quoting in the entry keeps the bare name and relies on PATH.
if(IS_ABSOLUTE "${TARNWICK_BINDIR}")
  set(bin "${TARNWICK_BINDIR}")
else()
  set(bin "${CMAKE_INSTALL_PREFIX}/${TARNWICK_BINDIR}")
endif()
if(IS_ABSOLUTE "${TARNWICK_DATADIR}")
  set(applications "${TARNWICK_DATADIR}/applications")
else()
  set(applications "${CMAKE_INSTALL_PREFIX}/${TARNWICK_DATADIR}/applications")
endif()
file(READ "${TARNWICK_DESKTOP_ENTRY}" entry)
if(bin MATCHES "^[A-Za-z0-9/._+-]+$")
  string(REPLACE "\nExec=tarnwick\n" "\nExec=${bin}/tarnwick\n" entry "${entry}")
  string(REPLACE "\nTryExec=tarnwick\n" "\nTryExec=${bin}/tarnwick\n" entry "${entry}")
else()
  message(STATUS "The desktop entry starts tarnwick through PATH: ${bin} would need quoting")
endif()
# A folder of its own per destination, as a package build and an install
# into a prefix may run at once.
string(MD5 work_key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(work "${TARNWICK_DESKTOP_WORK}/${work_key}")
file(MAKE_DIRECTORY "${work}")
file(WRITE "${work}/tarnwick.desktop" "${entry}")
file(INSTALL "${work}/tarnwick.desktop" DESTINATION "${applications}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
