# Sources of the timefunc library.
target_sources(selvarin_engine PRIVATE
)
