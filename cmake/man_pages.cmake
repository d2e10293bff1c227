# The manual pages, from doc/man/NAME.SECTION.scd into build/man/NAME.SECTION
# (and NAME.SECTION.gz, the one installed),
# part of the default build when scdoc is found. Installed with the package
# component of the program they describe.
include(GNUInstallDirs)
find_program(SCDOC_PROGRAM scdoc)

set(TARNWICK_MAN_DIR ${CMAKE_BINARY_DIR}/man)
# NAME.SECTION and its package component.
set(TARNWICK_MAN_PAGES
  "tarnwick.6:browser"
  "tarnwick-query.1:tools"
  "tarnwick-sim.1:tools"
  "tarnwick-master.8:master")

if(SCDOC_PROGRAM)
  set(TARNWICK_MAN_BUILT ON)
  set(pages)
  foreach(entry IN LISTS TARNWICK_MAN_PAGES)
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 page)
    list(GET parts 1 component)
    string(REGEX REPLACE "^.*\\." "" section ${page})
    set(source ${PROJECT_SOURCE_DIR}/doc/man/${page}.scd)
    set(output ${TARNWICK_MAN_DIR}/${page})
    # Installed compressed, as Debian's policy and man itself expect; the
    # plain page stays beside it for the tests to render.
    add_custom_command(OUTPUT ${output} ${output}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNWICK_MAN_DIR}
      COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${SCDOC_PROGRAM} ${source} ${output}
      COMMAND sh -c "gzip -9n < \"$0\" > \"$0.gz\"" ${output}
      DEPENDS ${source}
      COMMENT "Writing the manual page ${page}"
      VERBATIM)
    list(APPEND pages ${output})
    install(FILES ${output}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${pages})
else()
  set(TARNWICK_MAN_BUILT OFF)
  message(STATUS "scdoc not found: no manual pages (scripts/install-deps installs it)")
endif()
