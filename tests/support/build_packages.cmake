# cmake -DCPACK=... -DCONFIG=.../CPackConfig.cmake -DOUT=folder -P build_packages.cmake
# The Debian packages afresh into OUT, so that no package of an older
# version is left beside them.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${CPACK}" --config "${CONFIG}" -B "${OUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${result}")
endif()
