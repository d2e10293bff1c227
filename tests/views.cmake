# The server information, rules and options windows: their rules without a
# display, then the windows themselves against fake game servers.
if(TARNWICK_WITH_UI)
  tarnwick_add_test(views_logic_test SOURCES views_logic_test.cpp LIBS views LABELS views)

  tarnwick_add_test(views_window_test WX
    SOURCES views_server_view_test.cpp views_rules_test.cpp views_options_test.cpp
    LIBS views tarnwick_fake_udp
    LABELS views)
  # "Join" starts a stand-in launcher that records its arguments.
  target_compile_definitions(views_window_test PRIVATE
    TARNWICK_RECORD_ARGS="$<TARGET_FILE:tarnwick_record_args>")
  add_dependencies(views_window_test tarnwick_record_args)
endif()
