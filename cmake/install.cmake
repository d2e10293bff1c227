# `cmake --install build --prefix P`: the programs into P/bin and, with the
# browser, its desktop entry and icon where desktops look for them, so it shows
# up in the application menu.
include(GNUInstallDirs)

foreach(program tarnwick tarnwick-query tarnwick-master tarnwick-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(TARGET tarnwick)
  # The icon at every size of the theme's layout, drawn by src/res/draw_pictures.py.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/icons/hicolor
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
          FILES_MATCHING PATTERN "tarnwick.png")
  # The entry is written when the install runs, as only then the prefix is known.
  install(CODE "
    set(TARNWICK_DESKTOP_ENTRY \"${PROJECT_SOURCE_DIR}/data/tarnwick.desktop\")
    set(TARNWICK_DESKTOP_WORK \"${CMAKE_BINARY_DIR}/install\")
    set(TARNWICK_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(TARNWICK_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  ")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_desktop_entry.cmake)
endif()

if(TARGET tarnwick-master)
  # The service: its unit where systemd looks under the prefix, naming the
  # programs and the options file by their installed paths (known only when
  # the install runs), and the options file itself.
  install(CODE "
    set(TARNWICK_MASTER_UNIT \"${PROJECT_SOURCE_DIR}/data/tarnwick-master.service.in\")
    set(TARNWICK_UNIT_WORK \"${CMAKE_BINARY_DIR}/install\")
    set(TARNWICK_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(TARNWICK_SYSCONFDIR \"${CMAKE_INSTALL_SYSCONFDIR}\")
  ")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_master_unit.cmake)
  install(FILES ${PROJECT_SOURCE_DIR}/data/tarnwick-master.default
          DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/default RENAME tarnwick-master)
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
