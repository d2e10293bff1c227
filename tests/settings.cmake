tarnwick_add_test(settings_test SOURCES settings_test.cpp settings_test_steam.cpp settings_test_join.cpp LIBS settings)
# The game profiles, with the fake game server for the game port Join takes.
tarnwick_add_test(settings_profile_test SOURCES settings_test_profile.cpp LIBS settings tarnwick_fake_udp
  LABELS settings)
