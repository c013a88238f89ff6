# Sources of the tle library.
target_sources(selvarin_engine PRIVATE
)
