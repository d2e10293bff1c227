# cmake -DPO=po/LANG.po -DPOT=build/po/tarnwick.pot -DWORK=dir -DMSGFMT=... -DMSGMERGE=... -DMSGATTRIB=...
#       -P check_catalogue.cmake
# Fails unless the .po compiles under msgfmt --check (placeholders and
# accelerators kept, header complete) and, merged with the current template,
# has a translation for every text: none missing, none fuzzy.
cmake_minimum_required(VERSION 3.19)
get_filename_component(lang ${PO} NAME_WE)
file(MAKE_DIRECTORY ${WORK})

execute_process(COMMAND ${MSGFMT} --check --statistics -o ${WORK}/${lang}.mo ${PO}
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "msgfmt --check ${PO} failed:\n${errors}")
endif()

execute_process(COMMAND ${MSGMERGE} --quiet --no-wrap -o ${WORK}/${lang}.merged.po ${PO} ${POT}
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "msgmerge ${PO} ${POT} failed:\n${errors}")
endif()

foreach(kind untranslated only-fuzzy)
  execute_process(COMMAND ${MSGATTRIB} --${kind} --no-obsolete --no-wrap ${WORK}/${lang}.merged.po
    OUTPUT_VARIABLE entries RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "msgattrib --${kind} failed")
  endif()
  # The header (msgid "") is no text of the program.
  string(REGEX MATCHALL "\nmsgid \"[^\n]+" ids "\n${entries}")
  list(FILTER ids EXCLUDE REGEX "^\nmsgid \"\"$")
  if(ids)
    string(REPLACE ";" "" shown "${ids}")
    message(FATAL_ERROR "${PO}: ${kind} entries against the template:${shown}")
  endif()
endforeach()
message(STATUS "${PO}: every text of ${POT} translated")
