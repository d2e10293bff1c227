# Debian packages of the install rules' components (cmake/install.cmake):
#   cmake --build build --target tarnwick_debs    (or `make package`)
# writes build/packages/tarnwick_VERSION-1_ARCH.deb, tarnwick-master_... and
# tarnwick-tools_...
#
# CPack rather than a debian/ folder: the install rules already say where
# every file goes, with paths worked out at install time (the desktop entry's
# Exec, the unit's ExecStart and EnvironmentFile). CPack packs exactly what
# those rules install, so `cmake --install` and the packages cannot drift
# apart, and packaging needs no second build system (debhelper) beside CMake.
# What debhelper would add is done here: dependencies from dpkg-shlibdeps,
# stripped programs, a copyright and changelog per package, /etc files as
# conffiles.

set(TARNWICK_PACKAGE_COMPONENTS)
if(TARGET tarnwick)
  list(APPEND TARNWICK_PACKAGE_COMPONENTS browser)
endif()
if(TARGET tarnwick-master)
  list(APPEND TARNWICK_PACKAGE_COMPONENTS master)
endif()
if(TARGET tarnwick-query AND TARGET tarnwick-sim)
  list(APPEND TARNWICK_PACKAGE_COMPONENTS tools)
endif()

set(TARNWICK_PACKAGE_browser tarnwick)
set(TARNWICK_PACKAGE_master tarnwick-master)
set(TARNWICK_PACKAGE_tools tarnwick-tools)

# The release's date comes from the AppStream metadata, whose newest release
# must be this very version: software centres and the package agree.
file(READ "${PROJECT_SOURCE_DIR}/data/io.github.tarnwick.Tarnwick.metainfo.xml" metainfo)
if(NOT metainfo MATCHES "<release version=\"([^\"]+)\" date=\"([0-9-]+)\"")
  message(FATAL_ERROR "data/io.github.tarnwick.Tarnwick.metainfo.xml names no release")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The newest release in data/io.github.tarnwick.Tarnwick.metainfo.xml is "
                      "${CMAKE_MATCH_1}, the project's version ${PROJECT_VERSION}: add a <release> for it")
endif()
set(TARNWICK_RELEASE_DATE "${CMAKE_MATCH_2}")

set(TARNWICK_DEBIAN_REVISION 1)
set(TARNWICK_MAINTAINER "The Tarnwick developers <tarnwick@users.noreply.github.com>")

# Debian wants a changelog in every package; one entry per release of the
# source package tarnwick, compressed without a timestamp so that builds
# match byte for byte.
execute_process(COMMAND date -u -R -d "${TARNWICK_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE changelog_date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(package_work "${CMAKE_BINARY_DIR}/package")
file(WRITE "${package_work}/changelog.Debian"
"tarnwick (${PROJECT_VERSION}-${TARNWICK_DEBIAN_REVISION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}: the browser, the master server as a systemd
    service, and the query and simulation tools.

 -- ${TARNWICK_MAINTAINER}  ${changelog_date}
")
execute_process(COMMAND gzip -9nf "${package_work}/changelog.Debian" COMMAND_ERROR_IS_FATAL ANY)

# Only for the packages (a component's install), not a plain `cmake --install`.
foreach(component IN LISTS TARNWICK_PACKAGE_COMPONENTS)
  install(FILES "${PROJECT_SOURCE_DIR}/data/deb/copyright" "${package_work}/changelog.Debian.gz"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TARNWICK_PACKAGE_${component}}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

if(browser IN_LIST TARNWICK_PACKAGE_COMPONENTS)
  install(FILES "${PROJECT_SOURCE_DIR}/data/deb/tarnwick.lintian-overrides"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tarnwick
          COMPONENT browser EXCLUDE_FROM_ALL)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "The Tarnwick developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${TARNWICK_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install scripts see the real prefix /usr (and put the unit and the
# options file under / for it); DESTDIR points them at the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_ALL ${TARNWICK_PACKAGE_COMPONENTS})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TARNWICK_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE tarnwick)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/tarnwick/tarnwick")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_BROWSER_PACKAGE_NAME tarnwick)
set(CPACK_DEBIAN_BROWSER_PACKAGE_SECTION games)
# Data, not libraries, so dpkg-shlibdeps cannot see them: the country of each
# server and its flag. Without them the column stays empty.
set(CPACK_DEBIAN_BROWSER_PACKAGE_RECOMMENDS "geoip-database, famfamfam-flag-png")
set(CPACK_DEBIAN_BROWSER_DESCRIPTION "browser for Half-Life 2 game servers
Tarnwick downloads the list of known Half-Life 2 servers from a master
server, asks every game server over UDP for its name, map, players and ping,
and lists those that answer. It shows a server in detail with its players and
rules, adds a server typed in after checking that it answers, and joins a
server by starting the game through Steam. Lists come from a Tarnwick master
or from the Steam master.")

set(CPACK_DEBIAN_MASTER_PACKAGE_NAME tarnwick-master)
set(CPACK_DEBIAN_MASTER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_MASTER_DESCRIPTION "master server for Half-Life 2 game server browsers
tarnwick-master keeps the list of known Half-Life 2 game servers: game
servers announce themselves to it and browsers download the list. It speaks
its own protocol and that of the Steam master, keeps the list in SQLite or
PostgreSQL, and serves metrics to Prometheus. The package runs it as the
systemd service tarnwick-master, with its options in
/etc/default/tarnwick-master.")
# dpkg keeps an operator's changes to the options file across upgrades.
file(WRITE "${package_work}/master/conffiles" "/etc/default/tarnwick-master\n")
# The service follows installs, upgrades and removals (daemon-reload, a
# restart of a running master, a stop before removal); no user is made, as
# the unit has systemd make one (DynamicUser).
set(CPACK_DEBIAN_MASTER_PACKAGE_CONTROL_EXTRA "${package_work}/master/conffiles"
    "${PROJECT_SOURCE_DIR}/data/deb/tarnwick-master/postinst"
    "${PROJECT_SOURCE_DIR}/data/deb/tarnwick-master/prerm"
    "${PROJECT_SOURCE_DIR}/data/deb/tarnwick-master/postrm")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tarnwick-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command-line tools for Half-Life 2 game servers
tarnwick-query asks Half-Life 2 game servers for their details, players and
rules, or a master for its list of servers, and prints the answers as text or
JSON. tarnwick-sim runs simulated game servers on this machine, for testing
browsers and masters without the game.")

# cpack installs through the build's preinstall step, which would build
# everything, tests too; the packages need only the programs, which
# tarnwick_debs and the package tests build first. (`cmake --install`
# never builds anything anyway.)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

include(CPack)

# The packages without the rest of the build (tests, benchmarks): the
# programs, then cpack.
if(TARNWICK_PACKAGE_COMPONENTS)
  add_custom_target(tarnwick_debs
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -B ${CPACK_PACKAGE_DIRECTORY}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Debian packages in ${CPACK_PACKAGE_DIRECTORY}"
    VERBATIM USES_TERMINAL)
  foreach(program tarnwick tarnwick-query tarnwick-master tarnwick-sim)
    if(TARGET ${program})
      add_dependencies(tarnwick_debs ${program})
    endif()
  endforeach()
endif()
