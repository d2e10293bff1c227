# `cmake --install build --prefix P`: the programs into P/bin and, with the
# browser, its desktop entry and icon where desktops look for them, so it shows
# up in the application menu. Every rule names the component, and so the
# Debian package, it belongs to (cmake/package.cmake):
#   browser  tarnwick, its desktop entry, icons and AppStream metadata
#   master   tarnwick-master, its systemd unit and options file
#   tools    tarnwick-query, tarnwick-sim
include(GNUInstallDirs)

set(TARNWICK_COMPONENT_tarnwick browser)
set(TARNWICK_COMPONENT_tarnwick-master master)
set(TARNWICK_COMPONENT_tarnwick-query tools)
set(TARNWICK_COMPONENT_tarnwick-sim tools)
foreach(program tarnwick tarnwick-query tarnwick-master tarnwick-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT ${TARNWICK_COMPONENT_${program}})
  endif()
endforeach()

if(TARGET tarnwick)
  # The icon at every size of the theme's layout, drawn by src/res/draw_pictures.py.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/icons/hicolor
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT browser
          FILES_MATCHING PATTERN "tarnwick.png")
  # Software centres find the program by this, next to its desktop entry.
  install(FILES ${PROJECT_SOURCE_DIR}/data/io.github.tarnwick.Tarnwick.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT browser)
  # The entry is written when the install runs, as only then the prefix is known.
  install(CODE "
    set(TARNWICK_DESKTOP_ENTRY \"${PROJECT_SOURCE_DIR}/data/tarnwick.desktop\")
    set(TARNWICK_DESKTOP_WORK \"${CMAKE_BINARY_DIR}/install\")
    set(TARNWICK_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(TARNWICK_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  " COMPONENT browser)
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_desktop_entry.cmake COMPONENT browser)
endif()

if(TARGET tarnwick-master)
  # The service: its unit where systemd looks under the prefix, naming the
  # programs and the options file by their installed paths (known only when
  # the install runs), and the options file itself.
  install(CODE "
    set(TARNWICK_MASTER_UNIT \"${PROJECT_SOURCE_DIR}/data/tarnwick-master.service.in\")
    set(TARNWICK_MASTER_OPTIONS_FILE \"${PROJECT_SOURCE_DIR}/data/tarnwick-master.default\")
    set(TARNWICK_UNIT_WORK \"${CMAKE_BINARY_DIR}/install\")
    set(TARNWICK_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(TARNWICK_SYSCONFDIR \"${CMAKE_INSTALL_SYSCONFDIR}\")
  " COMPONENT master)
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_master_unit.cmake COMPONENT master)
endif()

# Bash completion, where bash-completion looks for it on demand.
foreach(entry tarnwick-query:tools tarnwick-sim:tools tarnwick-master:master)
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 program)
  list(GET parts 1 component)
  if(TARGET ${program})
    install(FILES ${PROJECT_SOURCE_DIR}/data/completion/${program}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT ${component})
  endif()
endforeach()
