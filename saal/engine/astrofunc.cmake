# Sources of the astrofunc library.
target_sources(selvarin_engine PRIVATE
)
