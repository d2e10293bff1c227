# The fuzz targets by the library they test: fuzz_<name>.cpp each, seeds
# under fuzz/corpus/<name with dashes>/. Shared by the clang fuzz build and
# the seed replay of the ordinary build.
set(TARNWICK_REPLY_FUZZ_TARGETS
  info_reply info_extra player_reply rules_reply reply_assembly copy_to_delimiter)
set(TARNWICK_READER_FUZZ_TARGETS
  steam_request steam_reply steam_address steam_filter wildcard_match
  message_reader server_record add_server log_safe
  challenge_reply reg_file steam_vdf)
