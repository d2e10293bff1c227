# The catalogue of the window texts. The build writes po/tarnwick.pot from the
# marked texts (_, N_, Tr and wx's own markers in the code, and the resource
# tables' texts as res_texts lists them) and compiles each po/LANG.po into
# locale/LANG/LC_MESSAGES/tarnwick.mo under the build folder, where a program
# run from the build folder finds it; the install puts it under share/locale.
# `cmake --build build --target update-po` merges the template into the .po
# files for translators.
include(GNUInstallDirs)
find_program(XGETTEXT_EXECUTABLE xgettext REQUIRED)
find_program(MSGFMT_EXECUTABLE msgfmt REQUIRED)
find_program(MSGMERGE_EXECUTABLE msgmerge REQUIRED)

set(TARNWICK_PO_WORK ${CMAKE_BINARY_DIR}/po)
set(TARNWICK_POT ${TARNWICK_PO_WORK}/tarnwick.pot)
set(TARNWICK_LOCALE_BUILD_DIR ${CMAKE_BINARY_DIR}/locale)

file(GLOB_RECURSE text_sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
list(REMOVE_ITEM text_sources src/res/res_texts.cpp)
list(TRANSFORM text_sources PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE text_source_paths)

add_custom_command(OUTPUT ${TARNWICK_PO_WORK}/res_texts.cpp
  COMMAND res_texts ${TARNWICK_PO_WORK}/res_texts.cpp
  DEPENDS res_texts
  COMMENT "Listing the resource tables' texts")
# Paths relative to the source folder (-D), so the template names no build machine.
add_custom_command(OUTPUT ${TARNWICK_POT}
  COMMAND ${XGETTEXT_EXECUTABLE} --language=C++ --from-code=UTF-8 --sort-by-file
          --add-comments=TRANSLATORS: --keyword=_ --keyword=N_ --keyword=Tr --keyword=wxTRANSLATE --keyword=wxPLURAL:1,2
          --package-name=Tarnwick --package-version=${PROJECT_VERSION}
          -D ${PROJECT_SOURCE_DIR} -D ${TARNWICK_PO_WORK} -o ${TARNWICK_POT}
          ${text_sources} res_texts.cpp
  DEPENDS ${text_source_paths} ${TARNWICK_PO_WORK}/res_texts.cpp
  COMMENT "Writing the catalogue template tarnwick.pot")

file(GLOB po_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/po/*.po)
set(mo_files)
set(TARNWICK_LANGUAGES)
foreach(po IN LISTS po_files)
  get_filename_component(lang ${po} NAME_WE)
  set(mo ${TARNWICK_LOCALE_BUILD_DIR}/${lang}/LC_MESSAGES/tarnwick.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNWICK_LOCALE_BUILD_DIR}/${lang}/LC_MESSAGES
    COMMAND ${MSGFMT_EXECUTABLE} --check -o ${mo} ${po}
    DEPENDS ${po}
    COMMENT "Compiling the ${lang} catalogue")
  install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES COMPONENT browser)
  list(APPEND mo_files ${mo})
  list(APPEND TARNWICK_LANGUAGES ${lang})
endforeach()

add_custom_target(translations ALL DEPENDS ${TARNWICK_POT} ${mo_files})
if(TARGET tarnwick)
  add_dependencies(tarnwick translations)
endif()

set(merge_commands)
foreach(po IN LISTS po_files)
  list(APPEND merge_commands
    COMMAND ${MSGMERGE_EXECUTABLE} --quiet --update --backup=none --previous ${po} ${TARNWICK_POT})
endforeach()
add_custom_target(update-po ${merge_commands} DEPENDS ${TARNWICK_POT}
  COMMENT "Merging tarnwick.pot into po/*.po")
